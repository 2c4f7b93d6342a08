// The page's entry point: keldrim's core, run on what the page's script
// hands it, with no file system. The script writes into the buffer an
// image's first bytes, then a path or a note, ended by a 0 byte, and calls
// the function for that kind of run; what keldrim prints goes to standard
// output, whose bytes the script takes as they are.

#include <stddef.h>
#include <stdio.h>

// The header is named by its path from here: an include folder whose path
// holds a $ reaches Emscripten's compiler mangled.
#include "../src/keldrim.h"

namespace {

// Room for an image's first image_extent() bytes and the longest path that
// an archive can give: a ZIP name of 65,535 bytes, each of which may become
// three bytes of UTF-8.
char buffer[1 << 18];

// Gives a run's exit status once its output is written.
int done(int status)
{
	fflush(stdout);
	return status;
}

} // namespace

// The calls that the page's script makes, by these names: Emscripten
// exports each function that is marked used.
extern "C" {

[[gnu::used]] char *page_buffer()
{
	return buffer;
}

[[gnu::used]] size_t page_buffer_size()
{
	return sizeof buffer;
}

[[gnu::used]] long page_extent()
{
	return image_extent();
}

// keldrim on an image whose first size bytes are the buffer's, named by
// the path after them.
[[gnu::used]] int page_image(size_t size)
{
	FILE *rom_file = fmemopen(buffer, size, "r");
	const int status = print_image(rom_file, buffer + size, stdout);
	if (rom_file != nullptr)
		fclose(rom_file);
	return done(status);
}

// keldrim on the path in the buffer, where nothing is.
[[gnu::used]] int page_not_found()
{
	return done(print_image(nullptr, buffer, stdout));
}

// keldrim on the path in the buffer, which can't be read.
[[gnu::used]] int page_unreadable()
{
	fputs(KELDRIM_BANNER, stdout);
	printf("file %s %s.\n", buffer, KELDRIM_UNREADABLE);
	return done(1);
}

// The page's own note in the buffer, headed by keldrim's banner, with the
// status of a file that gives no messages.
[[gnu::used]] int page_note()
{
	fputs(KELDRIM_BANNER, stdout);
	printf("%s\n", buffer);
	return done(1);
}

} // extern "C"
