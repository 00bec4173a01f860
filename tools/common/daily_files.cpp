#include "tools/common/daily_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>

#include "base/daily_name.h"
#include "datafile/format.h"
#include "tools/common/input.h"

namespace {

// The creation time of the head at the start of the file, plain or
// compressed.  False with errno NOT_REGULAR_FILE for what is no regular
// file.
bool head_created(const std::string &path, int64_t &created)
{
	input_source src;
	errno = 0;
	if (!open_input(path, src, input_open::regular_only))
		return false;
	errno = 0;
	unsigned char buf[sizeof(file_preamble) + sizeof(data_file_header)];
	size_t got = 0;
	while (got < sizeof buf) {
		ssize_t n = input_read(src, buf + got, sizeof buf - got);
		if (n <= 0)
			break;
		got += static_cast<size_t>(n);
	}
	close_input(src);
	if (got < sizeof buf)
		return false;
	file_preamble p;
	std::memcpy(&p, buf, sizeof p);
	if (p.signature != FILE_SIGNATURE || p.format_number != FORMAT_NUMBER)
		return false;
	data_file_header h;
	std::memcpy(&h, buf + sizeof p, sizeof h);
	created = h.creation_time;
	return true;
}

// A daily file ends with the first sample after midnight.
constexpr int64_t DAY_CHANGE_SLACK = 3600;

int64_t next_local_midnight(int64_t t)
{
	time_t tt = static_cast<time_t>(t);
	struct tm tm {};
	localtime_r(&tt, &tm);
	tm.tm_hour = 0;
	tm.tm_min = 0;
	tm.tm_sec = 0;
	// mktime normalises an overflowing day (32 January becomes 1 February), and tm_isdst = -1
	// makes it work out daylight saving itself, so a day of 23 or 25 hours still ends at midnight.
	tm.tm_mday += 1;
	tm.tm_isdst = -1;
	return static_cast<int64_t>(mktime(&tm));
}

int64_t local_day(int64_t t)
{
	time_t tt = static_cast<time_t>(t);
	struct tm tm {};
	localtime_r(&tt, &tm);
	// tm_yday is at most 365, so a factor of 400 keeps years apart: day 59 of 2024 gives 809659.
	// The value serves only for equality, as the numbers jump between years.
	return (static_cast<int64_t>(tm.tm_year) + 1900) * 400 + tm.tm_yday;
}

} // namespace

bool list_daily_files(const std::string &dir, std::vector<daily_file> &out, std::vector<std::string> *skipped)
{
	out.clear();
	DIR *d = opendir(dir.c_str());
	if (!d)
		return false;
	errno = 0;
	while (dirent *de = readdir(d)) {
		std::string name = de->d_name;
		daily_name parsed;
		if (!parse_daily_name(name, parsed))
			continue;
		daily_file f;
		f.path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
		// Only regular files: opening a FIFO of that name would wait for
		// a writer that may never come.
		struct stat st;
		const bool there = stat(f.path.c_str(), &st) == 0;
		if (there && S_ISREG(st.st_mode) && head_created(f.path, f.created))
			out.push_back(std::move(f));
		else if (((there && !S_ISREG(st.st_mode)) || errno == NOT_REGULAR_FILE) && skipped)
			skipped->push_back(f.path);
		errno = 0;
	}
	closedir(d);
	std::sort(out.begin(), out.end(), [](const daily_file &a, const daily_file &b) {
		return a.created != b.created ? a.created < b.created : a.path < b.path;
	});
	// A day both plain and compressed (the compression stopped between
	// its rename and the removal of the plain file): the plain one.
	std::vector<std::string> paths;
	for (const daily_file &f : out)
		paths.push_back(f.path);
	std::vector<daily_file> kept;
	for (daily_file &f : out) {
		bool twin = has_compressed_suffix(f.path) &&
			    std::find(paths.begin(), paths.end(),
				      f.path.substr(0, f.path.size() - (sizeof COMPRESSED_SUFFIX - 1))) != paths.end();
		if (!twin)
			kept.push_back(std::move(f));
	}
	out = std::move(kept);
	return true;
}

std::vector<daily_file> daily_files_in_window(const std::vector<daily_file> &files, int64_t since,
					      int64_t until)
{
	std::vector<daily_file> in;
	for (size_t i = 0; i < files.size(); ++i) {
		int64_t from = files[i].created;
		int64_t to = next_local_midnight(from) + DAY_CHANGE_SLACK;
		if (i + 1 < files.size())
			to = std::min(to, files[i + 1].created);
		// Both ends are inclusive: a file whose span ends exactly at since is still returned.
		if (from <= until && to >= since)
			in.push_back(files[i]);
	}
	return in;
}

std::vector<daily_file> todays_daily_file(const std::vector<daily_file> &files, int64_t now)
{
	std::vector<daily_file> in;
	int64_t today = local_day(now);
	for (const daily_file &f : files)
		if (local_day(f.created) == today)
			in.push_back(f);
	return in;
}
