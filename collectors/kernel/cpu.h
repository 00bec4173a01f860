// CPU time per state, task switching, and the processor count.
//
// The collector; its records and their descriptions are in cpu_record.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/activity.h"
#include "collectors/kernel/cpu_record.h"

void collect_cpu(activity_desc *a);
void collect_pcsw(activity_desc *a);

// Reads /proc/stat into capacity cpu_records; the item count, or -1 when
// a processor's item does not fit.
int read_cpu_stat(cpu_record *buffer, int capacity);

// Processors plus one (count function 0).
int32_t count_cpus(activity_desc *a);
inline constexpr int32_t COUNT_CPUS = 0; // its index in count_function_table
// Processor directories under /sys/devices/system/cpu; 0 when unreadable.
int32_t count_sys_cpus();

template <>
struct collector_of<A_CPU> {
	static constexpr collector_part part{
		.options = ACT_SELECTED | ACT_ALWAYS_COUNTED,
		.count_index = COUNT_CPUS,
		.collect = collect_cpu,
		.bitmap = &cpu_bitmap,
	};
};

template <>
struct collector_of<A_PCSW> {
	static constexpr collector_part part{
		.options = ACT_SELECTED,
		.collect = collect_pcsw,
	};
};

// The parsers behind the readers above, over the bytes of /proc/stat.
// parse_cpu_stat returns what read_cpu_stat returns; parse_pcsw fills r as
// collect_pcsw does.
int parse_cpu_stat(std::string_view text, cpu_record *buffer, int capacity);
void parse_pcsw(std::string_view text, pcsw_record &r);
