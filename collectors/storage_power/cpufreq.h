// Processor clocks and cpufreq frequency residency.
//
// The collector; its records and their descriptions are in cpufreq_record.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/activity.h"
#include "collectors/kernel/cpu.h"
#include "collectors/storage_power/cpufreq_record.h"

void collect_pwr_cpu(activity_desc *a);
void collect_pwr_freq(activity_desc *a);

// Fills the A_PWR_CPU items from /proc/cpuinfo: the number of items, 0
// when the file cannot be opened, -1 when a processor's item does not fit
// the capacity.
int read_cpuinfo_clock(cpu_clock_record *records, int capacity);

// Fills at most steps sub-items of row from processor cpu's time_in_state
// file: 1, or 0 when the file cannot be opened.
int read_cpu_time_in_state(freq_state_record *row, int cpu, int steps);

// Count function 12: lines of processor 0's time_in_state, 0 without it.
int32_t count_cpu_frequencies(activity_desc *a);
inline constexpr int32_t COUNT_CPU_FREQUENCIES = 12; // its index in count_function_table

template <>
struct collector_of<A_PWR_CPU> {
	static constexpr collector_part part{
		.group = GROUP_POWER,
		.count_index = COUNT_CPUS,
		.collect = collect_pwr_cpu,
		.bitmap = &cpu_bitmap,
	};
};

template <>
struct collector_of<A_PWR_FREQ> {
	static constexpr collector_part part{
		.group = GROUP_POWER,
		.count_index = COUNT_CPUS,
		.count2_index = COUNT_CPU_FREQUENCIES,
		.collect = collect_pwr_freq,
		.bitmap = &cpu_bitmap,
	};
};
