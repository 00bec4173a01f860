#include "collectors/common/scan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct u32_case {
	const char *input;
	int ret;
	uint32_t value;
};

TEST(Scan, U32ConvertsLikeA32BitScanf)
{
	// The result is 1 for a conversion, 0 for a mismatch and -1 when input ends first; in the last
	// two cases v keeps its 7.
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
	// %*u consumes the 10 without storing or counting it.
	EXPECT_EQ(scan("cpu3 10 20", "cpu%u %*u %u", &a, &b), 2);
	EXPECT_EQ(a, 3u);
	EXPECT_EQ(b, 20u);
	// Width 7 fills name with its NUL and leaves "ngname", where %u fails.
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

// A record of one field of each class, for the conversions into fields.
struct class_record {
	uint32_t slot; // a long slot
	uint32_t slot_hi;
	uint32_t counter; // a 4-byte counter
	uint32_t gauge;   // a 4-byte gauge
	uint64_t wide;    // a 64-bit counter
};

inline constexpr field_desc class_fields[] = {
	LORV_LONG_AT(class_record, slot, 0, counter, ""),
	LORV_AT(class_record, counter, 8, u32, counter, ""),
	LORV_AT(class_record, gauge, 12, u32, gauge, ""),
	LORV_AT(class_record, wide, 16, u64, counter, ""),
};
inline constexpr record_layout class_layout{"class_record", sizeof(class_record), class_fields};
static_assert(record_layout_matches<class_record>(class_layout));

uint64_t slot_value(const class_record &r)
{
	return static_cast<uint64_t>(r.slot_hi) << 32 | r.slot;
}

// The same text into each class of field, by a scan (LORV_INTO, whatever
// the format's length) and by store_reading (LORV_STORE): a long slot
// keeps 64 bits and saturates above 2^64-1, a 4-byte counter keeps the low
// 32 bits, a 4-byte gauge saturates at 4294967295.  The expected values
// are the text's number, its low 32 bits (by hand) and its saturation.
TEST(Scan, IntoAFieldAsItsClassSays)
{
	static_assert(std::endian::native == std::endian::little);
	const struct {
		const char *text;
		uint64_t slot, counter, gauge, wide;
	} cases[] = {
		{"7", 7, 7, 7, 7},
		{"4294967295", 4294967295u, 4294967295u, 4294967295u, 4294967295u},
		{"4294967296", 4294967296u, 0, 4294967295u, 4294967296u},
		// 99999999999 = 0x17_4876e7ff
		{"99999999999", 99999999999u, 0x4876e7ffu, 4294967295u, 99999999999u},
		{"18446744073709551615", UINT64_MAX, 4294967295u, 4294967295u, UINT64_MAX},
		// 2^64 + 5: the counter keeps the text's low 32 bits, 5.
		{"18446744073709551621", UINT64_MAX, 5, 4294967295u, UINT64_MAX},
		// A minus sign negates modulo 2^64 (2^32 for 4 bytes), as strtoul.
		{"-1", UINT64_MAX, 4294967295u, 4294967295u, UINT64_MAX},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		for (const char *fmt : {"%u %u %u %u", "%lu %lu %lu %lu", "%llu %llu %llu %llu"}) {
			SCOPED_TRACE(fmt);
			class_record r{};
			std::string four = std::string(c.text) + " " + c.text + " " + c.text + " " + c.text;
			EXPECT_EQ(scan(four, fmt, LORV_INTO(class_layout, r, slot),
				       LORV_INTO(class_layout, r, counter), LORV_INTO(class_layout, r, gauge),
				       LORV_INTO(class_layout, r, wide)),
				  4);
			EXPECT_EQ(slot_value(r), c.slot);
			EXPECT_EQ(r.counter, c.counter);
			EXPECT_EQ(r.gauge, c.gauge);
			EXPECT_EQ(r.wide, c.wide);
		}
		// store_reading from the saturated 64-bit reading: the counter
		// then keeps the low bits of 2^64-1 where the text passed it.
		uint64_t reading = 0;
		scan(c.text, "%llu", &reading);
		class_record s{};
		LORV_STORE(class_layout, s, slot, reading);
		LORV_STORE(class_layout, s, counter, reading);
		LORV_STORE(class_layout, s, gauge, reading);
		LORV_STORE(class_layout, s, wide, reading);
		EXPECT_EQ(slot_value(s), c.slot);
		EXPECT_EQ(s.counter, static_cast<uint32_t>(reading));
		EXPECT_EQ(s.gauge, c.gauge);
		EXPECT_EQ(s.wide, c.wide);
	}
	EXPECT_EQ(add_readings(UINT64_MAX - 1, 1), UINT64_MAX);
	EXPECT_EQ(add_readings(UINT64_MAX - 1, 2), UINT64_MAX);
	EXPECT_EQ(add_readings(4294967295u, 1), 4294967296u);
}
