// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct fan_record {
	uint8_t raw[40];
};
static_assert(sizeof(fan_record) == 40);
inline constexpr record_layout fan_layout{"fan_record", sizeof(fan_record), {}};

struct temp_record {
	uint8_t raw[48];
};
static_assert(sizeof(temp_record) == 48);
inline constexpr record_layout temp_layout{"temp_record", sizeof(temp_record), {}};

struct in_record {
	uint8_t raw[48];
};
static_assert(sizeof(in_record) == 48);
inline constexpr record_layout in_layout{"in_record", sizeof(in_record), {}};

void collect_pwr_fan(activity_desc *a);
void collect_pwr_temp(activity_desc *a);
void collect_pwr_in(activity_desc *a);
int32_t count_fan_sensors(activity_desc *a);
int32_t count_temp_sensors(activity_desc *a);
int32_t count_in_sensors(activity_desc *a);
