// USB devices plugged in, from /sys/bus/usb/devices.
//
// The records and their descriptions, which the readers see; the
// collector is in usb.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"

// One item of A_PWR_USB: one device directory (1-1, 2-1.4, ...).
struct usb_record {
	uint32_t bus_number;   // leading number of the directory name
	uint32_t idVendor;     // "idVendor", hexadecimal
	uint32_t idProduct;    // "idProduct", hexadecimal
	uint32_t bMaxPower;    // "bMaxPower", the mA in front of the unit
	char manufacturer[24]; // "manufacturer", at most 21 characters
	char product[48];      // "product", at most 45 characters
};

inline constexpr field_desc usb_fields[] = {
	LORV_AT(usb_record, bus_number, 0, u32, key, "", labelled("bus", key_format::decimal)),
	LORV_AT(usb_record, idVendor, 4, u32, key, "", labelled("vendor_id", key_format::hex4)),
	LORV_AT(usb_record, idProduct, 8, u32, key, "", labelled("product_id", key_format::hex4)),
	LORV_AT(usb_record, bMaxPower, 12, u32, gauge, "ma",
		metric("lorv_usb_max_power_amperes", "amperes", export_conv::milli,
		       "Most current the USB device may draw.")),
	LORV_AT(usb_record, manufacturer, 16, text, key, "", labelled("manufacturer")),
	LORV_AT(usb_record, product, 40, text, key, "", labelled("product")),
};
inline constexpr record_layout usb_layout{"usb_record", sizeof(usb_record), usb_fields};
static_assert(record_layout_matches<usb_record>(usb_layout));

// The activity of this header, as the table lists it.
inline constexpr uint32_t A_PWR_USB = 36;
inline constexpr activity_description pwr_usb_description{
	.id = A_PWR_USB,
	.name = "A_PWR_USB",
	.magic = 138,
	.counted = true,
	.items_max = 65536,
	.layout = &usb_layout,
	.naming = {.nth_label = "instance"},
};
