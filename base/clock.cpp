#include "base/clock.h"

#include <cstdio>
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

bool break_down_time(int64_t t, struct tm *tm)
{
	decide_mode();
	time_t when = static_cast<time_t>(t);
	if (clock_in_use == clock_mode::utc)
		return gmtime_r(&when, tm) != nullptr;
	return localtime_r(&when, tm) != nullptr;
}

date_time date_time_text(int64_t t, time_zone z, bool with_date)
{
	date_time out{};
	const time_t tt = static_cast<time_t>(t);
	struct tm tm {};
	bool known = false;
	switch (z) {
	case time_zone::clock:
		known = break_down_time(t, &tm);
		break;
	case time_zone::utc:
		known = gmtime_r(&tt, &tm) != nullptr;
		break;
	case time_zone::local:
		known = localtime_r(&tt, &tm) != nullptr;
		break;
	}
	if (!known || tm.tm_year < -1900 || tm.tm_year > 9999 - 1900) {
		std::snprintf(out.text, sizeof out.text, "%lld", static_cast<long long>(t));
		return out;
	}
	// The fields of a broken-down time are in range; the remainders only
	// tell the compiler how wide each is.
	const auto two = [](int v) { return static_cast<unsigned>(v) % 100; };
	if (with_date)
		std::snprintf(out.text, sizeof out.text, "%04u-%02u-%02u %02u:%02u:%02u",
			      static_cast<unsigned>(tm.tm_year + 1900) % 10000, two(tm.tm_mon + 1),
			      two(tm.tm_mday), two(tm.tm_hour), two(tm.tm_min), two(tm.tm_sec));
	else
		std::snprintf(out.text, sizeof out.text, "%02u:%02u:%02u", two(tm.tm_hour), two(tm.tm_min),
			      two(tm.tm_sec));
	return out;
}

int32_t get_sample_time(struct tm *tm)
{
	time_t now = time(nullptr);
	break_down_time(now, tm);
	return static_cast<int32_t>(now);
}
