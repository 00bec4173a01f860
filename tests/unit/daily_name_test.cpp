// The names of the daily files: which names are days (a table of names
// with what they say, dates checked by hand against the calendar), and
// the paths lorv makes for a day.
#include <gtest/gtest.h>

#include <string>

#include "base/daily_name.h"

namespace {

TEST(DailyName, NamesThatAreDays)
{
	struct name_case {
		const char *name;
		bool dated, compressed;
		int year, month, day;
	};
	const name_case cases[] = {
		{"kx01", false, false, 0, 0, 1},
		{"kx31", false, false, 0, 0, 31},
		{"kx07.zst", false, true, 0, 0, 7},
		{"kx20261231", true, false, 2026, 12, 31},
		{"kx20240229", true, false, 2024, 2, 29}, // a leap year
		{"kx20000229", true, false, 2000, 2, 29}, // divisible by 400
		{"kx19700101.zst", true, true, 1970, 1, 1},
	};
	for (const name_case &c : cases) {
		SCOPED_TRACE(c.name);
		daily_name n;
		ASSERT_TRUE(parse_daily_name(c.name, n));
		EXPECT_EQ(n.dated, c.dated);
		EXPECT_EQ(n.compressed, c.compressed);
		EXPECT_EQ(n.year, c.year);
		EXPECT_EQ(n.month, c.month);
		EXPECT_EQ(n.day, c.day);
	}
}

TEST(DailyName, NamesThatAreNot)
{
	for (const char *name : {
		     "kx00", "kx32", "kx1", "kx001", "kx", "kx.zst", "kx01.zst.zst", "kx01.zst.tmp",
		     ".kx01.zst.tmp", "kx01 ", "Kx01", "xk01", "kxab", "kx+1", "kx-1",
		     "kx20260229",   // 2026 is no leap year
		     "kx19000229",   // nor is 1900
		     "kx20261301",   // no month 13
		     "kx20260431",   // April has 30 days
		     "kx20260100",   // no day 0
		     "kx19691231",   // before the Epoch
		     "kx2026123",    // seven digits
		     "kx202612310",  // nine
		     "kx2026-12-31", "", "notes", "kx01.gz",
	     }) {
		daily_name n;
		n.day = 99;
		EXPECT_FALSE(parse_daily_name(name, n)) << '"' << name << '"';
		EXPECT_EQ(n.day, 99) << "filled for " << name;
	}
}

TEST(DailyName, TheCompressedSuffix)
{
	EXPECT_TRUE(has_compressed_suffix("kx01.zst"));
	EXPECT_TRUE(has_compressed_suffix("/var/log/kx/kx20261231.zst"));
	EXPECT_FALSE(has_compressed_suffix(".zst"));
	EXPECT_FALSE(has_compressed_suffix("kx01"));
	EXPECT_FALSE(has_compressed_suffix("kx01.zst.tmp"));
}

TEST(DailyName, ThePathOfADay)
{
	char path[64];
	EXPECT_EQ(daily_file_path(path, sizeof path, "/var/log/kx", 2026, 12, 31, false), 16);
	EXPECT_STREQ(path, "/var/log/kx/kx31");
	EXPECT_EQ(daily_file_path(path, sizeof path, "/var/log/kx", 2026, 1, 5, true), 22);
	EXPECT_STREQ(path, "/var/log/kx/kx20260105");
	EXPECT_EQ(daily_file_path(path, sizeof path, "d", 2026, 1, 5, false), 6);
	EXPECT_STREQ(path, "d/kx05");
	// Every path made reads back as the same day.
	daily_name n;
	EXPECT_TRUE(parse_daily_name(std::string(path).substr(2), n));
	EXPECT_EQ(n.day, 5);
	// Too long for the buffer: the length it needed, the text cut.
	char small[8];
	EXPECT_EQ(daily_file_path(small, sizeof small, "/var/log/kx", 2026, 1, 5, true), 22);
	EXPECT_EQ(std::string(small), "/var/lo");
}

} // namespace
