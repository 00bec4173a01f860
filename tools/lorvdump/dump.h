// What lorvdump's parts share: the output, the selection of records and
// activities, and the table of renderers.
//
// main() feeds the decoder's events through the selection to one renderer.
// A renderer is three functions over its own state: a head (the first
// head of the input, and each later one), a record that the selection
// kept, and the end of the input.  Each output form lives in its own file
// and reads values through the field descriptions of the records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/decoder.h"
#include "tools/common/time_arg.h"

// Standard output, buffered; a failed write ends the program with a
// message and status 2 (see output.cpp).
struct output {
	std::string buf;
	bool streaming = false;         // flush after every record (input from a pipe)
	std::string *capture = nullptr; // when set, output goes here (tests)
};
void out_put(output &o, std::string_view s);
void out_record_done(output &o); // a record is whole in the buffer
void out_flush(output &o);

// The records and activities asked for (-a, --since, --until).
struct selection {
	std::vector<std::string> activities; // names ("A_CPU"); empty: all
	std::optional<time_arg> since, until;
	time_refs refs{zoneless::local, 0, 0};
	// Resolved when the first record is read.
	bool resolved = false;
	std::optional<int64_t> since_at, until_at;
};

// Whether a record is inside the time range (resolving the range against
// this first record when it is the first).
bool time_selected(selection &sel, const record_event &r);
// Whether an activity of the list is selected.
bool activity_selected(const selection &sel, const head_entry &e);

// The name of an entry: its activity's, or "unknown_<id>".
std::string entry_name(const head_entry &e);

// Per head: which entry's items stand at each position of the list.  A
// name that the list holds twice is shown once, at its first place, with
// the items of its last entry (the document form keys activities by name);
// -1 marks a position that is not shown.
std::vector<int> shown_entries(const head_event &h, const selection &sel);

struct dump;

struct renderer {
	void (*head)(dump &d, const head_event &h, bool first);
	void (*record)(dump &d, const record_event &r);
	// complete: the input was read to its end; headless: no head was read.
	void (*finish)(dump &d, bool complete, bool headless);
};

struct dump {
	output out;
	selection sel;
	std::string notes; // one line each, printed on standard error at the end
	const renderer *render = nullptr;
	std::shared_ptr<void> state;      // the renderer's own
	const head_event *head = nullptr; // the head framing the records
	std::vector<int> shown;           // shown_entries of that head
	// Several inputs (or a directory's files) are read one after the
	// other: the heads say which input they are in (the path of the one
	// being read).
	bool several_inputs = false;
	std::string input;
};

extern const renderer text_renderer;
extern const renderer json_renderer;
extern const renderer jsonl_renderer;
extern const renderer csv_renderer;
extern const renderer openmetrics_renderer;
// The same families in the classic Prometheus text format (version 0.0.4).
extern const renderer prometheus_text_renderer;

// The state of the renderer, made on first use.
template <typename T>
T &state_of(dump &d)
{
	if (!d.state)
		d.state = std::make_shared<T>();
	return *static_cast<T *>(d.state.get());
}

// Exit statuses, the same in every mode.
inline constexpr int EXIT_READ_TO_END = 0;
inline constexpr int EXIT_DAMAGED = 1;
inline constexpr int EXIT_USAGE = 2;

// Decodes the input through the selection into d's renderer, prints the
// input's fault and the renderer's notes on standard error (each line
// after "lorvdump: NAME: "), and returns the exit status.
int dump_input(dump &d, input_source &src);

// Opens the inputs (paths, "-" standard input) in turn, each as opens
// says (by default as any input), and decodes them as dump_input does
// one; an input that cannot be opened is told and skipped.  The heads
// name their input when there are several, or when name_inputs (the files
// of a directory).  Returns the worst status.
int dump_inputs(dump &d, const std::vector<std::string> &paths, bool name_inputs = false,
		const std::vector<input_open> &opens = {});

// The time stamp of the last record of the input (0 when it has none).
int64_t last_record_time(input_source &src);
// The time stamp of the first record of the input; false when it has none.
bool first_record_time(input_source &src, int64_t &first);

// Resolves the time range of the selection against sel.refs (done at the
// first record read unless it was done before).
void resolve_selection(selection &sel);
