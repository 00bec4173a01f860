#include "collectors/common/scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

struct u32_case {
	const char *input;
	int ret;
	uint32_t value;
};

TEST(Scan, U32ConvertsLikeA32BitScanf)
{
	const u32_case cases[] = {
		{"0", 1, 0}, {"  42 rest", 1, 42}, {"4294967295", 1, 4294967295u},
		{"4294967296", 1, 4294967295u}, {"99999999999999999999999", 1, 4294967295u},
		{"-1", 1, 4294967295u}, {"+5", 1, 5}, {"x12", 0, 7}, {"", -1, 7}, {"   ", -1, 7},
	};
	for (const u32_case &c : cases) {
		SCOPED_TRACE(c.input);
		uint32_t v = 7;
		EXPECT_EQ(scan(c.input, "%u", &v), c.ret);
		EXPECT_EQ(v, c.value);
	}
}

TEST(Scan, SixtyFourBitKeepsEveryDigit)
{
	uint64_t v = 0;
	EXPECT_EQ(scan("18446744073709551615", "%llu", &v), 1);
	EXPECT_EQ(v, UINT64_MAX);
	EXPECT_EQ(scan("4294967296", "%llu", &v), 1);
	EXPECT_EQ(v, 4294967296ull);
}

struct u64_case {
	const char *input;
	const char *format;
	uint64_t value;
};

// The last digit that still fits and the first that does not, in both
// bases: 2^64-1 is 18446744073709551615 and ffffffffffffffff.
TEST(Scan, SixtyFourBitsSaturateExactlyAboveTheLargestValue)
{
	const u64_case cases[] = {
		{"18446744073709551615", "%llu", UINT64_MAX},
		{"18446744073709551616", "%llu", UINT64_MAX},
		{"18446744073709551614", "%llu", UINT64_MAX - 1},
		{"1844674407370955161", "%llu", 1844674407370955161ull},
		{"184467440737095516150", "%llu", UINT64_MAX},
		{"99999999999999999999", "%llu", UINT64_MAX},
		{"00000000000000000000000000042", "%llu", 42},
		{"ffffffffffffffff", "%llx", UINT64_MAX},
		{"fffffffffffffffe", "%llx", UINT64_MAX - 1},
		{"10000000000000000", "%llx", UINT64_MAX},
		{"0fffffffffffffff", "%llx", 0x0fffffffffffffffull},
	};
	for (const u64_case &c : cases) {
		SCOPED_TRACE(c.input);
		uint64_t v = 7;
		EXPECT_EQ(scan(c.input, c.format, &v), 1);
		EXPECT_EQ(v, c.value);
	}
}

TEST(Scan, LiteralsSkipsAndWidths)
{
	uint32_t a = 0, b = 0;
	char name[8] = {};
	EXPECT_EQ(scan("cpu3 10 20", "cpu%u %*u %u", &a, &b), 2);
	EXPECT_EQ(a, 3u);
	EXPECT_EQ(b, 20u);
	EXPECT_EQ(scan("averylongname 5", "%7s %u", name, &a), 1);
	EXPECT_STREQ(name, "averylo");
	EXPECT_EQ(scan("ctxt 1", "intr %u", &a), 0);
}

TEST(Scan, HexAndSigned)
{
	uint32_t x = 0;
	int32_t d = 0;
	EXPECT_EQ(scan("0x1f", "%x", &x), 1);
	EXPECT_EQ(x, 0x1fu);
	EXPECT_EQ(scan("ffffffffff", "%x", &x), 1);
	EXPECT_EQ(x, 4294967295u);
	EXPECT_EQ(scan("-2147483649", "%d", &d), 1);
	EXPECT_EQ(d, INT32_MIN);
}

TEST(Scan, NeverReadsPastTheView)
{
	const char text[] = "123456";
	uint32_t v = 0;
	EXPECT_EQ(scan(std::string_view(text, 3), "%u", &v), 1);
	EXPECT_EQ(v, 123u);
}

} // namespace
