// The metrics that the exports (OpenMetrics text and remote write) make of
// the records, read from the export columns of the field lists (a field's
// family, unit, conversion and help; a key's label) and from the items'
// naming in the activities' descriptions; a family's type is its fields'
// role.
//
// The names follow the Prometheus conventions, and node_exporter's names
// where it exports the same quantity: snake_case, base units in the value
// and in the name (seconds, bytes, hertz, amperes, ratios), _total only on
// counters, and a label where the same quantity is broken down (the mode
// of CPU time, the method of NFS calls, the window of a pressure average).
// Aggregates that the per-item series add up to are left out (the
// all-processor items, the sum line of the interrupts); a 32-bit value
// that stands at 4294967295 is left out, since it saturated and would
// look like a counter that stopped.
//
// Every series carries the label host (the node name of the file's head);
// the remote-write renderer adds its external labels after these.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/decoder.h"

enum class metric_type : uint8_t { counter, gauge, info };

struct metric_family {
	const char *name; // without the _total of counters' samples, the _info of info metrics
	metric_type type;
	const char *unit; // the OpenMetrics unit, "" when none; the name ends with _<unit>
	const char *help;
};

struct metric_label {
	std::string_view name;
	std::string_view value;
};

// One sample: the name of its series (the family's name, with _total on
// counters and _info on info metrics), the labels in a fixed order (host
// first), and the value in the family's unit.
struct metric_sample {
	const metric_family *family;
	std::string_view name;
	std::span<const metric_label> labels;
	double value;
};

// The identity of a sample's series, its name and labels in order, into
// key (reused, so that a stream allocates only while keys grow).
void metric_series_key(const metric_sample &m, std::string &key);

struct metric_mapper_state;

// What the mapping keeps per input: the facts of the current head (host,
// tick rate, whether device numbers name devices of this machine) and the
// lookups it made.
struct metric_mapper {
	metric_mapper();
	~metric_mapper();
	metric_mapper(const metric_mapper &) = delete;
	metric_mapper &operator=(const metric_mapper &) = delete;
	std::unique_ptr<metric_mapper_state> s;
};

// Takes the facts of a head for the records that follow it.
void metric_head(metric_mapper &m, const head_event &h);

using metric_sink = void (*)(void *ctx, const metric_sample &s);

// Calls sink for every sample of a sample record (none for other
// records), the host's info metric first.  shown: which entry's items
// stand at each position of the head's list, -1 for one left out (see
// shown_entries); empty for all.
void metric_record(metric_mapper &m, const record_event &r, const std::vector<int> &shown, metric_sink sink,
		   void *ctx);

// The families in the order the exposition lists them.
std::span<const metric_family *const> metric_families();
