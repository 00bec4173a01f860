// Hardware monitoring sensors: fans, temperatures and voltage inputs, as
// the sensors library (libsensors) reports them from the hwmon drivers.
//
// The records and their descriptions, which the readers see; the
// collector is in sensors.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"

// Width of the chip name fields: the printable chip name, at most 19
// characters, NUL-terminated and zero-padded.
inline constexpr size_t SENSOR_CHIP_NAME = 20;

// One item of A_PWR_FAN: one fan feature of a chip.  Values are the
// library's doubles, in revolutions per minute.
struct fan_record {
	double fan_speed;                 // fan input, when readable
	double fan_min;                   // fan minimum
	char chip_name[SENSOR_CHIP_NAME]; // printable chip name
	uint8_t pad[4];                   // always zero
};

inline constexpr field_desc fan_fields[] = {
	LORV_AT(fan_record, fan_speed, 0, f64, gauge, "rpm",
		metric("lorv_hwmon_fan_rpm", "", export_conv::none,
		       "Speed of the fan in revolutions per minute.")),
	LORV_AT(fan_record, fan_min, 8, f64, gauge, "rpm",
		metric("lorv_hwmon_fan_min_rpm", "", export_conv::none,
		       "Lowest speed of the fan before an alarm.")),
	LORV_AT(fan_record, chip_name, 16, text, key, "", labelled("chip")),
	LORV_AT(fan_record, pad, 36, pad, gauge, ""),
};
inline constexpr record_layout fan_layout{"fan_record", sizeof(fan_record), fan_fields};
static_assert(record_layout_matches<fan_record>(fan_layout));

// One item of A_PWR_TEMP: one temperature feature, in degrees Celsius.
struct temp_record {
	double degrees;                   // temperature input, when readable
	double degrees_min;               // minimum
	double degrees_max;               // maximum
	char chip_name[SENSOR_CHIP_NAME]; // printable chip name
	uint8_t pad[4];                   // always zero
};

inline constexpr field_desc temp_fields[] = {
	LORV_AT(temp_record, degrees, 0, f64, gauge, "celsius",
		metric("lorv_hwmon_temp_celsius", "celsius", export_conv::none,
		       "Temperature of the sensor.")),
	LORV_AT(temp_record, degrees_min, 8, f64, gauge, "celsius",
		metric("lorv_hwmon_temp_min_celsius", "celsius", export_conv::none,
		       "Lowest temperature before an alarm.")),
	LORV_AT(temp_record, degrees_max, 16, f64, gauge, "celsius",
		metric("lorv_hwmon_temp_max_celsius", "celsius", export_conv::none,
		       "Highest temperature before an alarm.")),
	LORV_AT(temp_record, chip_name, 24, text, key, "", labelled("chip")),
	LORV_AT(temp_record, pad, 44, pad, gauge, ""),
};
inline constexpr record_layout temp_layout{"temp_record", sizeof(temp_record), temp_fields};
static_assert(record_layout_matches<temp_record>(temp_layout));

// One item of A_PWR_IN: one voltage input, in volts.
struct in_record {
	double volts;                     // voltage input, when readable
	double volts_min;                 // minimum
	double volts_max;                 // maximum
	char chip_name[SENSOR_CHIP_NAME]; // printable chip name
	uint8_t pad[4];                   // always zero
};

inline constexpr field_desc in_fields[] = {
	LORV_AT(in_record, volts, 0, f64, gauge, "volts",
		metric("lorv_hwmon_in_volts", "volts", export_conv::none, "Voltage of the input.")),
	LORV_AT(in_record, volts_min, 8, f64, gauge, "volts",
		metric("lorv_hwmon_in_min_volts", "volts", export_conv::none,
		       "Lowest voltage before an alarm.")),
	LORV_AT(in_record, volts_max, 16, f64, gauge, "volts",
		metric("lorv_hwmon_in_max_volts", "volts", export_conv::none,
		       "Highest voltage before an alarm.")),
	LORV_AT(in_record, chip_name, 24, text, key, "", labelled("chip")),
	LORV_AT(in_record, pad, 44, pad, gauge, ""),
};
inline constexpr record_layout in_layout{"in_record", sizeof(in_record), in_fields};
static_assert(record_layout_matches<in_record>(in_layout));

// The activities of this header, as the table lists them.
inline constexpr uint32_t A_PWR_FAN = 31;
inline constexpr activity_description pwr_fan_description{
	.id = A_PWR_FAN,
	.name = "A_PWR_FAN",
	.magic = 138,
	.counted = true,
	.items_max = 4096,
	.layout = &fan_layout,
	.naming = {.nth_label = "sensor"},
};

inline constexpr uint32_t A_PWR_TEMP = 32;
inline constexpr activity_description pwr_temp_description{
	.id = A_PWR_TEMP,
	.name = "A_PWR_TEMP",
	.magic = 138,
	.counted = true,
	.items_max = 4096,
	.layout = &temp_layout,
	.naming = {.nth_label = "sensor"},
};

inline constexpr uint32_t A_PWR_IN = 33;
inline constexpr activity_description pwr_in_description{
	.id = A_PWR_IN,
	.name = "A_PWR_IN",
	.magic = 138,
	.counted = true,
	.items_max = 4096,
	.layout = &in_layout,
	.naming = {.nth_label = "sensor"},
};
