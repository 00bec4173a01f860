// Times given on a reader's command line (--since, --until).
//
// Forms:
//   1700000000                 seconds since the Epoch (may be negative)
//   2026-12-22T10:00:00Z       ISO 8601 in UTC; the seconds, or the time, may be left out
//   2026-12-22T10:00+01:00     ISO 8601 with an offset (+01, +0100 or +01:00; a space may stand for the T)
//   2026-12-22T10:00           ISO 8601 without a zone: wall-clock time (see zoneless below)
//   10:00, 10:00:30            that wall-clock time on the day of the first record
//   -10m, -2h, -1d, -30s       counting back from the last record (or now)
// A time is parsed once, when the command line is read, and resolved when
// its references are known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class time_form : uint8_t {
	instant, // a point in time: seconds since the Epoch, or ISO 8601 with Z or an offset
	civil,   // a date and time of the wall clock
	clock,   // a time of day on the day of the first record
	back,    // seconds before the last record (or now)
};

struct time_arg {
	time_form form;
	int64_t seconds = 0;                  // instant: the time; back: how far back
	int year = 0, month = 0, day = 0;     // civil (month 1 to 12)
	int hour = 0, minute = 0, second = 0; // civil and clock
};

// The times the readers take, on their command lines and in records: the
// years 0000 to 9999 in UTC, which every output writes as an ISO 8601
// date and within which no arithmetic on them (buckets, milliseconds,
// counting back) can overflow.
inline constexpr int64_t TIME_MIN = -62167219200; // 0000-01-01T00:00:00Z
inline constexpr int64_t TIME_MAX = 253402300799; // 9999-12-31T23:59:59Z
constexpr bool time_in_range(int64_t t)
{
	return t >= TIME_MIN && t <= TIME_MAX;
}

// How a time without a zone is read: as the local time of TZ, or as UTC.
enum class zoneless : uint8_t { local, utc };

// The time an argument stands for; none when it has none of the forms
// (or names a date or time that does not exist, such as 2023-02-29 or
// 24:00, or a time outside TIME_MIN to TIME_MAX).
std::optional<time_arg> parse_time_arg(std::string_view s);

// What the forms are resolved against.
struct time_refs {
	zoneless zone = zoneless::local;
	int64_t first = 0; // the first record's time stamp (clock)
	int64_t last = 0;  // the last record's time stamp, or now (back)
};

// Seconds since the Epoch.  A civil or clock time that the local clock
// skips (a change to summer time) or repeats is taken as mktime() takes
// it, with the zone's own rules deciding.
int64_t resolve_time(const time_arg &a, const time_refs &refs);

// Whether resolving the argument needs a reference.
constexpr bool needs_first(const time_arg &a)
{
	return a.form == time_form::clock;
}
constexpr bool needs_last(const time_arg &a)
{
	return a.form == time_form::back;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d);

// A time as ISO 8601 in UTC, "2026-12-22T10:00:00Z", as every reader
// writes the times of its output; the seconds since the Epoch when the
// year is not one of 0000 to 9999 (a time stamp no clock wrote).  The
// form a person reads, "2026-12-22 10:00:00" in any zone, is
// date_time_text (base/clock.h), which the data file's code uses too.
std::string utc_iso_text(int64_t t);
