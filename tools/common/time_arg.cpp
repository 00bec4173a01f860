#include "tools/common/time_arg.h"

#include <fmt/format.h>

#include <charconv>
#include <ctime>

int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
	// The year is counted from March, so a leap day falls at its end: 1970-01-01 becomes year
	// 1969, day 306, and the sum comes to 0.
	y -= m <= 2;
	// Division truncates toward zero, so negative years are shifted first: -1 gives era -1 and
	// year 399 of it.
	const int64_t era = (y >= 0 ? y : y - 399) / 400;
	const unsigned yoe = static_cast<unsigned>(y - era * 400);
	const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
	const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
	return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

namespace {

bool leap(int64_t y)
{
	return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned days_in_month(int64_t y, unsigned m)
{
	static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Reads exactly n digits at s[pos].
bool digits(std::string_view s, size_t &pos, size_t n, unsigned &out)
{
	// On failure pos stays where it was, though out may already have changed.
	if (pos + n > s.size())
		return false;
	out = 0;
	for (size_t i = 0; i < n; ++i) {
		char c = s[pos + i];
		if (c < '0' || c > '9')
			return false;
		out = out * 10 + static_cast<unsigned>(c - '0');
	}
	pos += n;
	return true;
}

bool take(std::string_view s, size_t &pos, char c)
{
	if (pos < s.size() && s[pos] == c) {
		++pos;
		return true;
	}
	return false;
}

// HH:MM[:SS] at pos.
bool time_of_day(std::string_view s, size_t &pos, unsigned &h, unsigned &mi, unsigned &sec)
{
	sec = 0;
	if (!digits(s, pos, 2, h) || !take(s, pos, ':') || !digits(s, pos, 2, mi))
		return false;
	// A colon once taken must be followed by seconds, so "10:00:" is refused.
	if (take(s, pos, ':') && !digits(s, pos, 2, sec))
		return false;
	return h <= 23 && mi <= 59 && sec <= 59;
}

std::optional<int64_t> whole_number(std::string_view s)
{
	int64_t v = 0;
	auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
	if (ec != std::errc() || end != s.data() + s.size())
		return std::nullopt;
	return v;
}

// -10m and the like: a count of s, m, h or d.
std::optional<time_arg> back_form(std::string_view s)
{
	if (s.size() < 3 || s[0] != '-')
		return std::nullopt;
	int64_t unit = 0;
	switch (s.back()) {
	case 's':
		unit = 1;
		break;
	case 'm':
		unit = 60;
		break;
	case 'h':
		unit = 3600;
		break;
	case 'd':
		unit = 86400;
		break;
	default:
		return std::nullopt;
	}
	std::string_view n = s.substr(1, s.size() - 2);
	// from_chars would accept a second minus sign, so "--5m" has to be stopped here.
	if (n.find_first_not_of("0123456789") != std::string_view::npos)
		return std::nullopt;
	std::optional<int64_t> v = whole_number(n);
	// Keeps the product within half the range of int64_t, so the multiplication below cannot
	// overflow.
	if (!v || *v > INT64_MAX / unit / 2)
		return std::nullopt;
	time_arg a{time_form::back};
	a.seconds = *v * unit;
	return a;
}

// Seconds since the Epoch of a wall-clock time in the zone.
int64_t civil_seconds(int y, int mo, int d, int h, int mi, int sec, zoneless zone)
{
	if (zone == zoneless::utc)
		return days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
		       h * 3600 + mi * 60 + sec;
	struct tm tm {};
	tm.tm_year = y - 1900;
	tm.tm_mon = mo - 1;
	tm.tm_mday = d;
	tm.tm_hour = h;
	tm.tm_min = mi;
	tm.tm_sec = sec;
	// Lets mktime() decide whether summer time is in force on that date.
	tm.tm_isdst = -1;
	return static_cast<int64_t>(mktime(&tm));
}

} // namespace

std::optional<time_arg> parse_time_arg(std::string_view s)
{
	if (s.empty())
		return std::nullopt;
	if (s.find_first_not_of("0123456789", s[0] == '-' ? 1 : 0) == std::string_view::npos) {
		std::optional<int64_t> v = whole_number(s);
		if (!v || !time_in_range(*v))
			return std::nullopt;
		time_arg a{time_form::instant};
		a.seconds = *v;
		return a;
	}
	if (std::optional<time_arg> b = back_form(s))
		return b;
	size_t pos = 0;
	unsigned h = 0, mi = 0, sec = 0;
	if (s.size() >= 3 && s[2] == ':') {
		if (!time_of_day(s, pos, h, mi, sec) || pos != s.size())
			return std::nullopt;
		time_arg a{time_form::clock};
		a.hour = static_cast<int>(h);
		a.minute = static_cast<int>(mi);
		a.second = static_cast<int>(sec);
		return a;
	}
	unsigned y, mo, d;
	if (!digits(s, pos, 4, y) || !take(s, pos, '-') || !digits(s, pos, 2, mo) || !take(s, pos, '-') ||
	    !digits(s, pos, 2, d))
		return std::nullopt;
	if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo))
		return std::nullopt;
	if ((take(s, pos, 'T') || take(s, pos, ' ')) && !time_of_day(s, pos, h, mi, sec))
		return std::nullopt;
	bool zoned = false;
	int64_t offset = 0;
	if (take(s, pos, 'Z')) {
		zoned = true;
	} else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
		int sign = s[pos++] == '-' ? -1 : 1;
		unsigned oh, om = 0;
		if (!digits(s, pos, 2, oh))
			return std::nullopt;
		take(s, pos, ':');
		if (pos < s.size() && !digits(s, pos, 2, om))
			return std::nullopt;
		if (oh > 23 || om > 59)
			return std::nullopt;
		zoned = true;
		offset = sign * (static_cast<int64_t>(oh) * 3600 + om * 60);
	}
	if (pos != s.size())
		return std::nullopt;
	time_arg a{zoned ? time_form::instant : time_form::civil};
	a.year = static_cast<int>(y);
	a.month = static_cast<int>(mo);
	a.day = static_cast<int>(d);
	a.hour = static_cast<int>(h);
	a.minute = static_cast<int>(mi);
	a.second = static_cast<int>(sec);
	if (zoned) {
		a.seconds = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec - offset;
		if (!time_in_range(a.seconds))
			return std::nullopt;
	}
	return a;
}

int64_t resolve_time(const time_arg &a, const time_refs &refs)
{
	switch (a.form) {
	case time_form::instant:
		return a.seconds;
	case time_form::civil:
		return civil_seconds(a.year, a.month, a.day, a.hour, a.minute, a.second, refs.zone);
	case time_form::clock: {
		// Only the date is taken from the first record, so the result may lie before it: with
		// 1700000000 (22:13:20 UTC), 10:00 in UTC gives 1699956000.
		time_t t = static_cast<time_t>(refs.first);
		struct tm tm {};
		if (refs.zone == zoneless::utc ? !gmtime_r(&t, &tm) : !localtime_r(&t, &tm))
			return refs.first;
		return civil_seconds(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, a.hour, a.minute, a.second,
				     refs.zone);
	}
	case time_form::back:
		return refs.last - a.seconds;
	}
	return a.seconds;
}

std::string utc_iso_text(int64_t t)
{
	const time_t tt = static_cast<time_t>(t);
	struct tm tm {};
	if (!gmtime_r(&tt, &tm) || tm.tm_year < -1900 || tm.tm_year > 9999 - 1900)
		return std::to_string(t);
	return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
			   tm.tm_hour, tm.tm_min, tm.tm_sec);
}
