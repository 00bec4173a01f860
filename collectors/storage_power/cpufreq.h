// Processor clocks and cpufreq frequency residency.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/layout.h"
#include "registry/activity.h"

// One item of A_PWR_CPU: a clock in hundredths of MHz (2394.455 MHz is
// 239445).  Item 0 is the average over the processors, item k+1 processor
// k of /proc/cpuinfo.
struct cpu_clock_record {
	uint32_t cpu_clock;    // long slot: the value
	uint32_t cpu_clock_hi; // always zero
};
static_assert(sizeof(cpu_clock_record) == 8);
static_assert(offsetof(cpu_clock_record, cpu_clock) == 0);
static_assert(offsetof(cpu_clock_record, cpu_clock_hi) == 4);
static_assert(std::is_standard_layout_v<cpu_clock_record>);
static_assert(std::has_unique_object_representations_v<cpu_clock_record>);

inline constexpr field_desc cpu_clock_fields[] = {
	field_desc{"cpu_clock", offsetof(cpu_clock_record, cpu_clock), 8, field_kind::long_slot,
		   field_role::gauge, "centimhz"},
};
inline constexpr record_layout cpu_clock_layout{"cpu_clock_record", sizeof(cpu_clock_record),
						cpu_clock_fields};
static_assert(layout_is_consistent(cpu_clock_layout));

// One sub-item of A_PWR_FREQ: one line of a time_in_state file.  Row 0 of
// the payload holds processor 0's frequencies with the times averaged over
// the processors; row k+1 is processor k.
struct freq_state_record {
	uint64_t state_time;    // time at this frequency, in 10 ms units
	uint32_t state_freq;    // long slot: the frequency in kHz
	uint32_t state_freq_hi; // always zero
};
static_assert(sizeof(freq_state_record) == 16);
static_assert(offsetof(freq_state_record, state_time) == 0);
static_assert(offsetof(freq_state_record, state_freq) == 8);
static_assert(offsetof(freq_state_record, state_freq_hi) == 12);
static_assert(std::is_standard_layout_v<freq_state_record>);
static_assert(std::has_unique_object_representations_v<freq_state_record>);

inline constexpr field_desc freq_state_fields[] = {
	LORV_FIELD(freq_state_record, state_time, u64, counter, "cs"),
	field_desc{"state_freq", offsetof(freq_state_record, state_freq), 8, field_kind::long_slot,
		   field_role::key, "khz"},
};
inline constexpr record_layout freq_state_layout{"freq_state_record", sizeof(freq_state_record),
						 freq_state_fields};
static_assert(layout_is_consistent(freq_state_layout));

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
