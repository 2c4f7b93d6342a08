// The page's entry point: keldrim's core, run on what the page's script
// hands it, with no file system. The script writes an image's first bytes
// into the buffer, then its path, ended by a 0 byte; what keldrim prints
// goes to standard output, whose bytes the script takes as they are.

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

// What keldrim is run on.
enum { USAGE, NOT_FOUND, UNREADABLE, IMAGE };

} // namespace

extern "C" {

char *page_buffer()
{
	return buffer;
}

size_t page_buffer_size()
{
	return sizeof buffer;
}

// Runs keldrim as the command would run: with no path for USAGE, else on the
// path at buffer + size, where NOT_FOUND has nothing, and IMAGE the buffer's
// first size bytes; UNREADABLE has something that can't be read, the first
// size bytes (at least one) open only for writing. Returns the exit status,
// once the output is written.
int page_run(int what, size_t size)
{
	int status = 0;
	if (what == USAGE) {
		char name[] = "keldrim";
		char *argv[] = {name, nullptr};
		status = keldrim(1, argv, stdout);
	} else {
		// A stream open only for writing fails its first read, as a file
		// that can't be read does.
		FILE *rom_file = what == NOT_FOUND
					 ? nullptr
					 : fmemopen(buffer, size, what == UNREADABLE ? "w" : "r");
		status = print_image(rom_file, buffer + size, stdout);
		if (rom_file != nullptr)
			fclose(rom_file);
	}
	fflush(stdout);
	return status;
}

} // extern "C"
