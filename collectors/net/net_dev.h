// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct net_dev_record {
	uint8_t raw[80];
};
static_assert(sizeof(net_dev_record) == 80);
inline constexpr record_layout net_dev_layout{"net_dev_record", sizeof(net_dev_record), {}};

struct net_edev_record {
	uint8_t raw[88];
};
static_assert(sizeof(net_edev_record) == 88);
inline constexpr record_layout net_edev_layout{"net_edev_record", sizeof(net_edev_record), {}};

void collect_net_dev(activity_desc *a);
void collect_net_edev(activity_desc *a);
int32_t count_net_interfaces(activity_desc *a);
