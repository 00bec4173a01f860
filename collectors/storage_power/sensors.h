// Hardware monitoring sensors: fans, temperatures and voltage inputs, as
// the sensors library (libsensors) reports them from the hwmon drivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/layout.h"
#include "registry/activity.h"

// Width of the chip name fields: the printable chip name, at most 19
// characters, NUL-terminated and zero-padded.
inline constexpr size_t SENSOR_CHIP_NAME = 20;

// One item of A_PWR_FAN: one fan feature of a chip.  Values are the
// library's doubles, in revolutions per minute.
struct fan_record {
	double fan_speed;                  // fan input, when readable
	double fan_min;                    // fan minimum
	char chip_name[SENSOR_CHIP_NAME];  // printable chip name
	uint8_t pad[4];                    // always zero
};
static_assert(sizeof(fan_record) == 40);
static_assert(offsetof(fan_record, fan_speed) == 0);
static_assert(offsetof(fan_record, fan_min) == 8);
static_assert(offsetof(fan_record, chip_name) == 16);
static_assert(offsetof(fan_record, pad) == 36);
static_assert(std::is_standard_layout_v<fan_record>);

inline constexpr field_desc fan_fields[] = {
	LORV_FIELD(fan_record, fan_speed, f64, gauge, "rpm"),
	LORV_FIELD(fan_record, fan_min, f64, gauge, "rpm"),
	LORV_FIELD(fan_record, chip_name, text, key, ""),
	LORV_FIELD(fan_record, pad, pad, gauge, ""),
};
inline constexpr record_layout fan_layout{"fan_record", sizeof(fan_record), fan_fields};
static_assert(layout_is_consistent(fan_layout));

// One item of A_PWR_TEMP: one temperature feature, in degrees Celsius.
struct temp_record {
	double degrees;                    // temperature input, when readable
	double degrees_min;                // minimum
	double degrees_max;                // maximum
	char chip_name[SENSOR_CHIP_NAME];  // printable chip name
	uint8_t pad[4];                    // always zero
};
static_assert(sizeof(temp_record) == 48);
static_assert(offsetof(temp_record, degrees) == 0);
static_assert(offsetof(temp_record, degrees_min) == 8);
static_assert(offsetof(temp_record, degrees_max) == 16);
static_assert(offsetof(temp_record, chip_name) == 24);
static_assert(offsetof(temp_record, pad) == 44);
static_assert(std::is_standard_layout_v<temp_record>);

inline constexpr field_desc temp_fields[] = {
	LORV_FIELD(temp_record, degrees, f64, gauge, "celsius"),
	LORV_FIELD(temp_record, degrees_min, f64, gauge, "celsius"),
	LORV_FIELD(temp_record, degrees_max, f64, gauge, "celsius"),
	LORV_FIELD(temp_record, chip_name, text, key, ""),
	LORV_FIELD(temp_record, pad, pad, gauge, ""),
};
inline constexpr record_layout temp_layout{"temp_record", sizeof(temp_record), temp_fields};
static_assert(layout_is_consistent(temp_layout));

// One item of A_PWR_IN: one voltage input, in volts.
struct in_record {
	double volts;                      // voltage input, when readable
	double volts_min;                  // minimum
	double volts_max;                  // maximum
	char chip_name[SENSOR_CHIP_NAME];  // printable chip name
	uint8_t pad[4];                    // always zero
};
static_assert(sizeof(in_record) == 48);
static_assert(offsetof(in_record, volts) == 0);
static_assert(offsetof(in_record, volts_min) == 8);
static_assert(offsetof(in_record, volts_max) == 16);
static_assert(offsetof(in_record, chip_name) == 24);
static_assert(offsetof(in_record, pad) == 44);
static_assert(std::is_standard_layout_v<in_record>);

inline constexpr field_desc in_fields[] = {
	LORV_FIELD(in_record, volts, f64, gauge, "volts"),
	LORV_FIELD(in_record, volts_min, f64, gauge, "volts"),
	LORV_FIELD(in_record, volts_max, f64, gauge, "volts"),
	LORV_FIELD(in_record, chip_name, text, key, ""),
	LORV_FIELD(in_record, pad, pad, gauge, ""),
};
inline constexpr record_layout in_layout{"in_record", sizeof(in_record), in_fields};
static_assert(layout_is_consistent(in_layout));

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
int32_t count_temp_sensors(activity_desc *a);
int32_t count_in_sensors(activity_desc *a);
