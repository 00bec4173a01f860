// The interval model of the reporter: what a pair of consecutive records
// of one series means, in rates, percentages and gauges.
//
// Input is the stream of typed records a decoder yields (a head, then
// samples, restarts and further heads), handed over as views of the
// decoder's bytes.  Output is a series of calls on a report_sink: one row
// per interval (or per --every bucket), section and item, and at the end
// one average row per section and item with the minimum and the maximum
// of its interval values.  The renderers (text, JSON Lines, CSV, HTML) only
// print rows; every number is computed here, once, from the field roles of
// the record layouts and the definitions in sections.cpp.
//
// Rules that hold for every value:
//   - An interval joins two consecutive samples of one series; its length
//     is the uptime difference, never the time stamps.  A restart record, a
//     new head (except the one a stream repeats after REC_LAST_SAMPLE) or
//     an uptime that goes back ends the series.
//   - Items are matched between the two records by what names them, never
//     by position (processors excepted, whose position is their name).  An
//     item found in only one of the two records has no values.
//   - A 32-bit counter that went down wrapped once; one that reads
//     4294967295 in either record is saturated and gives no value; a 64-bit
//     counter that went down was reset and gives no value.
//   - "No value" is std::nullopt.  No value is ever negative, NaN or
//     infinite, except gauges that are signed by nature (temperatures).
//
// Use (tools/pym/feed.h reads a file or stream into a model):
//
//	pym::model_options o;
//	std::string bad;
//	pym::resolve_sections("cpu,disk", o.sections, bad);
//	pym::report_sink sink;
//	sink.row = [](const pym::interval_row &r) { ... r.section->values[i].name, r.values[i] ... };
//	sink.average = [](const pym::average_row &r) { ... };
//	pym::model_ptr m = pym::model_create(o, sink);
//	input_source src;
//	open_input(path, src);
//	int status = pym::feed_input(*m, src, {}); // EXIT_OK or EXIT_DAMAGED
//	close_input(src);
//	pym::model_finish(*m);                      // the averages
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/format.h"

