// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct net_ip6_record {
	uint8_t raw[80];
};
static_assert(sizeof(net_ip6_record) == 80);
inline constexpr record_layout net_ip6_layout{"net_ip6_record", sizeof(net_ip6_record), {}};

struct net_eip6_record {
	uint8_t raw[88];
};
static_assert(sizeof(net_eip6_record) == 88);
inline constexpr record_layout net_eip6_layout{"net_eip6_record", sizeof(net_eip6_record), {}};

struct net_icmp6_record {
	uint8_t raw[136];
};
static_assert(sizeof(net_icmp6_record) == 136);
inline constexpr record_layout net_icmp6_layout{"net_icmp6_record", sizeof(net_icmp6_record), {}};

struct net_eicmp6_record {
	uint8_t raw[88];
};
static_assert(sizeof(net_eicmp6_record) == 88);
inline constexpr record_layout net_eicmp6_layout{"net_eicmp6_record", sizeof(net_eicmp6_record), {}};

struct net_udp6_record {
	uint8_t raw[32];
};
static_assert(sizeof(net_udp6_record) == 32);
inline constexpr record_layout net_udp6_layout{"net_udp6_record", sizeof(net_udp6_record), {}};

void collect_net_ip6(activity_desc *a);
void collect_net_eip6(activity_desc *a);
void collect_net_icmp6(activity_desc *a);
void collect_net_eicmp6(activity_desc *a);
void collect_net_udp6(activity_desc *a);
