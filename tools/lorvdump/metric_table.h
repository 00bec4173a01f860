// The metric table: for every activity, the series its fields become in
// the OpenMetrics export and in remote write (name, type, unit,
// conversion, labels).  Only metric_map.cpp and metric_table.cpp use it.
#pragma once

#include <cstdint>
#include <span>

#include "metric_map.h"

namespace metric_table {

// How a recorded value becomes a value in the family's unit.
enum class conv : uint8_t {
	none,
	ticks,         // clock ticks: divided by the head's tick rate, seconds
	kib,           // kilobytes (1024 bytes): bytes
	sectors,       // 512-byte sectors: bytes
	ms,            // milliseconds: seconds
	us,            // microseconds: seconds
	cs,            // hundredths of a second: seconds
	hundredths,    // hundredths: units (load averages)
	hundredth_pct, // hundredths of a percent: a ratio
	centimhz,      // hundredths of MHz: hertz
	mbps,          // Mbit/s: bytes per second, left out when 0 (the kernel did not say)
	milli,         // thousandths (mA): units (amperes)
	duplex,        // 0, 1, 2: the label duplex="unknown", "half", "full" of an info metric
};

struct field_map {
	const char *field; // the field's documented name in its layout
	metric_family family;
	conv c;
	const char *label = nullptr; // a label of this field's series ("mode")
	const char *value = nullptr; // and its value ("user")
};

// How a key field names an item.
enum class key_format : uint8_t {
	text,    // as recorded
	decimal, // the number
	hex4,    // four hexadecimal digits (USB ids, as lsusb shows them)
	khz_hz,  // a frequency in kHz, as hertz
	disk,    // major and minor device numbers: device, major, minor
};

struct key_label {
	const char *field; // for disk: the major number's field; the minor's is "dev_minor"
	const char *label;
	key_format format;
};

struct activity_map {
	uint32_t id;
	// Items of all processors first: item 0 (their aggregate) is left
	// out and item n is labelled cpu="n-1".
	bool per_cpu;
	// The key fields are those of item 0's sub-items (interrupt names).
	bool keys_from_first_item;
	// Sub-item 0 of every item is the sum of the others: left out.
	bool skip_first_sub;
	// The items whose key labels are the same (the fans of one chip) are
	// numbered as the activity's description names them (item_naming_of).
	std::span<const key_label> keys;
	std::span<const field_map> fields;
};

// The host's info metric, exported with every record.
extern const metric_family host_info;

// Every line, in table order.
std::span<const activity_map> all_activity_maps();

// The line of an activity; none for an activity that is not exported.
const activity_map *map_of(uint32_t id);

} // namespace metric_table
