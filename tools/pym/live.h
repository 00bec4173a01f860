// Live mode: lorv runs as a child in child mode (-Z) and its standard
// output, the record stream, is reported interval by interval.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pym/feed.h"

namespace pym {

// Where lorv is looked for, in order: $LORV; ../libexec/vantrel/lorv from
// the directory of this program; lorv beside this program (a build tree);
// every directory of PATH.  Returns the first executable candidate, or
// "" with every path tried in `tried`.
std::string find_lorv(std::vector<std::string> &tried);

struct live_request {
	uint32_t interval = 1;
	int64_t count = -1;             // intervals to report; -1: until interrupted
	std::vector<uint32_t> sections; // activity ids the report needs
	std::string write_file;         // -w: lorv also writes it ("-": today's daily file)
};

// The arguments lorv is started with.
std::vector<std::string> lorv_arguments(const std::string &lorv, const live_request &req);

// Runs lorv and feeds its stream into the model until it ends or SIGINT
// arrives (then lorv, which receives it too or is sent it, ends after its
// current sample).  Returns EXIT_OK (also after SIGINT), EXIT_DAMAGED for
// a damaged stream, EXIT_TROUBLE when lorv is not found or fails.
int run_live(model &m, const live_request &req, const feed_hooks &hooks);

} // namespace pym
