// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct net_ip_record {
	uint8_t raw[64];
};
static_assert(sizeof(net_ip_record) == 64);
inline constexpr record_layout net_ip_layout{"net_ip_record", sizeof(net_ip_record), {}};

struct net_eip_record {
	uint8_t raw[64];
};
static_assert(sizeof(net_eip_record) == 64);
inline constexpr record_layout net_eip_layout{"net_eip_record", sizeof(net_eip_record), {}};

struct net_icmp_record {
	uint8_t raw[112];
};
static_assert(sizeof(net_icmp_record) == 112);
inline constexpr record_layout net_icmp_layout{"net_icmp_record", sizeof(net_icmp_record), {}};

struct net_eicmp_record {
	uint8_t raw[96];
};
static_assert(sizeof(net_eicmp_record) == 96);
inline constexpr record_layout net_eicmp_layout{"net_eicmp_record", sizeof(net_eicmp_record), {}};

struct net_tcp_record {
	uint8_t raw[32];
};
static_assert(sizeof(net_tcp_record) == 32);
inline constexpr record_layout net_tcp_layout{"net_tcp_record", sizeof(net_tcp_record), {}};

struct net_etcp_record {
	uint8_t raw[40];
};
static_assert(sizeof(net_etcp_record) == 40);
inline constexpr record_layout net_etcp_layout{"net_etcp_record", sizeof(net_etcp_record), {}};

struct net_udp_record {
	uint8_t raw[32];
};
static_assert(sizeof(net_udp_record) == 32);
inline constexpr record_layout net_udp_layout{"net_udp_record", sizeof(net_udp_record), {}};

void collect_net_ip(activity_desc *a);
void collect_net_eip(activity_desc *a);
void collect_net_icmp(activity_desc *a);
void collect_net_eicmp(activity_desc *a);
void collect_net_tcp(activity_desc *a);
void collect_net_etcp(activity_desc *a);
void collect_net_udp(activity_desc *a);
