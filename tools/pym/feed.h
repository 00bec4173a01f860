// Reading inputs into the interval model through the streaming decoder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tools/common/input.h"
#include "tools/pym/model.h"

namespace pym {

// Exit statuses of the reporter.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_DAMAGED = 1; // a damaged or foreign input (what came before is reported)
inline constexpr int EXIT_TROUBLE = 2; // usage, an input or directory that cannot be read, lorv not found

struct feed_hooks {
	// Before the first sample of the input reaches the model.
	std::function<void(int64_t timestamp)> first_sample;
	// After every record: false stops reading (output failed, interrupted).
	std::function<bool()> go_on;
	// Whether the model may hold records back (model_options::batch): by
	// default for a regular file; a pipe or a terminal is reported record
	// by record, as it arrives.
	std::optional<bool> batched;
};

// Reads src to its end (or until go_on says stop) into the model.  A
// damaged or foreign input gets a message naming it and the byte offset.
// Returns EXIT_OK or EXIT_DAMAGED.
int feed_input(model &m, input_source &src, const feed_hooks &hooks);

// The time stamps of the first and the last sample of a file; false when
// it has none (or cannot be read).
bool sample_span(const std::string &path, int64_t &first, int64_t &last);

} // namespace pym
