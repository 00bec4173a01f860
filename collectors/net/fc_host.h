// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct net_fc_record {
	uint8_t raw[48];
};
static_assert(sizeof(net_fc_record) == 48);
inline constexpr record_layout net_fc_layout{"net_fc_record", sizeof(net_fc_record), {}};

void collect_net_fc(activity_desc *a);
int32_t count_fc_hosts(activity_desc *a);
