#include "keldrim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What a stream holds from its start.
std::string contents(std::FILE *f)
{
	std::string s;
	std::rewind(f);
	for (int c; (c = std::getc(f)) != EOF;)
		s += static_cast<char>(c);
	return s;
}

const char banner[] = "-- FC(NES) Super Mario Bros.(J) message convert test --\n";

// The start-up of some systems can hand over no arguments at all, not even
// the program's name.
TEST(Keldrim, PrintsUsageForAnEmptyArgumentVector)
{
	std::FILE *out = std::tmpfile();
	ASSERT_NE(out, nullptr);
	char *argv[] = {nullptr};
	EXPECT_EQ(keldrim(0, argv, out), 0);
	EXPECT_EQ(contents(out),
		  std::string(banner) + " usage:KELDRIM.EXE {Super Mario Bros.nes romfile}\n");
	std::fclose(out);
}

// A stream that can't be read is not mistaken for a short image.
TEST(Keldrim, TellsAReadErrorFromAShortImage)
{
	const std::string path = testing::TempDir() + "keldrim_write_only.nes";
	std::FILE *rom_file = std::fopen(path.c_str(), "wb");
	ASSERT_NE(rom_file, nullptr);
	std::FILE *out = std::tmpfile();
	ASSERT_NE(out, nullptr);
	EXPECT_EQ(print_messages(rom_file, "rom.nes", out), 1);
	EXPECT_EQ(contents(out), "file rom.nes can't be read.\n");
	std::fclose(out);
	std::fclose(rom_file);
	std::remove(path.c_str());
}

// Runs print_messages on an image of size bytes, each tile code 0x0A.
void print_image(long size, int *status, std::string *text)
{
	std::FILE *rom_file = std::tmpfile();
	ASSERT_NE(rom_file, nullptr);
	for (long i = 0; i < size; i++)
		std::fputc(0x0A, rom_file);
	std::FILE *out = std::tmpfile();
	ASSERT_NE(out, nullptr);
	*status = print_messages(rom_file, "rom.nes", out);
	*text = contents(out);
	std::fclose(out);
	std::fclose(rom_file);
}

// An image cut at image_extent() prints all five messages, so the page can
// read no more of a file than that; one byte less is too short.
TEST(Keldrim, ReadsNothingFromImageExtentOn)
{
	int status = -1;
	std::string text;
	print_image(image_extent(), &status, &text);
	EXPECT_EQ(status, 0) << text;
	print_image(image_extent() - 1, &status, &text);
	EXPECT_EQ(status, 1);
	EXPECT_NE(text.find("file rom.nes is too short."), std::string::npos) << text;
}

} // namespace
