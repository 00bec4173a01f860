// The renderers of the reporter: readable text, JSON Lines and CSV.  Each
// is a report_sink over the interval model plus what it does at the end;
// none of them computes a value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/pym/model.h"

namespace pym {

enum class out_format : uint8_t { text, json, csv };

// Standard output, written in large pieces, or after every interval when
// the input is a stream or a live run.
struct output {
	std::string buf;
	bool flush_each = false;
	bool failed = false; // a write failed (a closed pipe): stop reading
};
void out_flush(output &o);
// Flushes when the output is a stream or the buffer is large.
void out_interval_done(output &o);
// Flushes when the buffer is large: after a line, so that an interval of
// many items is not held whole.
void out_line_done(output &o);

struct render_options {
	out_format format = out_format::text;
	bool utc = false;     // text times in UTC (JSON and CSV always are)
	bool summary = false; // averages, minima and maxima only
	// --compare --changed: the smallest change shown, in percent of A (half
	// as many points for percentages); 0 shows every row.  Unset: text
	// shows changes of 10 % or 5 points, JSON and CSV every row.
	std::optional<double> changed;
	// --compare --zero: items whose values are all zero (or none) in A
	// and B are listed as well.
	bool zero = false;
};

struct renderer {
	report_sink sink;
	std::function<void()> finish; // after model_finish
	std::shared_ptr<void> state;
};

renderer make_text_renderer(const render_options &ro, output &out);
renderer make_json_renderer(const render_options &ro, output &out);
// The table of a report of one section (several: make_csv_dir_renderer).
renderer make_csv_renderer(const render_options &ro, output &out);

// --csv DIR: the table of each section with rows in its own file,
// DIR/SECTION.csv (dir_fd: the directory, open), replaced when it exists;
// failed is set, after a message, when one cannot be written.  Files are
// written after every interval when out.flush_each is set.
renderer make_csv_dir_renderer(const render_options &ro, const output &out, int dir_fd, const std::string &dir,
			       bool &failed);
// --csv-long: one table of every interval's values, one per line:
// time,section,item,column,value,unit.
renderer make_csv_long_renderer(output &out);

// An average row kept beyond the call that gave it (for --compare).
struct kept_average {
	std::string section;
	std::vector<std::string> names; // value names
	item_info item;
	std::string host;
	int64_t start = 0, end = 0;
	double seconds = 0;
	std::vector<std::optional<double>> values;
};
kept_average keep(const average_row &r);

// The averages of two windows side by side: A, B, the difference B - A
// and the ratio B/A.  The text lists what changed, largest change first.
void render_compare(const render_options &ro, output &out, const std::string &label_a,
		    const std::string &label_b, const std::vector<kept_average> &a,
		    const std::vector<kept_average> &b);

} // namespace pym
