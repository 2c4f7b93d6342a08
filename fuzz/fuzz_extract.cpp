// Runs the whole command on images of arbitrary contents and sizes, once from
// a regular file, which seeks, and once from a memory stream, which is read
// forward, and checks what it prints: the banner, then the messages that the
// image holds whole, then the too-short line if it can't hold them all, and
// the exit status that goes with that. It keeps to C library calls, so that
// the memory sanitizer, which needs every library it runs through to be
// instrumented, works with the plain C++ runtime.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "keldrim.h"
#include "tile_text.h"

namespace {

constexpr std::int32_t message_offsets[] = {3431, 3515, 3538, 3569, 3586};
constexpr std::int32_t message_lengths[] = {16, 19, 27, 13, 17};

const char banner[] = "-- FC(NES) Super Mario Bros.(J) message convert test --\n";

// Writes to out what keldrim must print after its banner for an image of
// these bytes, and returns the exit status that goes with it.
int expect(std::FILE *out, const std::uint8_t *data, std::size_t size, const char *path)
{
	for (std::size_t i = 0; i < 5; i++) {
		const auto offset = static_cast<std::size_t>(message_offsets[i]);
		const auto length = static_cast<std::size_t>(message_lengths[i]);
		if (size < offset + length) {
			std::fprintf(out, "file %s is too short.\n", path);
			return 1;
		}
		unsigned char message[64] = {};
		std::memcpy(message, data + offset, length);
		decode_tile_text(message, message_lengths[i]);
		std::fprintf(out, "%s\n", reinterpret_cast<const char *>(message));
	}
	return 0;
}

// A memory stream and what it holds once closed.
struct Output {
	char *text;
	std::size_t length;
	std::FILE *stream;
};

void open_output(Output *o)
{
	o->stream = open_memstream(&o->text, &o->length);
	if (o->stream == nullptr)
		std::abort();
}

// Closes both outputs and aborts unless they and the statuses are the same.
void check(Output *got, int status, Output *want, int want_status)
{
	std::fclose(got->stream);
	std::fclose(want->stream);
	if (status != want_status || got->length != want->length ||
	    std::memcmp(got->text, want->text, got->length) != 0) {
		std::fprintf(stderr, "status %d, expected %d\noutput:\n%s\nexpected:\n%s\n", status,
			     want_status, got->text, want->text);
		std::abort();
	}
	std::free(got->text);
	std::free(want->text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	// One file, rewritten for each input, in the folder that the fuzzer runs
	// in: under CTest, the build tree.
	static char path[] = "keldrim-fuzz-XXXXXX";
	static const int fd = mkstemp(path);
	if (fd < 0 || ftruncate(fd, 0) != 0 ||
	    pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
		std::abort();

	char name[] = "keldrim";
	char *argv[] = {name, path, nullptr};
	Output got;
	Output want;
	open_output(&got);
	open_output(&want);
	const int status = keldrim(2, argv, got.stream);
	std::fputs(banner, want.stream);
	check(&got, status, &want, expect(want.stream, data, size, path));

	// glibc's fmemopen writes out of bounds when given no buffer, so an
	// empty image still gets one.
	static std::uint8_t empty;
	std::FILE *rom_file =
		fmemopen(size > 0 ? const_cast<std::uint8_t *>(data) : &empty, size, "rb");
	if (rom_file == nullptr)
		std::abort();
	open_output(&got);
	open_output(&want);
	const int memory_status = print_messages(rom_file, "memory", got.stream);
	std::fclose(rom_file);
	check(&got, memory_status, &want, expect(want.stream, data, size, "memory"));
	return 0;
}
