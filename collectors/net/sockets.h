// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct net_sock_record {
	uint8_t raw[24];
};
static_assert(sizeof(net_sock_record) == 24);
inline constexpr record_layout net_sock_layout{"net_sock_record", sizeof(net_sock_record), {}};

struct net_sock6_record {
	uint8_t raw[16];
};
static_assert(sizeof(net_sock6_record) == 16);
inline constexpr record_layout net_sock6_layout{"net_sock6_record", sizeof(net_sock6_record), {}};

void collect_net_sock(activity_desc *a);
void collect_net_sock6(activity_desc *a);
