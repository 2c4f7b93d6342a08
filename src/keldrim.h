#ifndef KELDRIM_KELDRIM_H
#define KELDRIM_KELDRIM_H

#include <stdio.h>

// The banner, the first line of every run, and the words of the line that
// says that an image can't be read, for the page's entry point as for the
// command. As macros they stay string literals where they are used, which
// keeps the command's compiled bytes as they were.
#define KELDRIM_BANNER "-- FC(NES) Super Mario Bros.(J) message convert test --\n"
#define KELDRIM_UNREADABLE "can't be read"

// The whole command, writing to out: the banner, then the usage line when
// argv holds no path, or the five messages of the image that argv[1] names.
// Returns the exit status: 0 after the messages or the usage line, 1 when the
// image can't be opened or read or is too short for a message.
int keldrim(int argc, char *argv[], FILE *out);

// What the command prints for the image that rom_file reads, named path:
// the banner, then the five messages, or, when rom_file is null, one line
// that says that path is not found. Returns the exit status, as keldrim.
int print_image(FILE *rom_file, const char *path, FILE *out);

// Prints the five messages of the image that rom_file reads to out, one line
// each, and returns 0. If the image ends inside or before a message, or can't
// be read, prints in its place one line that says so, naming the image by
// path, and returns 1.
int print_messages(FILE *rom_file, const char *path, FILE *out);

// Where the last message ends. No byte from there on reaches the output, so
// an image's first image_extent() bytes print what the whole image prints.
long image_extent();

#endif
