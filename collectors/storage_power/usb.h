// USB devices plugged in, from /sys/bus/usb/devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/layout.h"
#include "registry/activity.h"

// One item of A_PWR_USB: one device directory (1-1, 2-1.4, ...).
struct usb_record {
	uint32_t bus_number;    // leading number of the directory name
	uint32_t idVendor;      // "idVendor", hexadecimal
	uint32_t idProduct;     // "idProduct", hexadecimal
	uint32_t bMaxPower;     // "bMaxPower", the mA in front of the unit
	char manufacturer[24];  // "manufacturer", at most 21 characters
	char product[48];       // "product", at most 45 characters
};
static_assert(sizeof(usb_record) == 88);
static_assert(offsetof(usb_record, bus_number) == 0);
static_assert(offsetof(usb_record, idVendor) == 4);
static_assert(offsetof(usb_record, idProduct) == 8);
static_assert(offsetof(usb_record, bMaxPower) == 12);
static_assert(offsetof(usb_record, manufacturer) == 16);
static_assert(offsetof(usb_record, product) == 40);
static_assert(std::is_standard_layout_v<usb_record>);
static_assert(std::has_unique_object_representations_v<usb_record>);

inline constexpr field_desc usb_fields[] = {
	LORV_FIELD(usb_record, bus_number, u32, key, ""),
	LORV_FIELD(usb_record, idVendor, u32, key, ""),
	LORV_FIELD(usb_record, idProduct, u32, key, ""),
	LORV_FIELD(usb_record, bMaxPower, u32, gauge, "ma"),
	LORV_FIELD(usb_record, manufacturer, text, key, ""),
	LORV_FIELD(usb_record, product, text, key, ""),
};
inline constexpr record_layout usb_layout{"usb_record", sizeof(usb_record), usb_fields};
static_assert(layout_is_consistent(usb_layout));

void collect_pwr_usb(activity_desc *a);

// Fills one record from the device directory name.
void read_usb_device(usb_record *record, const char *name);

// Count function 8: device directories, at most 65536.
int32_t count_usb_devices(activity_desc *a);
