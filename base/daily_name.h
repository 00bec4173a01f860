// The names of the daily files, written once for every program that makes
// or looks for them: lorv names the day's file, the readers list a
// directory's days, lorv-compress finds the finished ones and expires the
// old, and lorv removes an earlier month's compressed copy of a reused
// name.
//
// A daily file is "kx" and the day of the month (kxDD, reused from month
// to month) or "kx" and the whole date (kxYYYYMMDD, lorv -D), each either
// as lorv wrote it or compressed (NAME.zst).
#pragma once

#include <cstddef>
#include <string_view>

// Where the daily files are kept unless a directory is given.
inline constexpr char DAILY_DIR[] = "/var/log/kx";

inline constexpr char COMPRESSED_SUFFIX[] = ".zst";

struct daily_name {
	bool dated = false;      // kxYYYYMMDD, not kxDD
	bool compressed = false; // NAME.zst
	int year = 0;            // 0 in a kxDD name
	int month = 0;           // 1 to 12; 0 in a kxDD name
	int day = 0;             // 1 to 31
};

// Whether name (no directory) is a daily file name: kx and two digits of
// a day 01 to 31, or kx and eight of a date that exists (1970 onwards),
// then nothing or .zst.  Fills out when it is.
bool parse_daily_name(std::string_view name, daily_name &out);

// Whether a name ends in the suffix of a compressed file (and has more).
bool has_compressed_suffix(std::string_view name);

// snprintf of dir/kxDD, or with dated dir/kxYYYYMMDD, into out (of size
// bytes); its return value: the length of the whole path, negative on an
// error.  month is 1 to 12.
int daily_file_path(char *out, size_t size, const char *dir, int year, int month, int day, bool dated);
