// The shipper's state file: what is written is read back whole, and a
// file that is not one is told apart from a missing one; the URL of the
// endpoint as messages show it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fixture.h"
#include "tools/remote_write/rw_sender.h"
#include "tools/remote_write/ship_state.h"

namespace {

void write_text(const std::string &path, const std::string &text)
{
	FILE *f = std::fopen(path.c_str(), "w");
	ASSERT_NE(f, nullptr);
	std::fputs(text.c_str(), f);
	std::fclose(f);
}

TEST(ShipState, WrittenPositionIsReadBackAndLeavesNoTemporaryFile)
{
	temp_dir d;
	const std::string path = d.file("position");
	ship_position p{"kx20261231", 2049, 1311, 1798675200, 18446744073709551000ull, 1798700000123};
	std::string why;
	ASSERT_TRUE(ship_state_write(path, p, why)) << why;
	ship_position q;
	ASSERT_EQ(ship_state_read(path, q, why), ship_state_read_result::found) << why;
	EXPECT_EQ(q.file, p.file);
	EXPECT_EQ(q.device, p.device);
	EXPECT_EQ(q.inode, p.inode);
	EXPECT_EQ(q.created, p.created);
	EXPECT_EQ(q.offset, p.offset);
	EXPECT_EQ(q.liveness_ms, p.liveness_ms);
	EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
	// A second write replaces the first.
	p.offset = 7;
	ASSERT_TRUE(ship_state_write(path, p, why));
	ASSERT_EQ(ship_state_read(path, q, why), ship_state_read_result::found);
	EXPECT_EQ(q.offset, 7u);
}

TEST(ShipState, MissingUnwritableAndMalformedFiles)
{
	temp_dir d;
	ship_position q;
	std::string why;
	EXPECT_EQ(ship_state_read(d.file("none"), q, why), ship_state_read_result::missing);
	EXPECT_FALSE(ship_state_write(d.file("no/such/dir/position"), q, why));
	EXPECT_NE(why.find("open "), std::string::npos) << why;

	const std::string whole =
		"lorv-ship 1\nfile kx01\ndevice 1\ninode 2\ncreated 3\noffset 4\nliveness_ms 5\n";
	struct bad {
		const char *what;
		std::string text;
	};
	const bad cases[] = {
		{"empty", ""},
		{"another magic", "lorv-ship 2\n" + whole.substr(12)},
		{"a line missing", whole.substr(0, whole.find("offset"))},
		{"cut inside a line", whole.substr(0, whole.size() - 3)},
		{"a number with a sign",
		 "lorv-ship 1\nfile kx01\ndevice -1\ninode 2\ncreated 3\noffset 4\nliveness_ms 5\n"},
		{"a number too large", "lorv-ship 1\nfile kx01\ndevice 1\ninode 2\ncreated 3\noffset "
				       "99999999999999999999\nliveness_ms 5\n"},
		{"a path for a name",
		 "lorv-ship 1\nfile ../kx01\ndevice 1\ninode 2\ncreated 3\noffset 4\nliveness_ms 5\n"},
		{"an unknown line", whole + "colour blue\n"},
		{"larger than a state file", whole + std::string(5000, '#')},
	};
	for (const bad &c : cases) {
		SCOPED_TRACE(c.what);
		write_text(d.file("position"), c.text);
		why.clear();
		EXPECT_EQ(ship_state_read(d.file("position"), q, why), ship_state_read_result::malformed);
		EXPECT_FALSE(why.empty());
	}
	write_text(d.file("position"), whole);
	EXPECT_EQ(ship_state_read(d.file("position"), q, why), ship_state_read_result::found) << why;
}

TEST(ShipUrl, CredentialsAreNeverShown)
{
	const std::pair<const char *, const char *> cases[] = {
		{"http://127.0.0.1:9090/api/v1/write", "http://127.0.0.1:9090/api/v1/write"},
		{"https://alice:s3cret@example.org/api/v1/write",
		 "https://alice:***@example.org/api/v1/write"},
		{"https://token@example.org/w", "https://***@example.org/w"},
		// An @ after the authority is not a credential.
		{"http://host/path?to=a@b", "http://host/path?to=a@b"},
		{"http://a:b:c@host:1/", "http://a:***@host:1/"},
		{"http://u:p@w@host/", "http://u:***@host/"},
	};
	for (const auto &[url, shown] : cases)
		EXPECT_EQ(rw_shown_url(url), shown) << url;
}

} // namespace
