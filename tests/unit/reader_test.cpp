/*
 * Checks that line_reader cuts a file into the same pieces as fgets. A helper stores the content
 * in a fixture root, reads it back through next() and copies each piece, since the view it
 * receives owns nothing. The remaining tests cover a long file and a missing one.
 */
#include "collectors/common/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace {

// Pieces as fgets(buf, size, f) would return them.
std::vector<std::string> pieces(const std::string &content, size_t size)
{
	fixture_root r;
	r.write("/proc/x", content);
	line_reader in("/proc/x");
	std::vector<std::string> out;
	std::string_view line;
	while (in.next(size, line))
		out.emplace_back(line);
	return out;
}

TEST(LineReader, SplitsLikeFgets)
{
	using v = std::vector<std::string>;
	EXPECT_EQ(pieces("ab\ncd\n", 128), (v{"ab\n", "cd\n"}));
	// Size 4 leaves three characters per piece, as fgets keeps one for the NUL, so the newline
	// after "def" comes alone.
	EXPECT_EQ(pieces("abcdef\ngh", 4), (v{"abc", "def", "\n", "gh"}));
	EXPECT_EQ(pieces("abc\n", 4), (v{"abc", "\n"}));
	EXPECT_EQ(pieces("", 16), v{});
	EXPECT_EQ(pieces("\n\n", 2), (v{"\n", "\n"}));
	// A NUL ends the C string; reading continues after the piece.
	EXPECT_EQ(pieces(std::string("ab\0cd\nef\n", 9), 128), (v{"ab", "ef\n"}));
}

TEST(LineReader, LongFileAcrossStorageRefills)
{
	std::string content;
	for (int i = 0; i < 20000; ++i)
		content += "line " + std::to_string(i) + "\n";
	auto out = pieces(content, 64);
	ASSERT_EQ(out.size(), 20000u);
	EXPECT_EQ(out[19999], "line 19999\n");
}

TEST(LineReader, MissingFileIsNotOk)
{
	fixture_root r;
	line_reader in("/proc/none");
	EXPECT_FALSE(in.ok());
	std::string_view line;
	EXPECT_FALSE(in.next(16, line));
}

} // namespace
