// A remote-write request being filled, and its wire form.
//
// Samples are added to series; a series is named by a key the caller
// builds from its label set (any text that tells series apart), so a
// series met again in the same request gets its next sample without its
// labels being built again.  rw_encode() turns the request into the body
// of one HTTP POST: the protobuf WriteRequest of remote write 1.0,
// compressed in snappy's block format (not its framed format).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct rw_label_view {
	std::string_view name;
	std::string_view value;
};

struct rw_batch_state;

struct rw_batch {
	rw_batch();
	~rw_batch();
	rw_batch(const rw_batch &) = delete;
	rw_batch &operator=(const rw_batch &) = delete;
	std::unique_ptr<rw_batch_state> s;
};

// The series named key, made from labels when the request has none of
// that key yet.  Labels are sorted by name here; one of them is __name__;
// labels with empty values are left out (an empty value is no label);
// where a name repeats, the last one given wins.
size_t rw_series(rw_batch &b, std::string_view key, std::span<const rw_label_view> labels);

// Appends a sample (milliseconds since the Epoch) to a series of the
// request.  Samples of one series must come in increasing time order.
void rw_sample(rw_batch &b, size_t series, double value, int64_t ms);

// The kinds of family that metadata names.
enum class rw_family_type : uint8_t { counter, gauge, info };

// Adds the metadata of a family (type, help, unit; unit "" for none) to
// the request.
void rw_metadata(rw_batch &b, std::string_view family, rw_family_type type, std::string_view help,
		 std::string_view unit);

// Samples in the request.
size_t rw_sample_count(const rw_batch &b);

// The compressed request in body; the batch is empty afterwards.
void rw_encode(rw_batch &b, std::string &body);

// A family's metadata as a receiver sees it.
struct rw_decoded_metadata {
	std::string family;
	int type = 0; // the protocol's number: 1 counter, 2 gauge, 6 info
	std::string help, unit;
};

// A series as a receiver sees it, for the tests' endpoints.
struct rw_decoded_series {
	std::vector<std::pair<std::string, std::string>> labels;
	std::vector<std::pair<int64_t, double>> samples; // (ms, value)
};

// Decompresses and parses a request body; false when it is not one.
bool rw_decode(std::string_view body, std::vector<rw_decoded_series> &out,
	       std::vector<rw_decoded_metadata> *metadata = nullptr);
