// pym -i: the full-screen view, live (lorv as a child, as live mode runs
// it) or over recorded files, drawn with ncurses from the frames of
// tools/pym/interactive_data.h, so that every figure on the screen is the
// one the text report prints for the same interval.
#pragma once

#include <string>
#include <vector>

#include "tools/pym/interactive_data.h"
#include "tools/pym/live.h"

namespace pym {

struct interactive_request {
	bool live = false;
	live_request live_req;           // live
	std::vector<std::string> inputs; // replay: files and "-"
	replay_options replay;           // replay; also the model's options in live mode
	bool at_end = false;             // replay: open at the newest interval
	bool utc = false;
};

// The sections the view shows, in the order of its panes.
std::vector<uint32_t> interactive_sections();

// Runs the view until q, SIGINT or SIGTERM (or the end of lorv's stream).
// Returns EXIT_OK, EXIT_DAMAGED for a damaged input, or EXIT_TROUBLE for
// no terminal, TERM=dumb, an input that cannot be read or lorv failing.
int run_interactive(const interactive_request &req);

} // namespace pym
