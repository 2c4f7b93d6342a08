#include "tile_text.h"

// The blank, "!" and "." have codes of their own; every other code lies 0x37
// below its character, modulo 256.
void decode_tile_text(unsigned char *text, int32_t count)
{
	for (int32_t i = 0; i < count; i++) {
		switch (text[i]) {
		case 0x24:
			text[i] = ' ';
			break;
		case 0x2B:
			text[i] = '!';
			break;
		case 0xAF:
			text[i] = '.';
			break;
		default:
			text[i] = static_cast<unsigned char>(text[i] + 0x37);
			break;
		}
	}
}
