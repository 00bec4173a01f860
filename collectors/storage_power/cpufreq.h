// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct cpu_clock_record {
	uint8_t raw[8];
};
static_assert(sizeof(cpu_clock_record) == 8);
inline constexpr record_layout cpu_clock_layout{"cpu_clock_record", sizeof(cpu_clock_record), {}};

struct freq_state_record {
	uint8_t raw[16];
};
static_assert(sizeof(freq_state_record) == 16);
inline constexpr record_layout freq_state_layout{"freq_state_record", sizeof(freq_state_record), {}};

void collect_pwr_cpu(activity_desc *a);
void collect_pwr_freq(activity_desc *a);
int32_t count_cpu_frequencies(activity_desc *a);
