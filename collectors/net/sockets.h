// Sockets in use, IPv4 and IPv6.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/layout.h"
#include "registry/activity.h"

// The A_NET_SOCK record: current counts from /proc/net/sockstat.
struct net_sock_record {
	uint32_t sockets_used;  // "sockets: used N"
	uint32_t tcp_in_use;    // "TCP: inuse N"
	uint32_t tcp_time_wait; // "tw N" on the TCP line
	uint32_t udp_in_use;    // "UDP: inuse N"
	uint32_t raw_in_use;    // "RAW: inuse N"
	uint32_t frag_in_use;   // "FRAG: inuse N"
};
static_assert(sizeof(net_sock_record) == 24);
static_assert(offsetof(net_sock_record, sockets_used) == 0);
static_assert(offsetof(net_sock_record, tcp_in_use) == 4);
static_assert(offsetof(net_sock_record, tcp_time_wait) == 8);
static_assert(offsetof(net_sock_record, udp_in_use) == 12);
static_assert(offsetof(net_sock_record, raw_in_use) == 16);
static_assert(offsetof(net_sock_record, frag_in_use) == 20);
static_assert(std::is_standard_layout_v<net_sock_record>);
static_assert(std::has_unique_object_representations_v<net_sock_record>);

inline constexpr field_desc net_sock_fields[] = {
	LORV_FIELD(net_sock_record, sockets_used, u32, gauge, ""),
	LORV_FIELD(net_sock_record, tcp_in_use, u32, gauge, ""),
	LORV_FIELD(net_sock_record, tcp_time_wait, u32, gauge, ""),
	LORV_FIELD(net_sock_record, udp_in_use, u32, gauge, ""),
	LORV_FIELD(net_sock_record, raw_in_use, u32, gauge, ""),
	LORV_FIELD(net_sock_record, frag_in_use, u32, gauge, ""),
};
inline constexpr record_layout net_sock_layout{"net_sock_record", sizeof(net_sock_record), net_sock_fields};
static_assert(layout_is_consistent(net_sock_layout));

// The A_NET_SOCK6 record: current counts from /proc/net/sockstat6.
struct net_sock6_record {
	uint32_t tcp6_in_use;  // "TCP6: inuse N"
	uint32_t udp6_in_use;  // "UDP6: inuse N"
	uint32_t raw6_in_use;  // "RAW6: inuse N"
	uint32_t frag6_in_use; // "FRAG6: inuse N"
};
static_assert(sizeof(net_sock6_record) == 16);
static_assert(offsetof(net_sock6_record, tcp6_in_use) == 0);
static_assert(offsetof(net_sock6_record, udp6_in_use) == 4);
static_assert(offsetof(net_sock6_record, raw6_in_use) == 8);
static_assert(offsetof(net_sock6_record, frag6_in_use) == 12);
static_assert(std::is_standard_layout_v<net_sock6_record>);
static_assert(std::has_unique_object_representations_v<net_sock6_record>);

inline constexpr field_desc net_sock6_fields[] = {
	LORV_FIELD(net_sock6_record, tcp6_in_use, u32, gauge, ""),
	LORV_FIELD(net_sock6_record, udp6_in_use, u32, gauge, ""),
	LORV_FIELD(net_sock6_record, raw6_in_use, u32, gauge, ""),
	LORV_FIELD(net_sock6_record, frag6_in_use, u32, gauge, ""),
};
inline constexpr record_layout net_sock6_layout{"net_sock6_record", sizeof(net_sock6_record),
						net_sock6_fields};
static_assert(layout_is_consistent(net_sock6_layout));

void collect_net_sock(activity_desc *a);
void collect_net_sock6(activity_desc *a);

// The parsers over the bytes of /proc/net/sockstat and sockstat6: each
// fills r as its collector does.
void parse_sockstat(std::string_view text, net_sock_record &r);
void parse_sockstat6(std::string_view text, net_sock6_record &r);
