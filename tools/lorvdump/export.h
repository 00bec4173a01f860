// Selection of activities and time ranges, and the export of a decoded
// file as CSV tables or as an OpenMetrics text exposition.
//
// Both exporters work on the JSON form made by decode_activity_file() and
// take everything else from the field lists: the role of a field (counter,
// gauge, key), its unit, and which fields name the item.  Where a record
// has no key field, the item is named by its position through a small
// table of per-processor activities (item 0 all processors, item n
// processor n - 1) or, for other counted activities, by its index.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct export_filter {
	std::vector<std::string> activities; // names ("A_CPU"); empty: all
	std::optional<int64_t> since;        // first time stamp kept
	std::optional<int64_t> until;        // last time stamp kept
};

// Drops the records outside the time range (heads of a stream are kept)
// and, from every sample, the data of the activities not selected.
void apply_filter(nlohmann::ordered_json &j, const export_filter &f);

// A time given on the command line: seconds since the Epoch, or ISO 8601
// (2026-12-22, 2026-12-22T10:00, 2026-12-22T10:00:00Z, with an offset such
// as +01:00 or +0100; no zone means UTC).
std::optional<int64_t> parse_time(std::string_view s);

// The activity name that an argument of -a stands for ("cpu" and "A_CPU"
// both give "A_CPU"); none when the table has no such activity.
std::optional<std::string> activity_name(std::string_view s);

// RFC 4180 tables, lines ended by CR LF.  Each activity is one block: a
// header row and then one row per item (and sub-item) per record, every
// row beginning with the activity's name.  Notes (activities left out)
// are appended to notes.
std::string render_csv(const nlohmann::ordered_json &j, std::string &notes);

// The OpenMetrics text exposition of the samples, ending with "# EOF".
std::string render_openmetrics(const nlohmann::ordered_json &j, std::string &notes);

// Helpers, exposed for the tests.
std::string csv_field(std::string_view s);
std::string label_value(std::string_view s);
std::string iso_time(int64_t t);
