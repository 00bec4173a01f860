// Hardware sensors through libsensors.
//
// The library reads the hwmon drivers' attributes under /sys/class/hwmon
// (hwmon0/name "coretemp", temp1_input "45000", fan1_input "1200", ...)
// and scales them to its own units: degrees Celsius, revolutions per
// minute, volts.  Its chip list is built by sensors_init; every sample
// walks that list again, so the features collected are the library's at
// the time of the sample.  The source root of the other collectors does
// not apply here: the library opens its files itself.
#include "collectors/storage_power/sensors.h"

#include <sensors/sensors.h>

#include <cstring>

#include "base/activity.h"

namespace {

// Upper bound of the count functions.
constexpr int32_t MAX_SENSOR_FEATURES = 4096;

// A subfeature of the collector's kind and the record field it fills.
struct subfeature_slot {
	sensors_subfeature_type type;
	size_t offset;       // of the double in the record
	bool needs_readable; // the input is read only when its flag says so
};

// What differs between the three collectors.
struct sensor_kind {
	sensors_feature_type feature;
	size_t record_size;
	size_t chip_name_offset;
	const subfeature_slot *slots;
	size_t slot_count;
};

constexpr subfeature_slot fan_slots[] = {
	{SENSORS_SUBFEATURE_FAN_INPUT, offsetof(fan_record, fan_speed), true},
	{SENSORS_SUBFEATURE_FAN_MIN, offsetof(fan_record, fan_min), false},
};
constexpr subfeature_slot temp_slots[] = {
	{SENSORS_SUBFEATURE_TEMP_INPUT, offsetof(temp_record, degrees), true},
	{SENSORS_SUBFEATURE_TEMP_MIN, offsetof(temp_record, degrees_min), false},
	{SENSORS_SUBFEATURE_TEMP_MAX, offsetof(temp_record, degrees_max), false},
};
constexpr subfeature_slot in_slots[] = {
	{SENSORS_SUBFEATURE_IN_INPUT, offsetof(in_record, volts), true},
	{SENSORS_SUBFEATURE_IN_MIN, offsetof(in_record, volts_min), false},
	{SENSORS_SUBFEATURE_IN_MAX, offsetof(in_record, volts_max), false},
};

constexpr sensor_kind fan_kind{SENSORS_FEATURE_FAN, sizeof(fan_record),
			       offsetof(fan_record, chip_name), fan_slots, std::size(fan_slots)};
constexpr sensor_kind temp_kind{SENSORS_FEATURE_TEMP, sizeof(temp_record),
				offsetof(temp_record, chip_name), temp_slots,
				std::size(temp_slots)};
constexpr sensor_kind in_kind{SENSORS_FEATURE_IN, sizeof(in_record),
			      offsetof(in_record, chip_name), in_slots, std::size(in_slots)};

const subfeature_slot *find_slot(const sensor_kind &k, sensors_subfeature_type type)
{
	for (size_t i = 0; i < k.slot_count; ++i)
		if (k.slots[i].type == type)
			return &k.slots[i];
	return nullptr;
}

// Fills one record from one feature.
void read_feature(const sensor_kind &k, unsigned char *rec, const sensors_chip_name *chip,
		  const sensors_feature *feature)
{
	sensors_snprintf_chip_name(reinterpret_cast<char *>(rec + k.chip_name_offset),
				   SENSOR_CHIP_NAME, chip);
	int sub_nr = 0;
	while (const sensors_subfeature *sub = sensors_get_all_subfeatures(chip, feature, &sub_nr)) {
		const subfeature_slot *slot = find_slot(k, sub->type);
		if (!slot)
			continue;
		if (slot->needs_readable && !(sub->flags & SENSORS_MODE_R))
			continue;
		double value = 0.0;
		if (sensors_get_value(chip, sub->number, &value) != 0)
			value = 0.0;
		std::memcpy(rec + slot->offset, &value, sizeof value);
	}
}

// Fills the records of a's buffer; -1 when one more feature was found
// than the buffer holds.
int read_sensors(const sensor_kind &k, activity_desc *a)
{
	auto *records = static_cast<unsigned char *>(a->buffer);
	int capacity = a->items_allocated;
	int filled = 0;
	int chip_nr = 0;
	while (const sensors_chip_name *chip = sensors_get_detected_chips(nullptr, &chip_nr)) {
		int feature_nr = 0;
		while (const sensors_feature *f = sensors_get_features(chip, &feature_nr)) {
			if (f->type != k.feature)
				continue;
			if (filled >= capacity)
				return -1;
			read_feature(k, records + static_cast<size_t>(filled) * k.record_size, chip, f);
			++filled;
		}
	}
	return filled;
}

void collect_sensors(const sensor_kind &k, activity_desc *a)
{
	int n;
	while ((n = read_sensors(k, a)) < 0)
		grow_item_buffer(a);
	a->items = n;
}

int32_t capped_count(sensors_feature_type type)
{
	int32_t n = count_sensor_features(type);
	return n < MAX_SENSOR_FEATURES ? n : MAX_SENSOR_FEATURES;
}

} // namespace

int32_t count_sensor_features(int type)
{
	int32_t n = 0;
	int chip_nr = 0;
	while (const sensors_chip_name *chip = sensors_get_detected_chips(nullptr, &chip_nr)) {
		int feature_nr = 0;
		while (const sensors_feature *f = sensors_get_features(chip, &feature_nr))
			if (f->type == type)
				++n;
	}
	return n;
}

void collect_pwr_fan(activity_desc *a)
{
	collect_sensors(fan_kind, a);
}

void collect_pwr_temp(activity_desc *a)
{
	collect_sensors(temp_kind, a);
}

void collect_pwr_in(activity_desc *a)
{
	collect_sensors(in_kind, a);
}

int32_t count_fan_sensors(activity_desc *)
{
	return capped_count(SENSORS_FEATURE_FAN);
}

int32_t count_temp_sensors(activity_desc *)
{
	return capped_count(SENSORS_FEATURE_TEMP);
}

int32_t count_in_sensors(activity_desc *)
{
	return capped_count(SENSORS_FEATURE_IN);
}
