#include "tile_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

namespace {

struct Decoding {
	unsigned char code;
	unsigned char text;
};

// Every row of the decoding, at its edges.
constexpr Decoding decodings[] = {
	{0x24, ' '},  {0x2B, '!'},  {0xAF, '.'},                              // codes of their own
	{0x00, '7'},  {0x09, '@'},                                            // below the letters
	{0x0A, 'A'},  {0x0D, 'D'},  {0x1A, 'Q'},  {0x23, 'Z'},                // the letters
	{0x25, '\\'}, {0x2A, 'a'},  {0x2C, 'c'},  {0x47, '~'},  {0x48, 0x7F}, // up to 0x7F
	{0x49, 0x80}, {0xAE, 0xE5}, {0xB0, 0xE7}, {0xC8, 0xFF},               // up to 0xFF
	{0xC9, 0x00},                                                         // ends a line
	{0xCA, 0x01}, {0xD3, '\n'}, {0xD6, '\r'}, {0xE8, 0x1F},               // control codes
	{0xE9, ' '},  {0xEA, '!'},  {0xF7, '.'},  {0xFF, '6'},                // wrapped round
};

TEST(DecodeTileText, DecodesEachCode)
{
	for (const Decoding &d : decodings) {
		unsigned char byte = d.code;
		decode_tile_text(&byte, 1);
		EXPECT_EQ(byte, d.text) << "tile code " << int{d.code};
	}
}

// One run of every code in the table, followed by a guard byte that must
// stay as it was.
TEST(DecodeTileText, DecodesARunInPlaceAndStopsAtCount)
{
	constexpr auto count = static_cast<std::int32_t>(std::size(decodings));
	unsigned char run[count + 1];
	for (std::int32_t i = 0; i < count; i++)
		run[i] = decodings[i].code;
	constexpr unsigned char guards[] = {0x24, 0xC9, 0xFF};
	for (const unsigned char guard : guards) {
		run[count] = guard;
		unsigned char decoded[count + 1];
		std::memcpy(decoded, run, sizeof run);
		decode_tile_text(decoded, count);
		for (std::int32_t i = 0; i < count; i++)
			EXPECT_EQ(decoded[i], decodings[i].text) << "position " << i;
		EXPECT_EQ(decoded[count], guard);
	}
}

TEST(DecodeTileText, DecodesAWord)
{
	unsigned char text[] = {0x11, 0x0E, 0x15, 0x15, 0x18, 0x24, 0x2B, 0xAF, 0};
	decode_tile_text(text, 8);
	EXPECT_STREQ(reinterpret_cast<const char *>(text), "HELLO !.");
}

TEST(DecodeTileText, ConvertsNothingForACountBelowOne)
{
	for (const std::int32_t count : {0, -1, INT32_MIN}) {
		unsigned char text[] = {0x11, 0x24, 0xC9};
		decode_tile_text(text, count);
		EXPECT_EQ(text[0], 0x11) << "count " << count;
		EXPECT_EQ(text[1], 0x24) << "count " << count;
		EXPECT_EQ(text[2], 0xC9) << "count " << count;
	}
}

} // namespace
