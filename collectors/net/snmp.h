// IPv4 protocol counters from /proc/net/snmp.
//
// Seven one-item activities, each filled from the value line of one
// protocol.  The records go unchanged into the data file: offsets must
// never move.  Value numbers count from 1, the first value after the line
// prefix being value 1; for the ICMP records the number in parentheses is
// the one used when the kernel's Icmp heading has InCsumErrors (Linux 3.10
// and later), which stands third and shifts every later value by one.
//
// The collector; its records and their descriptions are in snmp_record.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/activity.h"
#include "collectors/net/snmp_record.h"

void collect_net_ip(activity_desc *a);
void collect_net_eip(activity_desc *a);
void collect_net_icmp(activity_desc *a);
void collect_net_eicmp(activity_desc *a);
void collect_net_tcp(activity_desc *a);
void collect_net_etcp(activity_desc *a);
void collect_net_udp(activity_desc *a);

// The readers: each fills one record, zeroed by the caller, from
// /proc/net/snmp.  Fields without a converted value stay zero.
void read_net_ip(net_ip_record *r);
void read_net_eip(net_eip_record *r);
void read_net_icmp(net_icmp_record *r);
void read_net_eicmp(net_eicmp_record *r);
void read_net_tcp(net_tcp_record *r);
void read_net_etcp(net_etcp_record *r);
void read_net_udp(net_udp_record *r);

// The two ICMP readers each choose their scan format once, at the first
// Icmp heading line they see, and keep it for the life of the process.
// Tests forget both choices with this.
void reset_icmp_formats();

template <>
struct collector_of<A_NET_IP> {
	static constexpr collector_part part{
		.options = 0,
		.group = GROUP_SNMP,
		.collect = collect_net_ip,
	};
};

template <>
struct collector_of<A_NET_EIP> {
	static constexpr collector_part part{
		.options = 0,
		.group = GROUP_SNMP,
		.collect = collect_net_eip,
	};
};

template <>
struct collector_of<A_NET_ICMP> {
	static constexpr collector_part part{
		.options = 0,
		.group = GROUP_SNMP,
		.collect = collect_net_icmp,
	};
};

template <>
struct collector_of<A_NET_EICMP> {
	static constexpr collector_part part{
		.options = 0,
		.group = GROUP_SNMP,
		.collect = collect_net_eicmp,
	};
};

template <>
struct collector_of<A_NET_TCP> {
	static constexpr collector_part part{
		.options = 0,
		.group = GROUP_SNMP,
		.collect = collect_net_tcp,
	};
};

template <>
struct collector_of<A_NET_ETCP> {
	static constexpr collector_part part{
		.options = 0,
		.group = GROUP_SNMP,
		.collect = collect_net_etcp,
	};
};

template <>
struct collector_of<A_NET_UDP> {
	static constexpr collector_part part{
		.options = 0,
		.group = GROUP_SNMP,
		.collect = collect_net_udp,
	};
};
