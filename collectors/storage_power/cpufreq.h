// Processor clocks and cpufreq frequency residency.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/activity.h"
#include "base/layout.h"
#include "collectors/kernel/cpu.h"

// One item of A_PWR_CPU: a clock in hundredths of MHz (2394.455 MHz is
// 239445).  Item 0 is the average over the processors, item k+1 processor
// k of /proc/cpuinfo.
struct cpu_clock_record {
	uint32_t cpu_clock;    // long slot: the value
	uint32_t cpu_clock_hi; // its upper half
};

inline constexpr field_desc cpu_clock_fields[] = {
	LORV_LONG_AT(cpu_clock_record, cpu_clock, 0, gauge, "centimhz"),
};
inline constexpr record_layout cpu_clock_layout{"cpu_clock_record", sizeof(cpu_clock_record),
						cpu_clock_fields};
static_assert(record_layout_matches<cpu_clock_record>(cpu_clock_layout));

// One sub-item of A_PWR_FREQ: one line of a time_in_state file.  Row 0 of
// the payload holds processor 0's frequencies with the times averaged over
// the processors; row k+1 is processor k.
struct freq_state_record {
	uint64_t state_time;    // time at this frequency, in 10 ms units
	uint32_t state_freq;    // long slot: the frequency in kHz
	uint32_t state_freq_hi; // its upper half
};

inline constexpr field_desc freq_state_fields[] = {
	LORV_AT(freq_state_record, state_time, 0, u64, counter, "cs"),
	LORV_LONG_AT(freq_state_record, state_freq, 8, key, "khz"),
};
inline constexpr record_layout freq_state_layout{"freq_state_record", sizeof(freq_state_record),
						 freq_state_fields};
static_assert(record_layout_matches<freq_state_record>(freq_state_layout));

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

// The activities of this header, as the table lists them.
inline constexpr uint32_t A_PWR_CPU = 30;
inline constexpr activity_desc pwr_cpu_activity = describe_activity({
	.id = A_PWR_CPU,
	.options = ACT_COUNTED,
	.magic = 138,
	.group = GROUP_POWER,
	.count_index = COUNT_CPUS,
	.collect = collect_pwr_cpu,
	.name = "A_PWR_CPU",
	.items_max = NR_CPUS + 1, // processors and their total
	.bitmap = &cpu_bitmap,
	.layout = &cpu_clock_layout,
	.naming = PER_PROCESSOR,
});

inline constexpr uint32_t A_PWR_FREQ = 35;
inline constexpr activity_desc pwr_freq_activity = describe_activity({
	.id = A_PWR_FREQ,
	.options = ACT_COUNTED,
	.magic = 139,
	.group = GROUP_POWER,
	.count_index = COUNT_CPUS,
	.count2_index = COUNT_CPU_FREQUENCIES,
	.collect = collect_pwr_freq,
	.name = "A_PWR_FREQ",
	.items_max = NR_CPUS + 1, // processors and their total
	.bitmap = &cpu_bitmap,
	.layout = &freq_state_layout,
	.naming = {item_numbering::processor, "cpu", item_numbering::index, "state"},
});
