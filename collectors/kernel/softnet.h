// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct softnet_record {
	uint8_t raw[24];
};
static_assert(sizeof(softnet_record) == 24);
inline constexpr record_layout softnet_layout{"softnet_record", sizeof(softnet_record), {}};

void collect_net_soft(activity_desc *a);
