// What the interactive view shows, and where it comes from.
//
// A frame is the rows of one interval (or one bucket of the --every rule)
// as the interval model gives them, kept beyond the model's calls.  In a
// replay the frames are made on demand from an index of the samples of
// the window: the index is built once, as the inputs are first read, and
// holds a few dozen bytes per record; a frame decodes only the records
// its interval or bucket spans, through a source that reads those byte
// ranges of the inputs, so memory does not grow with the inputs' length.
// Inputs that cannot be read at an offset (a compressed file, a stream)
// are kept, as the decoder sees them, in an unlinked temporary file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/input_plan.h"
#include "tools/common/time_arg.h"
#include "tools/pym/model.h"

namespace pym {

struct frame_item {
	item_info item;
	std::vector<std::optional<double>> values;
	bool offline = false;
};

struct frame_section {
	uint32_t activity_id = 0;
	std::string name;
	std::vector<std::string> names; // value names, in the section's order
	std::vector<std::string> units; // their units, in the same order
	std::vector<frame_item> items;
};

struct frame {
	bool valid = false;
	int64_t start = 0, end = 0;
	double seconds = 0;
	std::string host;
	std::vector<frame_section> sections;
};

// The section of a frame with this activity id, or nullptr.
const frame_section *frame_find(const frame &f, uint32_t activity_id);
// The index of a value name in a section, or -1.
int value_index(const frame_section &s, const char *name);

// A report_sink that gathers rows into a frame; done(frame) is called
// for every interval (or bucket) complete.
report_sink frame_sink(std::function<void(frame &&)> done,
		       std::function<void(int64_t time)> restart = {});

struct replay_options {
	model_options model; // sections, processors, disk names
	window_args window;  // --since, --until
	time_window win;     // the window, when resolved is set
	bool resolved = false; // else resolved at the first sample
	time_refs refs;      // zone and the reference times
	std::function<void(const std::string &)> message; // a damaged input, a note
};

struct replay;

struct replay_deleter {
	void operator()(replay *r) const;
};
using replay_ptr = std::unique_ptr<replay, replay_deleter>;

// Reads the inputs once and builds the index.  status: EXIT_OK, or
// EXIT_DAMAGED when an input is damaged (what came before is indexed), or
// EXIT_TROUBLE when one cannot be opened.
replay_ptr replay_open(const std::vector<std::string> &inputs, const replay_options &opt, int &status);

// The intervals of the window.
size_t replay_intervals(const replay &r);
// The steps of a bucket width (0: one interval each).  A step is a run
// of consecutive intervals whose ends fall into one bucket.
size_t replay_steps(replay &r, uint32_t every);
// Step k's end time and start time (the first interval's start).
int64_t replay_step_end(replay &r, uint32_t every, size_t k);
int64_t replay_step_start(replay &r, uint32_t every, size_t k);
// The first step whose first interval starts at t or later (the steps'
// count when none does), as --since t would begin.
size_t replay_step_at(replay &r, uint32_t every, int64_t t);
// The step holding interval i.
size_t replay_step_of_interval(replay &r, uint32_t every, size_t i);
size_t replay_first_interval(replay &r, uint32_t every, size_t k);
// The frame of step k, computed by the model from the records it spans.
const frame &replay_frame(replay &r, uint32_t every, size_t k);
// The section of one activity in steps from to to (inclusive), one entry
// a step (nullptr: the step has no row of it), for a sparkline: the steps
// not made yet are made in one reading of their records, of that section
// alone.  The pointers hold until the next call.
std::vector<const frame_section *> replay_section_series(replay &r, uint32_t every, size_t from, size_t to,
							uint32_t activity_id);
// The times of the restarts among step k's intervals or just before them.
std::vector<int64_t> replay_restarts(replay &r, uint32_t every, size_t k);
// The resolved window and the reference times (for a jump to HH:MM).
time_refs replay_refs(const replay &r);
// An unlinked file in $TMPDIR (or /tmp), open for reading and writing;
// -1 with errno set when none can be made.
int unlinked_temp_file();
// Bytes the index holds (for the figures).
size_t replay_index_bytes(const replay &r);

} // namespace pym
