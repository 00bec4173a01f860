// Sockets in use, IPv4 and IPv6.
//
// The records and their descriptions, which the readers see; the
// collector is in sockets.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"

// The A_NET_SOCK record: current counts from /proc/net/sockstat.
struct net_sock_record {
	uint32_t sockets_used;  // "sockets: used N"
	uint32_t tcp_in_use;    // "TCP: inuse N"
	uint32_t tcp_time_wait; // "tw N" on the TCP line
	uint32_t udp_in_use;    // "UDP: inuse N"
	uint32_t raw_in_use;    // "RAW: inuse N"
	uint32_t frag_in_use;   // "FRAG: inuse N"
};

inline constexpr field_desc net_sock_fields[] = {
	LORV_AT(net_sock_record, sockets_used, 0, u32, gauge, "",
		metric("lorv_sockstat_sockets_used", "", export_conv::none, "Sockets in use.")),
	LORV_AT(net_sock_record, tcp_in_use, 4, u32, gauge, "",
		metric("lorv_sockstat_tcp_inuse", "", export_conv::none, "TCP sockets in use.")),
	LORV_AT(net_sock_record, tcp_time_wait, 8, u32, gauge, "",
		metric("lorv_sockstat_tcp_tw", "", export_conv::none, "TCP sockets in TIME_WAIT.")),
	LORV_AT(net_sock_record, udp_in_use, 12, u32, gauge, "",
		metric("lorv_sockstat_udp_inuse", "", export_conv::none, "UDP sockets in use.")),
	LORV_AT(net_sock_record, raw_in_use, 16, u32, gauge, "",
		metric("lorv_sockstat_raw_inuse", "", export_conv::none, "Raw sockets in use.")),
	LORV_AT(net_sock_record, frag_in_use, 20, u32, gauge, "",
		metric("lorv_sockstat_frag_inuse", "", export_conv::none, "IP fragment queues in use.")),
};
inline constexpr record_layout net_sock_layout{"net_sock_record", sizeof(net_sock_record), net_sock_fields};
static_assert(record_layout_matches<net_sock_record>(net_sock_layout));

// The A_NET_SOCK6 record: current counts from /proc/net/sockstat6.
struct net_sock6_record {
	uint32_t tcp6_in_use;  // "TCP6: inuse N"
	uint32_t udp6_in_use;  // "UDP6: inuse N"
	uint32_t raw6_in_use;  // "RAW6: inuse N"
	uint32_t frag6_in_use; // "FRAG6: inuse N"
};

inline constexpr field_desc net_sock6_fields[] = {
	LORV_AT(net_sock6_record, tcp6_in_use, 0, u32, gauge, "",
		metric("lorv_sockstat_tcp6_inuse", "", export_conv::none, "TCP sockets of IPv6 in use.")),
	LORV_AT(net_sock6_record, udp6_in_use, 4, u32, gauge, "",
		metric("lorv_sockstat_udp6_inuse", "", export_conv::none, "UDP sockets of IPv6 in use.")),
	LORV_AT(net_sock6_record, raw6_in_use, 8, u32, gauge, "",
		metric("lorv_sockstat_raw6_inuse", "", export_conv::none, "Raw sockets of IPv6 in use.")),
	LORV_AT(net_sock6_record, frag6_in_use, 12, u32, gauge, "",
		metric("lorv_sockstat_frag6_inuse", "", export_conv::none, "IPv6 fragment queues in use.")),
};
inline constexpr record_layout net_sock6_layout{"net_sock6_record", sizeof(net_sock6_record),
						net_sock6_fields};
static_assert(record_layout_matches<net_sock6_record>(net_sock6_layout));

// The activities of this header, as the table lists them.
inline constexpr uint32_t A_NET_SOCK = 16;
inline constexpr activity_description net_sock_description{
	.id = A_NET_SOCK,
	.name = "A_NET_SOCK",
	.magic = 138,
	.layout = &net_sock_layout,
};

inline constexpr uint32_t A_NET_SOCK6 = 24;
inline constexpr activity_description net_sock6_description{
	.id = A_NET_SOCK6,
	.name = "A_NET_SOCK6",
	.magic = 138,
	.layout = &net_sock6_layout,
};
