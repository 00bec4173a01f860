// The daily files of a directory (named as base/daily_name.h says).
//
// A daily file is dated by its head (the creation time of its header),
// not by its name: kxDD is reused from month to month.  A file holds the
// records from its creation to the creation of the next file, and at most
// to the first hour of the next day (a file is changed at midnight), which
// is what decides whether it can hold records of a time window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct daily_file {
	std::string path;
	int64_t created = 0; // creation_time of the head
};

// The daily files of dir whose head can be read, oldest first.  False,
// with errno set, when the directory cannot be read.  Only regular files
// are read (a FIFO of that name would block the reader); the paths of the
// others go to skipped, when given.
bool list_daily_files(const std::string &dir, std::vector<daily_file> &out,
		      std::vector<std::string> *skipped = nullptr);

// The files (of a list sorted by creation) that can hold records between
// since and until.
std::vector<daily_file> daily_files_in_window(const std::vector<daily_file> &files, int64_t since,
					      int64_t until);

// The file created on the local day of `now`; none when there is none.
std::vector<daily_file> todays_daily_file(const std::vector<daily_file> &files, int64_t now);
