// Sockets in use, IPv4 and IPv6.
//
// The collector; its records and their descriptions are in sockets_record.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/activity.h"
#include "collectors/net/sockets_record.h"

void collect_net_sock(activity_desc *a);
void collect_net_sock6(activity_desc *a);

template <>
struct collector_of<A_NET_SOCK> {
	static constexpr collector_part part{
		.options = ACT_SELECTED,
		.collect = collect_net_sock,
	};
};

template <>
struct collector_of<A_NET_SOCK6> {
	static constexpr collector_part part{
		.options = 0,
		.group = GROUP_IPV6,
		.collect = collect_net_sock6,
	};
};

// The parsers over the bytes of /proc/net/sockstat and sockstat6: each
// fills r as its collector does.
void parse_sockstat(std::string_view text, net_sock_record &r);
void parse_sockstat6(std::string_view text, net_sock6_record &r);
