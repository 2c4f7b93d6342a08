#ifndef KELDRIM_TILE_TEXT_H
#define KELDRIM_TILE_TEXT_H

#include <stdint.h>

// Turns count bytes of the game's tile codes into text, in place. Nothing
// outside the first count bytes is read or written; a count of 0 or less
// converts nothing.
void decode_tile_text(unsigned char *text, int32_t count);

#endif
