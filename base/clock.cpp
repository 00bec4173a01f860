/*
 * Sets one choice of UTC or local time on first use and keeps it in a static. get_sample_time goes
 * through break_down_time, so both share it; an unset variable or any value but exactly "UTC"
 * gives local time.
 */
#include "base/clock.h"

#include <cstdlib>
#include <cstring>

namespace {

enum class clock_mode { undecided, local, utc };
clock_mode clock_in_use = clock_mode::undecided;

void decide_mode()
{
	if (clock_in_use == clock_mode::undecided) {
		const char *e = std::getenv("S_TIME_DEF_TIME");
		clock_in_use = e && !std::strcmp(e, "UTC") ? clock_mode::utc : clock_mode::local;
	}
}

} // namespace

void break_down_time(int64_t t, struct tm *tm)
{
	decide_mode();
	time_t when = static_cast<time_t>(t);
	if (clock_in_use == clock_mode::utc)
		gmtime_r(&when, tm);
	else
		localtime_r(&when, tm);
}

int32_t get_sample_time(struct tm *tm)
{
	time_t now = time(nullptr);
	break_down_time(now, tm);
	return static_cast<int32_t>(now);
}
