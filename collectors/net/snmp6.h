// IPv6 protocol counters from /proc/net/snmp6.
//
// Five one-item activities.  Every field is named after the key of the
// /proc/net/snmp6 line it is filled from; the field lists below are thus
// also the key tables of the readers.  The records go unchanged into the
// data file: offsets must never move.
//
// The collector; its records and their descriptions are in snmp6_record.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/activity.h"
#include "collectors/net/snmp6_record.h"

// Each collector passes a->buffer on as void *, so nothing checks that it points to the matching
// record. If the source was not opened, the collector returns without touching the buffer or
// reporting it.
void collect_net_ip6(activity_desc *a);
void collect_net_eip6(activity_desc *a);
void collect_net_icmp6(activity_desc *a);
void collect_net_eicmp6(activity_desc *a);
void collect_net_udp6(activity_desc *a);

template <>
struct collector_of<A_NET_IP6> {
	static constexpr collector_part part{
		.options = 0,
		.group = GROUP_IPV6,
		.collect = collect_net_ip6,
	};
};

template <>
struct collector_of<A_NET_EIP6> {
	static constexpr collector_part part{
		.options = 0,
		.group = GROUP_IPV6,
		.collect = collect_net_eip6,
	};
};

template <>
struct collector_of<A_NET_ICMP6> {
	static constexpr collector_part part{
		.options = 0,
		.group = GROUP_IPV6,
		.collect = collect_net_icmp6,
	};
};

template <>
struct collector_of<A_NET_EICMP6> {
	static constexpr collector_part part{
		.options = 0,
		.group = GROUP_IPV6,
		.collect = collect_net_eicmp6,
	};
};

template <>
struct collector_of<A_NET_UDP6> {
	static constexpr collector_part part{
		.options = 0,
		.group = GROUP_IPV6,
		.collect = collect_net_udp6,
	};
};

// The fields of the record described by l from the bytes of
// /proc/net/snmp6, as its collector fills them.
void parse_snmp6(std::string_view text, const record_layout &l, void *record);
