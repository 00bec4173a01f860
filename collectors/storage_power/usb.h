// USB devices plugged in, from /sys/bus/usb/devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/activity.h"
#include "base/layout.h"

// One item of A_PWR_USB: one device directory (1-1, 2-1.4, ...).
struct usb_record {
	uint32_t bus_number;    // leading number of the directory name
	uint32_t idVendor;      // "idVendor", hexadecimal
	uint32_t idProduct;     // "idProduct", hexadecimal
	uint32_t bMaxPower;     // "bMaxPower", the mA in front of the unit
	char manufacturer[24];  // "manufacturer", at most 21 characters
	char product[48];       // "product", at most 45 characters
};

inline constexpr field_desc usb_fields[] = {
	LORV_AT(usb_record, bus_number, 0, u32, key, ""),
	LORV_AT(usb_record, idVendor, 4, u32, key, ""),
	LORV_AT(usb_record, idProduct, 8, u32, key, ""),
	LORV_AT(usb_record, bMaxPower, 12, u32, gauge, "ma"),
	LORV_AT(usb_record, manufacturer, 16, text, key, ""),
	LORV_AT(usb_record, product, 40, text, key, ""),
};
inline constexpr record_layout usb_layout{"usb_record", sizeof(usb_record), usb_fields};
static_assert(record_layout_matches<usb_record>(usb_layout));

void collect_pwr_usb(activity_desc *a);

// Fills one record from the device directory name.
void read_usb_device(usb_record *record, const char *name);

// Count function 8: device directories, at most 65536.
int32_t count_usb_devices(activity_desc *a);
inline constexpr int32_t COUNT_USB_DEVICES = 8; // its index in count_function_table

// The activity of this header, as the table lists it.
inline constexpr uint32_t A_PWR_USB = 36;
inline constexpr activity_desc pwr_usb_activity = describe_activity({
	.id = A_PWR_USB,
	.options = ACT_COUNTED,
	.magic = 138,
	.group = GROUP_POWER,
	.count_index = COUNT_USB_DEVICES,
	.collect = collect_pwr_usb,
	.name = "A_PWR_USB",
	.items_max = 65536,
	.layout = &usb_layout,
	.naming = {.nth_label = "instance"},
});
