#include "keldrim.h"

#include <cstdint>
#include <iterator>

#include <sys/stat.h>

#include "tile_text.h"

namespace {

// Where the five messages lie in the image, in bytes from its very first
// byte (header included), in the order they are printed.
constexpr std::int32_t message_offsets[] = {3431, 3515, 3538, 3569, 3586};
constexpr std::int32_t message_lengths[] = {16, 19, 27, 13, 17};
constexpr std::size_t MESSAGE_COUNT = std::size(message_offsets);
constexpr std::int32_t WORK_BUFFER_SIZE = 64;

constexpr bool messages_fit()
{
	for (std::size_t i = 0; i < MESSAGE_COUNT; i++)
		if (message_lengths[i] <= 0 || message_lengths[i] >= WORK_BUFFER_SIZE)
			return false;
	return true;
}

constexpr bool messages_ascend()
{
	std::int32_t end = 0; // of the message before
	for (std::size_t i = 0; i < MESSAGE_COUNT; i++) {
		if (message_offsets[i] < end)
			return false;
		end = message_offsets[i] + message_lengths[i];
	}
	return true;
}

static_assert(std::size(message_lengths) == MESSAGE_COUNT);
static_assert(messages_fit(), "each message and its terminator fit the buffer");
static_assert(messages_ascend(), "messages ascend apart, so a pipe can be read forward");

// MSVC lacks the POSIX test macros.
#ifndef S_ISREG
#define S_ISREG(m) (((m)&S_IFMT) == S_IFREG)
#define S_ISDIR(m) (((m)&S_IFMT) == S_IFDIR)
#endif

bool is_directory(std::FILE *f)
{
	struct stat st;
	return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

// Seeking is trusted on a regular file only: a pipe can't seek, and not every
// system refuses the attempt. A memory stream has no file at all.
bool is_regular(std::FILE *f)
{
	struct stat st;
	return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

// Windows refuses to open a directory; elsewhere it opens and then fails to
// read, so it is refused here the same way.
std::FILE *open_image(const char *path)
{
	std::FILE *f = std::fopen(path, "rb");
	if (f != nullptr && is_directory(f)) {
		std::fclose(f);
		return nullptr;
	}
	return f;
}

// Moves rom_file to offset. What can't seek is read forward from *pos, the
// bytes taken so far, and the bytes in between are dropped.
bool move_to(std::FILE *rom_file, bool seekable, long *pos, long offset)
{
	if (seekable)
		return std::fseek(rom_file, offset, SEEK_SET) == 0;
	for (; *pos < offset; ++*pos)
		if (std::getc(rom_file) == EOF)
			return false;
	return true;
}

} // namespace

int print_messages(std::FILE *rom_file, const char *path, std::FILE *out)
{
	unsigned char work_buffer[WORK_BUFFER_SIZE] = {};
	const bool seekable = is_regular(rom_file);
	long pos = 0;

	for (std::size_t i = 0; i < MESSAGE_COUNT; i++) {
		const std::int32_t length = message_lengths[i];
		const auto size = static_cast<std::size_t>(length);
		if (!move_to(rom_file, seekable, &pos, message_offsets[i]) ||
		    std::fread(work_buffer, 1, size, rom_file) != size) {
			// Only a clean end of file makes the image short.
			const bool too_short =
				std::feof(rom_file) != 0 && std::ferror(rom_file) == 0;
			std::fprintf(out, "file %s %s.\n", path,
				     too_short ? "is too short" : "can't be read");
			return 1;
		}
		pos += length;
		work_buffer[length] = 0;
		decode_tile_text(work_buffer, length);
		std::fprintf(out, "%s\n", reinterpret_cast<const char *>(work_buffer));
	}
	return 0;
}

int keldrim(int argc, char *argv[], std::FILE *out)
{
	std::fputs("-- FC(NES) Super Mario Bros.(J) message convert test --\n", out);
	if (argc < 2) {
		std::fputs(" usage:KELDRIM.EXE {Super Mario Bros.nes romfile}\n", out);
		return 0;
	}

	std::FILE *rom_file = open_image(argv[1]);
	if (rom_file == nullptr) {
		std::fprintf(out, "file %s not found.\n", argv[1]);
		return 1;
	}
	const int status = print_messages(rom_file, argv[1], out);
	std::fclose(rom_file);
	return status;
}
