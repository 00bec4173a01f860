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
// get_sample_time).
void break_down_time(int64_t t, struct tm *tm);
