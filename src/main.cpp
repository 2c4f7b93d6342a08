// keldrim: prints the five messages stored in a Famicom game image, decoded
// from the game's tile codes into text, one line each, on standard output.
//
// usage: keldrim romfile
//
// Every line it prints goes to standard output; only a failure to write that
// is told on standard error. The exit status is 0 after the messages or the
// usage line, and 1 when the image can't be opened or read, is too short, or
// output was lost.

#include <stdio.h>

#include "keldrim.h"

namespace {

// Output can be lost without any printf noticing, so it is checked once,
// after the last line.
int close_stdout(int status)
{
	if (fflush(stdout) != 0 || ferror(stdout) != 0) {
		fputs("keldrim: write error\n", stderr);
		return 1;
	}
	return status;
}

} // namespace

int main(int argc, char *argv[])
{
	return close_stdout(keldrim(argc, argv, stdout));
}