namespace pym {

// ---------------------------------------------------------------------
// Input: views of one decoded record, valid for the duration of the call.

struct head_view {
	std::string_view host; // nodename of the writing host
	std::string_view sysname;
	std::string_view release;
	std::string_view machine;
	uint32_t cpu_items = 0; // processors plus one
	int64_t creation_time = 0;
	std::span<const activity_entry> entries; // the activity list
	std::string_view source;   // file name, "-" for standard input
	uint32_t ticks_per_second = 0; // the recording kernel's clock tick rate
};

// One activity of a sample: `items` items of entry->items2 sub-items of
// entry->item_size bytes each, at data.
struct activity_view {
	const activity_entry *entry = nullptr;
	const unsigned char *data = nullptr;
	uint32_t items = 0;
};

struct sample_view {
	uint64_t uptime_cs = 0;
	int64_t timestamp = 0;
	uint8_t record_type = REC_SAMPLE;
	std::span<const activity_view> activities; // in the order of the head
};

// ---------------------------------------------------------------------
// Sections.

// How a value is combined over several intervals (averages, buckets).
enum class combine : uint8_t {
	sums, // recomputed from the summed deltas, as if one interval (rates, ratios)
	mean, // the mean of the interval values (gauges)
};

struct value_info {
	std::string name;
	combine how = combine::sums;
	std::string unit; // "%", "kB/s", "/s", "ms", "kB"; "" for a count or ratio
};

// One part of an item's name: {"cpu": "all"}, {"interface": "eth0"}.
struct key_part {
	std::string name;
	std::string text;    // the value as text
	bool number = false; // the value is a number (JSON without quotes)
};

struct item_info {
	std::vector<key_part> parts;
	std::string label; // short text form: "all", "0", "eth0", "sda (8:0)"
};

struct section_info {
	std::string name; // "cpu", "net_dev", ...
	uint32_t activity_id = 0;
	std::vector<value_info> values;     // column order
	std::vector<std::string> key_names; // names of the item's key parts
	bool single_item = false;           // one item per record (no item column)
};

// The names a user may give to -a: every section, "all", and the short
// forms mem, load, net and psi.
std::vector<std::string> section_names();
// The sections a list names (comma separated), in table order and without
// repetition; false and the offending name in bad when one is unknown.
bool resolve_sections(std::string_view list, std::vector<uint32_t> &ids, std::string &bad);
// The default list: cpu,mem,load,io,net,psi.
inline constexpr char DEFAULT_SECTIONS[] = "cpu,mem,load,io,net,psi";
// The section of an activity id, for names and values ("cpu" for A_CPU).
std::string section_name(uint32_t activity_id);
// The activity name of a section ("A_CPU"), as lorv -S takes it.
std::string activity_name_of(uint32_t activity_id);

// ---------------------------------------------------------------------
// Output.

// A series begins: the head of a file or stream.
struct series_info {
	std::string host, sysname, release, machine, source;
	uint32_t cpus = 0;      // processors (cpu_items - 1)
	int64_t first_time = 0; // time stamp of its first sample (0 when none yet)
	uint32_t ticks_per_second = 0;
};

using value_list = std::span<const std::optional<double>>;

struct interval_row {
	const section_info *section;
	const item_info *item;
	int64_t start, end; // time stamps (bucket bounds with --every)
	double seconds;     // by uptime (summed over a bucket)
	const std::string *host;
	value_list values; // in section->values order
	bool offline;      // a processor with no time in the interval
};

struct average_row {
	const section_info *section;
	const item_info *item;
	int64_t start, end; // first interval's start, last interval's end
	double seconds;     // summed over the intervals
	uint32_t intervals;
	const std::string *host;
	value_list values, min, max;
	// By value: the end time stamp of the interval of its minimum and of
	// its maximum (the first that had it); 0 for a value that had none.
	// Given with --summary (rows off) only, empty otherwise.
	std::span<const int64_t> min_at, max_at;
	bool offline;
};

// What the model calls; any member may be empty.
struct report_sink {
	std::function<void(const series_info &)> series;
	std::function<void(const interval_row &)> row;
	// All rows of one interval (or bucket) ending at end have been given.
	std::function<void(int64_t end)> interval_done;
	// A series ended at a restart, a new head or an uptime that went back.
	std::function<void(int64_t time, const std::string &host)> restart;
	std::function<void(const average_row &)> average;
	// Items of a section's interval (or of its averages, end 0) left out by --top or the busiest-10 rule.
	std::function<void(const section_info &, int64_t end, size_t hidden)> hidden;
	// Something the user should know, not an error.
	std::function<void(const std::string &)> note;
	// At the end: a section that no head of the input recorded.
	std::function<void(const section_info &)> missing;
};

// Names of the disks of a series: (major, minor) -> name.
using disk_namer = std::function<std::string(uint32_t major, uint32_t minor)>;

struct model_options {
	std::vector<uint32_t> sections; // activity ids, in output order
	bool all_cpus = false;          // --cpus all
	std::vector<uint32_t> cpus;     // processors shown besides "all"
	int64_t since = std::numeric_limits<int64_t>::min();
	int64_t until = std::numeric_limits<int64_t>::max();
	uint32_t every = 0; // --every N; 0: every interval
	bool rows = true;   // false: averages only (--summary)
	// Steady records may be held back, up to a few dozen, and their rows
	// given together (the same rows, faster); model_flush gives them at
	// once.  For files read from start to end, not for a live stream.
	bool batch = false;
	// Chooses the namer of a series' disks from its host name.
	std::function<disk_namer(const std::string &host)> disk_names;
};

struct model;

struct model_deleter {
	void operator()(model *m) const;
};
using model_ptr = std::unique_ptr<model, model_deleter>;

model_ptr model_create(const model_options &opt, const report_sink &sink);
// A head: the start of a series (or, right after REC_LAST_SAMPLE of a
// stream, its continuation).
void model_head(model &m, const head_view &h);
void model_sample(model &m, const sample_view &s);
// A REC_RESTART record.
void model_restart(model &m, int64_t timestamp);
// Sets the window once its times are known (a stream: at its first sample).
void model_set_window(model &m, int64_t since, int64_t until);
// Gives the rows of the records held back (model_options::batch).
void model_flush(model &m);
// Whether the input now read is a stream (a pipe, a terminal): its
// records are then computed one by one as they come, none held back.
void model_set_stream(model &m, bool stream);
// Ends the input: the last bucket and the averages.
void model_finish(model &m);
// The end of the --every bucket an interval ending at end belongs to:
// (k-1)N < end <= kN belongs to kN.
int64_t bucket_end_of(int64_t end, uint32_t every);
// The sections the model reports, for renderers that print headers.
const section_info *model_section(const model &m, uint32_t activity_id);

} // namespace pym
