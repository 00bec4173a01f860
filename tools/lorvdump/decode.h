// Decoding of a system activity file or stream into JSON.
//
// Every block is read through the field lists of the on-disk structs and
// of the activity records; the decoder keeps no offsets of its own.  Every
// count and size is checked against the bytes present before it is used,
// so any input, however damaged, is decoded as far as it is whole.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

enum class decode_status {
	ok,           // decoded; "complete" tells whether it ended on a whole record
	not_lorv,     // not a system activity file of this format
	corrupt_head, // the first head is cut short or inconsistent
};

struct decode_result {
	decode_status status = decode_status::ok;
	std::string message;  // why, when not ok (also notes on damaged records)
	nlohmann::ordered_json json; // {"file", "activities", "records", "complete"}, in file order
};

decode_result decode_activity_file(const unsigned char *data, size_t size);

// The readable text form of a decoded file.
std::string render_text(const nlohmann::ordered_json &j);
