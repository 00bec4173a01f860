#include "base/daily_name.h"

#include <cstdio>

namespace {

constexpr char PREFIX[] = "kx";
constexpr size_t PREFIX_LENGTH = sizeof PREFIX - 1;

// The number written by the digits of s[from, from + n); -1 when one of
// them is no digit.
int digits(std::string_view s, size_t from, size_t n)
{
	int v = 0;
	for (size_t i = from; i < from + n; ++i) {
		if (s[i] < '0' || s[i] > '9')
			return -1;
		v = v * 10 + (s[i] - '0');
	}
	return v;
}

bool leap(int y)
{
	return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m)
{
	static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	return mdays[m - 1] + (m == 2 && leap(y));
}

} // namespace

bool has_compressed_suffix(std::string_view name)
{
	constexpr std::string_view suffix = COMPRESSED_SUFFIX;
	return name.size() > suffix.size() && name.ends_with(suffix);
}

bool parse_daily_name(std::string_view name, daily_name &out)
{
	daily_name n;
	if (has_compressed_suffix(name)) {
		n.compressed = true;
		name.remove_suffix(sizeof COMPRESSED_SUFFIX - 1);
	}
	if (!name.starts_with(PREFIX))
		return false;
	const size_t at = PREFIX_LENGTH;
	if (name.size() == at + 2) {
		n.day = digits(name, at, 2);
		if (n.day < 1 || n.day > 31)
			return false;
	} else if (name.size() == at + 8) {
		n.dated = true;
		n.year = digits(name, at, 4);
		n.month = digits(name, at + 4, 2);
		n.day = digits(name, at + 6, 2);
		if (n.year < 1970 || n.month < 1 || n.month > 12 || n.day < 1 ||
		    n.day > days_in_month(n.year, n.month))
			return false;
	} else {
		return false;
	}
	out = n;
	return true;
}

int daily_file_path(char *out, size_t size, const char *dir, int year, int month, int day, bool dated)
{
	if (dated)
		return std::snprintf(out, size, "%s/%s%04d%02d%02d", dir, PREFIX, year, month, day);
	return std::snprintf(out, size, "%s/%s%02d", dir, PREFIX, day);
}
