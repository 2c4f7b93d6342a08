#include "keldrim.h"

#include <stdint.h>
#include <stdio.h>

#include <sys/stat.h>

#include "tile_text.h"

namespace {

// Where the five messages lie in the image, in bytes from its very first
// byte (header included), in the order they are printed. An entry left out
// becomes a zero, which the checks below refuse.
constexpr size_t MESSAGE_COUNT = 5;
constexpr int32_t message_offsets[MESSAGE_COUNT] = {3431, 3515, 3538, 3569, 3586};
constexpr int32_t message_lengths[MESSAGE_COUNT] = {16, 19, 27, 13, 17};
constexpr int32_t WORK_BUFFER_SIZE = 64;
constexpr char BANNER[] = KELDRIM_BANNER;

constexpr bool messages_fit()
{
	for (size_t i = 0; i < MESSAGE_COUNT; i++)
		if (message_lengths[i] <= 0 || message_lengths[i] >= WORK_BUFFER_SIZE)
			return false;
	return true;
}

constexpr bool messages_ascend()
{
	int32_t end = 0; // of the message before
	for (size_t i = 0; i < MESSAGE_COUNT; i++) {
		if (message_offsets[i] < end)
			return false;
		end = message_offsets[i] + message_lengths[i];
	}
	return true;
}

static_assert(messages_fit(), "each message and its terminator fit the buffer");
static_assert(messages_ascend(), "messages ascend apart, so a pipe can be read forward");

// MSVC lacks the POSIX test macros.
#ifndef S_ISREG
#define S_ISREG(m) (((m)&S_IFMT) == S_IFREG)
#define S_ISDIR(m) (((m)&S_IFMT) == S_IFDIR)
#endif

bool is_directory(FILE *f)
{
	struct stat st;
	return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

// Seeking is trusted on a regular file only: a pipe can't seek, and not every
// system refuses the attempt. A memory stream has no file at all.
bool is_regular(FILE *f)
{
	struct stat st;
	return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

// Windows refuses to open a directory; elsewhere it opens and then fails to
// read, so it is refused here the same way.
FILE *open_image(const char *path)
{
	FILE *f = fopen(path, "rb");
	if (f != nullptr && is_directory(f)) {
		fclose(f);
		return nullptr;
	}
	return f;
}

// Moves rom_file to offset. What can't seek is read forward from *pos, the
// bytes taken so far, and the bytes in between are dropped.
bool move_to(FILE *rom_file, bool seekable, long *pos, long offset)
{
	if (seekable)
		return fseek(rom_file, offset, SEEK_SET) == 0;
	for (; *pos < offset; ++*pos)
		if (getc(rom_file) == EOF)
			return false;
	return true;
}

} // namespace

int print_messages(FILE *rom_file, const char *path, FILE *out)
{
	unsigned char work_buffer[WORK_BUFFER_SIZE] = {};
	const bool seekable = is_regular(rom_file);
	long pos = 0;

	for (size_t i = 0; i < MESSAGE_COUNT; i++) {
		const int32_t length = message_lengths[i];
		const auto size = static_cast<size_t>(length);
		if (!move_to(rom_file, seekable, &pos, message_offsets[i]) ||
		    fread(work_buffer, 1, size, rom_file) != size) {
			// Only a clean end of file makes the image short.
			const bool too_short = feof(rom_file) != 0 && ferror(rom_file) == 0;
			fprintf(out, "file %s %s.\n", path,
				too_short ? "is too short" : KELDRIM_UNREADABLE);
			return 1;
		}
		pos += length;
		work_buffer[length] = 0;
		decode_tile_text(work_buffer, length);
		// The line ends at the message's first zero byte, if any. fputs
		// costs a small fraction of what fprintf's format costs.
		fputs(reinterpret_cast<const char *>(work_buffer), out);
		putc('\n', out);
	}
	return 0;
}

long image_extent()
{
	// The messages ascend, so the last one ends furthest in.
	return message_offsets[MESSAGE_COUNT - 1] + message_lengths[MESSAGE_COUNT - 1];
}

int print_image(FILE *rom_file, const char *path, FILE *out)
{
	fputs(BANNER, out);
	if (rom_file == nullptr) {
		fprintf(out, "file %s not found.\n", path);
		return 1;
	}
	return print_messages(rom_file, path, out);
}

int keldrim(int argc, char *argv[], FILE *out)
{
	if (argc < 2) {
		fputs(BANNER, out);
		fputs(" usage:KELDRIM.EXE {Super Mario Bros.nes romfile}\n", out);
		return 0;
	}

	FILE *rom_file = open_image(argv[1]);
	const int status = print_image(rom_file, argv[1], out);
	if (rom_file != nullptr)
		fclose(rom_file);
	return status;
}
