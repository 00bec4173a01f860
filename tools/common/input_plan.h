// The inputs of a reader (pym, lorvdump) and the time window they are read
// in: the operands (files, "-" for standard input, daily-file
// directories) expanded into the files to read, and --since and --until
// resolved against the first and the last record of the files.
//
// The references: the first record of the first file and the last record
// of the last file, a directory's newest file standing for the
// directory; standard input, pipes and devices are read once and stand
// for nothing.  A directory stands for its daily files that can hold
// records of the window, or today's file when no window is given.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/input.h"
#include "tools/common/time_arg.h"

// --since and --until as given.
struct window_args {
	std::optional<time_arg> since, until;
	bool any() const { return since || until; }
	bool needs_first() const
	{
		return (since && ::needs_first(*since)) || (until && ::needs_first(*until));
	}
	bool needs_last() const { return (since && ::needs_last(*since)) || (until && ::needs_last(*until)); }
};

// The window resolved: seconds since the Epoch, the ends included; the
// extremes where no end is given.
struct time_window {
	int64_t since = std::numeric_limits<int64_t>::min();
	int64_t until = std::numeric_limits<int64_t>::max();
};

time_window resolve_window(const window_args &w, const time_refs &refs);

// What differs from reader to reader.
struct input_plan_rules {
	const char *program = ""; // begins the messages
	zoneless zone = zoneless::local;
	int64_t now = 0; // the time of the last record, or of the first, where no file gives it
	// The time of the first (last false) or of the last record of a
	// file, of the records the reader counts; none when it has none or
	// cannot be read.
	std::function<std::optional<int64_t>(const std::string &path, bool last)> record_time;
	// The window is resolved before the inputs are read wherever the
	// references allow it; else only where it chooses a directory's
	// files (the reader resolves it at the first record it reads).
	bool resolve_early = true;
	// Counting back (-10m) from now when the last operand is read once
	// (standard input, a pipe); else from the last record of the last file
	// among the operands.
	bool back_from_now_after_stream = false;
};

struct input_plan {
	std::vector<std::string> paths; // to read in turn: files and "-"
	// By path: how it is opened.  Only what was a stream when the plan was
	// made (standard input, a named pipe) is read as one; the files, and
	// every daily file of a directory, are read only as regular files.
	std::vector<input_open> opens;
	bool any_dir = false;           // an operand is a directory
	time_refs refs;
	bool resolved = false; // win is final; else the reader resolves it at its first record
	time_window win;
};

// Expands the operands.  False, after a message on standard error, when
// a directory cannot be read or has no daily file in the window (the
// reader then ends with status 2).  A directory's entry that is no regular
// file is skipped with a message.
bool plan_inputs(const std::vector<std::string> &operands, const window_args &wa,
		 const input_plan_rules &rules, input_plan &plan);
