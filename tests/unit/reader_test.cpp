#include "collectors/common/reader.h"

#include <sys/socket.h>
#include <unistd.h>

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

struct first_word_case {
	std::vector<std::string> pieces; // what each read(2) returns
	size_t buf;                      // size of the buffer
	std::string want;                // the bytes returned
	size_t left;                     // pieces left unread
};

// A socket of datagrams gives one piece a read, as a file that comes in
// pieces would: the reading stops at the first piece that completes the
// first word, and never waits for the end of the file after it.
TEST(ReadFirstWord, StopsOnceTheFirstWordIsComplete)
{
	const first_word_case cases[] = {
		{{"full\n"}, 4096, "full\n", 0},
		{{"full\n", "more\n"}, 4096, "full\n", 1},
		{{"fu", "ll", "\n", "x"}, 4096, "full\n", 1},
		{{"\n  ", "  ", "25", "000 ", "9"}, 4096, "\n    25000 ", 1},
		{{"half", "duplex"}, 4096, "halfduplex", 0},
		{{"  \t\n"}, 4096, "  \t\n", 0},
		{{"abcdefgh"}, 4, "abcd", 0},
		{{"ab", "cdefgh", "\n"}, 5, "abcde", 1},
		{{std::string("ha\0lf x", 7)}, 4096, std::string("ha\0lf x", 7), 0},
	};
	for (const first_word_case &c : cases) {
		SCOPED_TRACE(c.want);
		int sv[2];
		ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
		for (const std::string &p : c.pieces)
			ASSERT_EQ(send(sv[1], p.data(), p.size(), 0), static_cast<ssize_t>(p.size()));
		shutdown(sv[1], SHUT_WR);
		std::vector<char> buf(c.buf);
		EXPECT_EQ(read_first_word(sv[0], buf), c.want);
		size_t left = 0;
		char scratch[64];
		while (recv(sv[0], scratch, sizeof scratch, MSG_DONTWAIT) > 0)
			++left;
		EXPECT_EQ(left, c.left);
		close(sv[0]);
		close(sv[1]);
	}
	char buf[8];
	EXPECT_EQ(read_first_word(-1, buf), "");
}

} // namespace
