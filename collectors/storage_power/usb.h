// USB devices plugged in, from /sys/bus/usb/devices.
//
// The collector; its records and their descriptions are in usb_record.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/activity.h"
#include "collectors/storage_power/usb_record.h"

void collect_pwr_usb(activity_desc *a);

// Fills one record from the device directory name.
void read_usb_device(usb_record *record, const char *name);

// Count function 8: device directories, at most 65536.
int32_t count_usb_devices(activity_desc *a);
inline constexpr int32_t COUNT_USB_DEVICES = 8; // its index in count_function_table

template <>
struct collector_of<A_PWR_USB> {
	static constexpr collector_part part{
		.group = GROUP_POWER,
		.count_index = COUNT_USB_DEVICES,
		.collect = collect_pwr_usb,
	};
};
