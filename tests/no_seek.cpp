// Loaded into keldrim with LD_PRELOAD by the end-to-end case no_seek: every
// seek fails as it fails on a regular file that can't seek, such as
// tracefs's trace_pipe, with ESPIPE, and with neither the end of the file
// nor an error marked on the stream.
#include <errno.h>
#include <stdio.h>

extern "C" int fseek(FILE * /*stream*/, long /*offset*/, int /*whence*/)
{
	errno = ESPIPE;
	return -1;
}
