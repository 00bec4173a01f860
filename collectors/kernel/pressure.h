// Pressure stall information, from /proc/pressure/{cpu,io,memory}.
//
// The collector; its records and their descriptions are in pressure_record.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/activity.h"
#include "collectors/kernel/pressure_record.h"

// Fills values from the last line of path that begins with prefix ("some"
// or "full"); 1 when that line held all seven numbers, else 0.
int read_pressure_line(pressure_values *values, const char *path, const char *prefix);

void collect_psi_cpu(activity_desc *a);
void collect_psi_io(activity_desc *a);
void collect_psi_mem(activity_desc *a);

// 1 when /proc/pressure is a directory, else 0 (count function 11).
int32_t probe_pressure(activity_desc *a);
inline constexpr int32_t PROBE_PRESSURE = 11; // its index in count_function_table

template <>
struct collector_of<A_PSI_CPU> {
	static constexpr collector_part part{
		.options = ACT_SELECTED | ACT_PROBED,
		.count_index = PROBE_PRESSURE,
		.collect = collect_psi_cpu,
	};
};

template <>
struct collector_of<A_PSI_IO> {
	static constexpr collector_part part{
		.options = ACT_SELECTED | ACT_PROBED,
		.count_index = PROBE_PRESSURE,
		.collect = collect_psi_io,
	};
};

template <>
struct collector_of<A_PSI_MEM> {
	static constexpr collector_part part{
		.options = ACT_SELECTED | ACT_PROBED,
		.count_index = PROBE_PRESSURE,
		.collect = collect_psi_mem,
	};
};

// read_pressure_line over the bytes of a pressure file.
int parse_pressure_line(std::string_view text, pressure_values *values, const char *prefix);
