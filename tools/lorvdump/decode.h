// The document form of a whole input held in memory, for the programs
// and tests that want one value rather than a stream of events.
#pragma once

#include <nlohmann/json.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/decoder.h"

enum class decode_status {
	ok,           // decoded; "complete" tells whether it ended on a whole record
	not_lorv,     // not a system activity file of this format
	corrupt_head, // the first head is cut short or inconsistent
};

struct decode_result {
	decode_status status = decode_status::ok;
	std::string message;         // why, when not ok (also why a decoded input is not complete)
	nlohmann::ordered_json json; // {"file", "activities", "records", "complete"}, in file order
};

decode_result decode_activity_file(const unsigned char *data, size_t size);

// A record as the document form has it; shown as shown_entries() gives it
// (an empty vector shows nothing of a sample's items).
nlohmann::ordered_json record_json(const record_event &r, const std::vector<int> &shown);

// An input source over bytes in memory (which must outlive it), handing
// out at most step bytes a read.
input_source memory_input(const unsigned char *data, size_t size, std::string name, size_t step = SIZE_MAX);
