// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct usb_record {
	uint8_t raw[88];
};
static_assert(sizeof(usb_record) == 88);
inline constexpr record_layout usb_layout{"usb_record", sizeof(usb_record), {}};

void collect_pwr_usb(activity_desc *a);
int32_t count_usb_devices(activity_desc *a);
