#include "collectors/storage_power/sensors.h"

void collect_pwr_fan(activity_desc *)
{
}

void collect_pwr_temp(activity_desc *)
{
}

void collect_pwr_in(activity_desc *)
{
}

int32_t count_fan_sensors(activity_desc *)
{
	return 0;
}

int32_t count_temp_sensors(activity_desc *)
{
	return 0;
}

int32_t count_in_sensors(activity_desc *)
{
	return 0;
}
