// Kernel tables, run queue and load, serial lines: the records of
// A_KTABLES and A_QUEUE (one item each) and A_SERIAL (one item per line).
//
// The collector; its records and their descriptions are in ktables_record.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/activity.h"
#include "collectors/kernel/ktables_record.h"

void collect_ktables(activity_desc *a);
void collect_queue(activity_desc *a);
// Fills one record per line that has a "tx:" key, growing the buffer and
// reading again when there are more lines than it holds; sets items.
void collect_serial(activity_desc *a);
// Lines of /proc/tty/driver/serial with a "tx:" key, 0 to 65536
// (count function 2).
int32_t count_serial_lines(activity_desc *a);
inline constexpr int32_t COUNT_SERIAL_LINES = 2; // its index in count_function_table

template <>
struct collector_of<A_KTABLES> {
	static constexpr collector_part part{
		.options = ACT_SELECTED,
		.collect = collect_ktables,
	};
};

template <>
struct collector_of<A_QUEUE> {
	static constexpr collector_part part{
		.options = ACT_SELECTED,
		.collect = collect_queue,
	};
};

template <>
struct collector_of<A_SERIAL> {
	static constexpr collector_part part{
		.options = ACT_SELECTED,
		.count_index = COUNT_SERIAL_LINES,
		.collect = collect_serial,
	};
};

// The blocked-task count of collect_queue from the bytes of /proc/stat:
// the number on the first line that begins "procs_blocked ", 0 without one.
uint64_t parse_procs_blocked(std::string_view text);

// The serial records of collect_serial from the bytes of
// /proc/tty/driver/serial: the number filled, -1 when one more line is met.
int parse_serial_lines(std::string_view text, serial_record *records, int capacity);
