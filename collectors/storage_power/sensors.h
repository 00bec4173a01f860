// Hardware monitoring sensors: fans, temperatures and voltage inputs, as
// the sensors library (libsensors) reports them from the hwmon drivers.
//
// The collector; its records and their descriptions are in sensors_record.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/activity.h"
#include "collectors/storage_power/sensors_record.h"

// The collectors: one record per feature of their kind over all detected
// chips, enumerated afresh at every sample; the buffer grows when the
// library reports more features than it holds.
void collect_pwr_fan(activity_desc *a);
void collect_pwr_temp(activity_desc *a);
void collect_pwr_in(activity_desc *a);

// Features of a sensors_feature_type over all detected chips.
int32_t count_sensor_features(int type);

// Count functions 5, 6 and 7: fan, temperature and voltage features,
// at most 4096 each.
int32_t count_fan_sensors(activity_desc *a);
inline constexpr int32_t COUNT_FAN_SENSORS = 5; // its index in count_function_table
int32_t count_temp_sensors(activity_desc *a);
inline constexpr int32_t COUNT_TEMP_SENSORS = 6; // its index in count_function_table
int32_t count_in_sensors(activity_desc *a);
inline constexpr int32_t COUNT_IN_SENSORS = 7; // its index in count_function_table

template <>
struct collector_of<A_PWR_FAN> {
	static constexpr collector_part part{
		.group = GROUP_POWER,
		.count_index = COUNT_FAN_SENSORS,
		.collect = collect_pwr_fan,
	};
};

template <>
struct collector_of<A_PWR_TEMP> {
	static constexpr collector_part part{
		.group = GROUP_POWER,
		.count_index = COUNT_TEMP_SENSORS,
		.collect = collect_pwr_temp,
	};
};

template <>
struct collector_of<A_PWR_IN> {
	static constexpr collector_part part{
		.group = GROUP_POWER,
		.count_index = COUNT_IN_SENSORS,
		.collect = collect_pwr_in,
	};
};
