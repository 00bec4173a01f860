// The clock behind every time stamp of the program: record headers, the
// creation date of a head, daily file names.
#pragma once

#include <cstdint>
#include <ctime>

// Current time in seconds since the Epoch, and its broken-down form: UTC
// when S_TIME_DEF_TIME is "UTC" (decided at the first call, for the rest of
// the process), else local time.
int32_t get_sample_time(struct tm *tm);

// The broken-down form of t in the clock's mode (the mode is decided as by
// get_sample_time); false when t has none (a year past what struct tm holds).
bool break_down_time(int64_t t, struct tm *tm);

// The zone a time is shown in: the clock's (as break_down_time), UTC, or
// the local time of TZ.
enum class time_zone : uint8_t { clock, utc, local };

// A time in text, held by value: nothing to allocate or free, so that the
// data file's code can use it on its way to a fatal exit.
struct date_time {
	char text[24]; // "-9223372036854775808" is the longest
};

// t as "2026-12-22 10:00:00" in the zone z, or its time of day alone,
// "10:00:00", as messages and reports show a time to a person (the
// readers' machine form is utc_iso_text, tools/common/time_arg.h); the
// seconds since the Epoch when the year is not one of 0000 to 9999 (a
// time stamp no clock wrote).
date_time date_time_text(int64_t t, time_zone z, bool with_date = true);
