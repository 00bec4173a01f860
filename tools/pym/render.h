// The renderers of the reporter: readable text, JSON Lines and CSV.  Each
// is a report_sink over the interval model plus what it does at the end;
// none of them computes a value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// -o: the columns asked for.  A plain name chooses that column in every
// section that has it, "SECTION:NAME" in that section only; "all" (or
// "SECTION:all") every column.  The sections no name reaches keep their
// default columns in the text report and every column elsewhere.
struct column_choice {
	bool all = false;
	std::vector<std::string> plain;
	std::vector<std::pair<uint32_t, std::string>> qualified; // activity id, name or "all"
	bool empty() const { return !all && plain.empty() && qualified.empty(); }
};
// Parses the text of -o; false and a message naming the unknown section
// or column in bad.
bool parse_columns(std::string_view text, column_choice &c, std::string &bad);
// The value indexes a section shows: -o's, else the text report's default
// columns when text_defaults, else every one.
std::vector<size_t> chosen_values(const column_choice &c, const section_info &s, bool text_defaults);
// Whether -o chooses columns of this section itself.
bool columns_named(const column_choice &c, const section_info &s);
// A sink that gives inner each section's chosen columns only: -o's, else
// the text report's default columns when text_defaults, else every one.
// Returns inner itself when nothing is left out.
report_sink choose_columns(const report_sink &inner, const column_choice &c, bool text_defaults,
			   std::shared_ptr<void> &state);
// The characters the text report's lines take before the first value column.
inline constexpr size_t TEXT_LEAD = 20;
// The width the default columns of the text report fit in.
inline constexpr size_t TEXT_WIDTH = 100;

enum class colour_mode : uint8_t { never, always };

struct render_options {
	out_format format = out_format::text;
	bool utc = false;     // text times in UTC (JSON and CSV always are)
	bool summary = false; // averages, minima and maxima only
	bool human = false;   // text: sizes and rates with binary prefixes
	colour_mode colour = colour_mode::never; // text: values past their thresholds
	// Text: the header repeated after this many lines of a table; 0 never.
	uint32_t header_every = 0;
	// Text: the pressure sections in one table (their columns are the
	// default ones).
	bool merge_psi = true;
	// The sections of the report, in order (text: one table each).
	std::vector<uint32_t> sections;
	// Text: the columns of -o (the text renderer chooses them itself).
	column_choice columns;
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
