// The command-line times of the readers, in every form, resolved against
// their references in a zone with summer time (a POSIX TZ rule, so that
// no zone database is needed).  Expected values are hand-computed UTC.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/clock.h"
#include "tools/common/time_arg.h"

namespace {

// Central European time: UTC+1, summer time UTC+2 from the last Sunday of
// March 02:00 to the last Sunday of October 03:00.
constexpr const char *CET = "CET-1CEST,M3.5.0,M10.5.0/3";

struct tz_guard {
	std::string old;
	bool had;
	explicit tz_guard(const char *tz)
	{
		const char *v = std::getenv("TZ");
		had = v != nullptr;
		if (had)
			old = v;
		setenv("TZ", tz, 1);
		tzset();
	}
	~tz_guard()
	{
		if (had)
			setenv("TZ", old.c_str(), 1);
		else
			unsetenv("TZ");
		tzset();
	}
};

constexpr int64_t T0 = 1700000000; // 2023-11-14T22:13:20Z, 23:13:20 in CET

TEST(TimeArg, EveryFormResolves)
{
	tz_guard tz(CET);
	struct tcase {
		const char *text;
		zoneless zone;
		int64_t want;
	};
	const tcase cases[] = {
		{"1700000000", zoneless::local, T0},
		{"-5", zoneless::local, -5},
		{"2023-11-14T22:13:20Z", zoneless::local, T0},
		{"2023-11-14 22:13:20Z", zoneless::local, T0},
		{"2023-11-14T23:13:20+01:00", zoneless::local, T0},
		{"2023-11-14T23:13:20+0100", zoneless::local, T0},
		{"2023-11-14T23:13:20+01", zoneless::local, T0},
		{"2023-11-14T20:43:20-01:30", zoneless::local, T0},
		{"2023-11-14Z", zoneless::local, T0 - 80000},
		// Without a zone: the local time of TZ, or UTC where the reader
		// asks for it.
		{"2023-11-14T23:13:20", zoneless::local, T0},
		{"2023-11-14T22:13:20", zoneless::utc, T0},
		{"2023-11-14 23:13", zoneless::local, T0 - 20},
		{"2023-11-14", zoneless::utc, T0 - 80000},
		{"2023-11-15", zoneless::local, T0 - 80000 + 86400 - 3600},
		{"2023-07-01T12:00:00", zoneless::local, 1688205600}, // summer time: UTC+2
		{"2024-02-29T01:00", zoneless::local, 1709164800},
		// A time of day: on the day of the first record (T0, the 14th).
		{"10:00", zoneless::local, 1699952400},
		{"10:00", zoneless::utc, 1699952400 + 3600},
		{"23:30:15", zoneless::utc, T0 - 80000 + 84615},
		// Counting back from the last record.
		{"-30s", zoneless::local, T0 + 3600 - 30},
		{"-10m", zoneless::local, T0 + 3600 - 600},
		{"-2h", zoneless::local, T0 + 3600 - 7200},
		{"-1d", zoneless::utc, T0 + 3600 - 86400},
	};
	const time_refs base{zoneless::local, T0, T0 + 3600};
	for (const tcase &c : cases) {
		SCOPED_TRACE(c.text);
		std::optional<time_arg> a = parse_time_arg(c.text);
		ASSERT_TRUE(a.has_value());
		time_refs refs = base;
		refs.zone = c.zone;
		EXPECT_EQ(resolve_time(*a, refs), c.want);
	}
}

TEST(TimeArg, TheFirstRecordsDayIsLocal)
{
	// 23:30Z on the 14th is already the 15th in CET: 10:00 is then on the 15th.
	tz_guard tz(CET);
	std::optional<time_arg> a = parse_time_arg("10:00");
	ASSERT_TRUE(a.has_value());
	EXPECT_EQ(resolve_time(*a, {zoneless::local, T0 - 80000 + 84600, 0}), 1699952400 + 86400);
	EXPECT_EQ(resolve_time(*a, {zoneless::utc, T0 - 80000 + 84600, 0}), 1699952400 + 3600);
}

TEST(TimeArg, WhatIsNoTime)
{
	for (const char *s : {"",
			      "yesterday",
			      "2023-13-01",
			      "2023-02-29T00:00:00Z",
			      "2023-11-14T24:00",
			      "2023-11-14T10:60",
			      "2023-11-14T10",
			      "2023-11-14T10:00:00+25:00",
			      "2023-11-14X",
			      "23-11-14",
			      "10:60",
			      "24:00",
			      "1:00",
			      "10:00Z",
			      "-m",
			      "-10x",
			      "-1.5h",
			      "--10m",
			      "99999999999999999999",
			      "-99999999999999999d",
			      // Outside the years 0000 to 9999 (UTC): 9999-12-31T23:59:59Z
			      // is 2932896 days and 86399 s after the Epoch, 253402300799;
			      // 0000-01-01 is 719528 days before it, -62167219200.
			      "253402300800",
			      "-62167219201",
			      "9223372036854775807",
			      "9999-12-31T23:00:00-01:00",
			      "0000-01-01T00:30+01:00"}) {
		SCOPED_TRACE(s);
		EXPECT_FALSE(parse_time_arg(s).has_value());
	}
}

TEST(TimeArg, TheEndsOfTheYearsTaken)
{
	const std::pair<const char *, int64_t> cases[] = {
		{"253402300799", 253402300799},
		{"-62167219200", -62167219200},
		{"9999-12-31T23:59:59Z", 253402300799},
		{"0000-01-01T00:00:00Z", -62167219200},
		{"0000-01-01T01:00-01:00", -62167219200 + 7200},
	};
	for (const auto &[text, want] : cases) {
		SCOPED_TRACE(text);
		std::optional<time_arg> a = parse_time_arg(text);
		ASSERT_TRUE(a.has_value());
		EXPECT_EQ(resolve_time(*a, {}), want);
	}
}

TEST(TimeArg, FormsThatNeedReferences)
{
	EXPECT_TRUE(needs_first(*parse_time_arg("10:00")));
	EXPECT_TRUE(needs_last(*parse_time_arg("-1h")));
	for (const char *s : {"1700000000", "2023-11-14", "2023-11-14T10:00Z"}) {
		EXPECT_FALSE(needs_first(*parse_time_arg(s))) << s;
		EXPECT_FALSE(needs_last(*parse_time_arg(s))) << s;
	}
}

// The one form every reader writes a time in: four-digit years only, the
// seconds otherwise (hand-computed: 0001-01-01 is 719162 days before the
// Epoch, 1000-01-01 is 353585 days before it).
TEST(TimeArg, TheIsoTextOfATime)
{
	const std::pair<int64_t, const char *> cases[] = {
		{0, "1970-01-01T00:00:00Z"},
		{T0, "2023-11-14T22:13:20Z"},
		{-1, "1969-12-31T23:59:59Z"},
		{951782400, "2000-02-29T00:00:00Z"},
		{253402300799, "9999-12-31T23:59:59Z"},
		{-62167219200, "0000-01-01T00:00:00Z"},
		{-62135596800, "0001-01-01T00:00:00Z"},
		{-30610224000, "1000-01-01T00:00:00Z"},
		{253402300800, "253402300800"},
		{-62167219201, "-62167219201"},
		{INT64_MAX, "9223372036854775807"},
		{INT64_MIN, "-9223372036854775808"},
	};
	tz_guard tz(CET); // never the local zone
	for (const auto &[t, want] : cases)
		EXPECT_EQ(utc_iso_text(t), want) << t;
}

// The form a person reads, in UTC and in the local zone, with and without
// the date; the seconds where the year shown is not one of 0000 to 9999
// (hand-computed: 2023-07-01 is 19539 days after the Epoch, 2027-01-01
// 20819 days).
TEST(TimeArg, TheDateAndTimeAPersonReads)
{
	struct text_case {
		int64_t t;
		time_zone z;
		bool with_date;
		const char *want;
	};
	const text_case cases[] = {
		{T0, time_zone::utc, true, "2023-11-14 22:13:20"},
		{T0, time_zone::local, true, "2023-11-14 23:13:20"},
		{T0, time_zone::utc, false, "22:13:20"},
		{T0, time_zone::local, false, "23:13:20"},
		{1688212800, time_zone::utc, true, "2023-07-01 12:00:00"},
		{1688212800, time_zone::local, true, "2023-07-01 14:00:00"}, // summer time
		{1798759800, time_zone::utc, true, "2026-12-31 23:30:00"},
		{1798759800, time_zone::local, true, "2027-01-01 00:30:00"}, // past midnight of the new year
		{-1, time_zone::utc, true, "1969-12-31 23:59:59"},
		{-1, time_zone::local, true, "1970-01-01 00:59:59"},
		{-62135596800, time_zone::utc, true, "0001-01-01 00:00:00"},
		{-62167219201, time_zone::utc, true, "-62167219201"},
		{-62167219201, time_zone::local, true, "0000-01-01 00:59:59"},
		{253402300799, time_zone::utc, true, "9999-12-31 23:59:59"},
		{253402300799, time_zone::local, true, "253402300799"},
		{253402300800, time_zone::utc, false, "253402300800"},
		{INT64_MAX, time_zone::utc, true, "9223372036854775807"},
		{INT64_MIN, time_zone::local, true, "-9223372036854775808"},
	};
	tz_guard tz(CET);
	for (const text_case &c : cases)
		EXPECT_STREQ(date_time_text(c.t, c.z, c.with_date).text, c.want)
			<< c.t << " " << static_cast<int>(c.z) << " " << c.with_date;
	// The clock's zone: UTC where S_TIME_DEF_TIME says so, else local.
	const char *e = std::getenv("S_TIME_DEF_TIME");
	const bool utc = e && !std::strcmp(e, "UTC");
	EXPECT_STREQ(date_time_text(T0, time_zone::clock).text,
		     utc ? "2023-11-14 22:13:20" : "2023-11-14 23:13:20");
	EXPECT_STREQ(date_time_text(INT64_MAX, time_zone::clock).text, "9223372036854775807");
}

} // namespace
