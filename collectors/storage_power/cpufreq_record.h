// Processor clocks and cpufreq frequency residency.
//
// The records and their descriptions, which the readers see; the
// collector is in cpufreq.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"

// One item of A_PWR_CPU: a clock in hundredths of MHz (2394.455 MHz is
// 239445).  Item 0 is the average over the processors, item k+1 processor
// k of /proc/cpuinfo.
struct cpu_clock_record {
	uint32_t cpu_clock;    // long slot: the value
	uint32_t cpu_clock_hi; // its upper half
};

inline constexpr field_desc cpu_clock_fields[] = {
	LORV_LONG_AT(cpu_clock_record, cpu_clock, 0, gauge, "centimhz",
		     metric("lorv_cpu_frequency_hertz", "hertz", export_conv::centimhz,
			    "Clock of the processor (/proc/cpuinfo).")),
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
	LORV_AT(freq_state_record, state_time, 0, u64, counter, "cs",
		metric("lorv_cpu_frequency_state_seconds", "seconds", export_conv::cs,
		       "Time the processor ran at each frequency of its cpufreq statistics.")),
	LORV_LONG_AT(freq_state_record, state_freq, 8, key, "khz", labelled("frequency", key_format::khz_hz)),
};
inline constexpr record_layout freq_state_layout{"freq_state_record", sizeof(freq_state_record),
						 freq_state_fields};
static_assert(record_layout_matches<freq_state_record>(freq_state_layout));

// The activities of this header, as the table lists them.
inline constexpr uint32_t A_PWR_CPU = 30;
inline constexpr activity_description pwr_cpu_description{
	.id = A_PWR_CPU,
	.name = "A_PWR_CPU",
	.magic = 138,
	.counted = true,
	.items_max = NR_CPUS + 1, // processors and their total
	.layout = &cpu_clock_layout,
	.naming = PER_PROCESSOR,
};

inline constexpr uint32_t A_PWR_FREQ = 35;
inline constexpr activity_description pwr_freq_description{
	.id = A_PWR_FREQ,
	.name = "A_PWR_FREQ",
	.magic = 139,
	.counted = true,
	.sub_items = true,
	.items_max = NR_CPUS + 1, // processors and their total
	.layout = &freq_state_layout,
	.naming = {item_numbering::processor, "cpu", item_numbering::index, "state"},
};
