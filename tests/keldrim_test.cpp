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

} // namespace
