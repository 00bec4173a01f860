// IPv6 protocol counters from /proc/net/snmp6.
//
// Five one-item activities.  Every field is named after the key of the
// /proc/net/snmp6 line it is filled from; the field lists below are thus
// also the key tables of the readers.  The records go unchanged into the
// data file: offsets must never move.
//
// The records and their descriptions, which the readers see; the
// collector is in snmp6.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"

// A_NET_IP6 and A_NET_EIP6 hold 64-bit fields ("%llu"); A_NET_ICMP6,
// A_NET_EICMP6 and A_NET_UDP6 hold long slots ("%lu", saturating at
// 4294967295).

struct net_ip6_record {
	uint64_t Ip6InReceives;
	uint64_t Ip6OutForwDatagrams;
	uint64_t Ip6InDelivers;
	uint64_t Ip6OutRequests;
	uint64_t Ip6ReasmReqds;
	uint64_t Ip6ReasmOKs;
	uint64_t Ip6InMcastPkts;
	uint64_t Ip6OutMcastPkts;
	uint64_t Ip6FragOKs;
	uint64_t Ip6FragCreates;
};

inline constexpr field_desc net_ip6_fields[] = {
	LORV_AT(net_ip6_record, Ip6InReceives, 0, u64, counter, "",
		metric("lorv_netstat_ip6_in_receives", "", export_conv::none,
		       "The counter Ip6InReceives of /proc/net/snmp6.")),
	LORV_AT(net_ip6_record, Ip6OutForwDatagrams, 8, u64, counter, "",
		metric("lorv_netstat_ip6_out_forw_datagrams", "", export_conv::none,
		       "The counter Ip6OutForwDatagrams of /proc/net/snmp6.")),
	LORV_AT(net_ip6_record, Ip6InDelivers, 16, u64, counter, "",
		metric("lorv_netstat_ip6_in_delivers", "", export_conv::none,
		       "The counter Ip6InDelivers of /proc/net/snmp6.")),
	LORV_AT(net_ip6_record, Ip6OutRequests, 24, u64, counter, "",
		metric("lorv_netstat_ip6_out_requests", "", export_conv::none,
		       "The counter Ip6OutRequests of /proc/net/snmp6.")),
	LORV_AT(net_ip6_record, Ip6ReasmReqds, 32, u64, counter, "",
		metric("lorv_netstat_ip6_reasm_reqds", "", export_conv::none,
		       "The counter Ip6ReasmReqds of /proc/net/snmp6.")),
	LORV_AT(net_ip6_record, Ip6ReasmOKs, 40, u64, counter, "",
		metric("lorv_netstat_ip6_reasm_oks", "", export_conv::none,
		       "The counter Ip6ReasmOKs of /proc/net/snmp6.")),
	LORV_AT(net_ip6_record, Ip6InMcastPkts, 48, u64, counter, "",
		metric("lorv_netstat_ip6_in_mcast_pkts", "", export_conv::none,
		       "The counter Ip6InMcastPkts of /proc/net/snmp6.")),
	LORV_AT(net_ip6_record, Ip6OutMcastPkts, 56, u64, counter, "",
		metric("lorv_netstat_ip6_out_mcast_pkts", "", export_conv::none,
		       "The counter Ip6OutMcastPkts of /proc/net/snmp6.")),
	LORV_AT(net_ip6_record, Ip6FragOKs, 64, u64, counter, "",
		metric("lorv_netstat_ip6_frag_oks", "", export_conv::none,
		       "The counter Ip6FragOKs of /proc/net/snmp6.")),
	LORV_AT(net_ip6_record, Ip6FragCreates, 72, u64, counter, "",
		metric("lorv_netstat_ip6_frag_creates", "", export_conv::none,
		       "The counter Ip6FragCreates of /proc/net/snmp6.")),
};
inline constexpr record_layout net_ip6_layout{"net_ip6_record", sizeof(net_ip6_record), net_ip6_fields};
static_assert(record_layout_matches<net_ip6_record>(net_ip6_layout));

struct net_eip6_record {
	uint64_t Ip6InHdrErrors;
	uint64_t Ip6InAddrErrors;
	uint64_t Ip6InUnknownProtos;
	uint64_t Ip6InTooBigErrors;
	uint64_t Ip6InDiscards;
	uint64_t Ip6OutDiscards;
	uint64_t Ip6InNoRoutes;
	uint64_t Ip6OutNoRoutes;
	uint64_t Ip6ReasmFails;
	uint64_t Ip6FragFails;
	uint64_t Ip6InTruncatedPkts;
};

inline constexpr field_desc net_eip6_fields[] = {
	LORV_AT(net_eip6_record, Ip6InHdrErrors, 0, u64, counter, "",
		metric("lorv_netstat_ip6_in_hdr_errors", "", export_conv::none,
		       "The counter Ip6InHdrErrors of /proc/net/snmp6.")),
	LORV_AT(net_eip6_record, Ip6InAddrErrors, 8, u64, counter, "",
		metric("lorv_netstat_ip6_in_addr_errors", "", export_conv::none,
		       "The counter Ip6InAddrErrors of /proc/net/snmp6.")),
	LORV_AT(net_eip6_record, Ip6InUnknownProtos, 16, u64, counter, "",
		metric("lorv_netstat_ip6_in_unknown_protos", "", export_conv::none,
		       "The counter Ip6InUnknownProtos of /proc/net/snmp6.")),
	LORV_AT(net_eip6_record, Ip6InTooBigErrors, 24, u64, counter, "",
		metric("lorv_netstat_ip6_in_too_big_errors", "", export_conv::none,
		       "The counter Ip6InTooBigErrors of /proc/net/snmp6.")),
	LORV_AT(net_eip6_record, Ip6InDiscards, 32, u64, counter, "",
		metric("lorv_netstat_ip6_in_discards", "", export_conv::none,
		       "The counter Ip6InDiscards of /proc/net/snmp6.")),
	LORV_AT(net_eip6_record, Ip6OutDiscards, 40, u64, counter, "",
		metric("lorv_netstat_ip6_out_discards", "", export_conv::none,
		       "The counter Ip6OutDiscards of /proc/net/snmp6.")),
	LORV_AT(net_eip6_record, Ip6InNoRoutes, 48, u64, counter, "",
		metric("lorv_netstat_ip6_in_no_routes", "", export_conv::none,
		       "The counter Ip6InNoRoutes of /proc/net/snmp6.")),
	LORV_AT(net_eip6_record, Ip6OutNoRoutes, 56, u64, counter, "",
		metric("lorv_netstat_ip6_out_no_routes", "", export_conv::none,
		       "The counter Ip6OutNoRoutes of /proc/net/snmp6.")),
	LORV_AT(net_eip6_record, Ip6ReasmFails, 64, u64, counter, "",
		metric("lorv_netstat_ip6_reasm_fails", "", export_conv::none,
		       "The counter Ip6ReasmFails of /proc/net/snmp6.")),
	LORV_AT(net_eip6_record, Ip6FragFails, 72, u64, counter, "",
		metric("lorv_netstat_ip6_frag_fails", "", export_conv::none,
		       "The counter Ip6FragFails of /proc/net/snmp6.")),
	LORV_AT(net_eip6_record, Ip6InTruncatedPkts, 80, u64, counter, "",
		metric("lorv_netstat_ip6_in_truncated_pkts", "", export_conv::none,
		       "The counter Ip6InTruncatedPkts of /proc/net/snmp6.")),
};
inline constexpr record_layout net_eip6_layout{"net_eip6_record", sizeof(net_eip6_record), net_eip6_fields};
static_assert(record_layout_matches<net_eip6_record>(net_eip6_layout));

struct net_icmp6_record {
	uint32_t Icmp6InMsgs;
	uint32_t Icmp6InMsgs_hi; // its upper half
	uint32_t Icmp6OutMsgs;
	uint32_t Icmp6OutMsgs_hi; // its upper half
	uint32_t Icmp6InEchos;
	uint32_t Icmp6InEchos_hi; // its upper half
	uint32_t Icmp6InEchoReplies;
	uint32_t Icmp6InEchoReplies_hi; // its upper half
	uint32_t Icmp6OutEchoReplies;
	uint32_t Icmp6OutEchoReplies_hi; // its upper half
	uint32_t Icmp6InGroupMembQueries;
	uint32_t Icmp6InGroupMembQueries_hi; // its upper half
	uint32_t Icmp6InGroupMembResponses;
	uint32_t Icmp6InGroupMembResponses_hi; // its upper half
	uint32_t Icmp6OutGroupMembResponses;
	uint32_t Icmp6OutGroupMembResponses_hi; // its upper half
	uint32_t Icmp6InGroupMembReductions;
	uint32_t Icmp6InGroupMembReductions_hi; // its upper half
	uint32_t Icmp6OutGroupMembReductions;
	uint32_t Icmp6OutGroupMembReductions_hi; // its upper half
	uint32_t Icmp6InRouterSolicits;
	uint32_t Icmp6InRouterSolicits_hi; // its upper half
	uint32_t Icmp6OutRouterSolicits;
	uint32_t Icmp6OutRouterSolicits_hi; // its upper half
	uint32_t Icmp6InRouterAdvertisements;
	uint32_t Icmp6InRouterAdvertisements_hi; // its upper half
	uint32_t Icmp6InNeighborSolicits;
	uint32_t Icmp6InNeighborSolicits_hi; // its upper half
	uint32_t Icmp6OutNeighborSolicits;
	uint32_t Icmp6OutNeighborSolicits_hi; // its upper half
	uint32_t Icmp6InNeighborAdvertisements;
	uint32_t Icmp6InNeighborAdvertisements_hi; // its upper half
	uint32_t Icmp6OutNeighborAdvertisements;
	uint32_t Icmp6OutNeighborAdvertisements_hi; // its upper half
};

inline constexpr field_desc net_icmp6_fields[] = {
	LORV_LONG_AT(net_icmp6_record, Icmp6InMsgs, 0, counter, "",
		     metric("lorv_netstat_icmp6_in_msgs", "", export_conv::none,
			    "The counter Icmp6InMsgs of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6OutMsgs, 8, counter, "",
		     metric("lorv_netstat_icmp6_out_msgs", "", export_conv::none,
			    "The counter Icmp6OutMsgs of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6InEchos, 16, counter, "",
		     metric("lorv_netstat_icmp6_in_echos", "", export_conv::none,
			    "The counter Icmp6InEchos of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6InEchoReplies, 24, counter, "",
		     metric("lorv_netstat_icmp6_in_echo_replies", "", export_conv::none,
			    "The counter Icmp6InEchoReplies of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6OutEchoReplies, 32, counter, "",
		     metric("lorv_netstat_icmp6_out_echo_replies", "", export_conv::none,
			    "The counter Icmp6OutEchoReplies of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6InGroupMembQueries, 40, counter, "",
		     metric("lorv_netstat_icmp6_in_group_memb_queries", "", export_conv::none,
			    "The counter Icmp6InGroupMembQueries of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6InGroupMembResponses, 48, counter, "",
		     metric("lorv_netstat_icmp6_in_group_memb_responses", "", export_conv::none,
			    "The counter Icmp6InGroupMembResponses of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6OutGroupMembResponses, 56, counter, "",
		     metric("lorv_netstat_icmp6_out_group_memb_responses", "", export_conv::none,
			    "The counter Icmp6OutGroupMembResponses of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6InGroupMembReductions, 64, counter, "",
		     metric("lorv_netstat_icmp6_in_group_memb_reductions", "", export_conv::none,
			    "The counter Icmp6InGroupMembReductions of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6OutGroupMembReductions, 72, counter, "",
		     metric("lorv_netstat_icmp6_out_group_memb_reductions", "", export_conv::none,
			    "The counter Icmp6OutGroupMembReductions of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6InRouterSolicits, 80, counter, "",
		     metric("lorv_netstat_icmp6_in_router_solicits", "", export_conv::none,
			    "The counter Icmp6InRouterSolicits of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6OutRouterSolicits, 88, counter, "",
		     metric("lorv_netstat_icmp6_out_router_solicits", "", export_conv::none,
			    "The counter Icmp6OutRouterSolicits of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6InRouterAdvertisements, 96, counter, "",
		     metric("lorv_netstat_icmp6_in_router_advertisements", "", export_conv::none,
			    "The counter Icmp6InRouterAdvertisements of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6InNeighborSolicits, 104, counter, "",
		     metric("lorv_netstat_icmp6_in_neighbor_solicits", "", export_conv::none,
			    "The counter Icmp6InNeighborSolicits of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6OutNeighborSolicits, 112, counter, "",
		     metric("lorv_netstat_icmp6_out_neighbor_solicits", "", export_conv::none,
			    "The counter Icmp6OutNeighborSolicits of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6InNeighborAdvertisements, 120, counter, "",
		     metric("lorv_netstat_icmp6_in_neighbor_advertisements", "", export_conv::none,
			    "The counter Icmp6InNeighborAdvertisements of /proc/net/snmp6.")),
	LORV_LONG_AT(net_icmp6_record, Icmp6OutNeighborAdvertisements, 128, counter, "",
		     metric("lorv_netstat_icmp6_out_neighbor_advertisements", "", export_conv::none,
			    "The counter Icmp6OutNeighborAdvertisements of /proc/net/snmp6.")),
};
inline constexpr record_layout net_icmp6_layout{"net_icmp6_record", sizeof(net_icmp6_record),
						net_icmp6_fields};
static_assert(record_layout_matches<net_icmp6_record>(net_icmp6_layout));

struct net_eicmp6_record {
	uint32_t Icmp6InErrors;
	uint32_t Icmp6InErrors_hi; // its upper half
	uint32_t Icmp6InDestUnreachs;
	uint32_t Icmp6InDestUnreachs_hi; // its upper half
	uint32_t Icmp6OutDestUnreachs;
	uint32_t Icmp6OutDestUnreachs_hi; // its upper half
	uint32_t Icmp6InTimeExcds;
	uint32_t Icmp6InTimeExcds_hi; // its upper half
	uint32_t Icmp6OutTimeExcds;
	uint32_t Icmp6OutTimeExcds_hi; // its upper half
	uint32_t Icmp6InParmProblems;
	uint32_t Icmp6InParmProblems_hi; // its upper half
	uint32_t Icmp6OutParmProblems;
	uint32_t Icmp6OutParmProblems_hi; // its upper half
	uint32_t Icmp6InRedirects;
	uint32_t Icmp6InRedirects_hi; // its upper half
	uint32_t Icmp6OutRedirects;
	uint32_t Icmp6OutRedirects_hi; // its upper half
	uint32_t Icmp6InPktTooBigs;
	uint32_t Icmp6InPktTooBigs_hi; // its upper half
	uint32_t Icmp6OutPktTooBigs;
	uint32_t Icmp6OutPktTooBigs_hi; // its upper half
};

inline constexpr field_desc net_eicmp6_fields[] = {
	LORV_LONG_AT(net_eicmp6_record, Icmp6InErrors, 0, counter, "",
		     metric("lorv_netstat_icmp6_in_errors", "", export_conv::none,
			    "The counter Icmp6InErrors of /proc/net/snmp6.")),
	LORV_LONG_AT(net_eicmp6_record, Icmp6InDestUnreachs, 8, counter, "",
		     metric("lorv_netstat_icmp6_in_dest_unreachs", "", export_conv::none,
			    "The counter Icmp6InDestUnreachs of /proc/net/snmp6.")),
	LORV_LONG_AT(net_eicmp6_record, Icmp6OutDestUnreachs, 16, counter, "",
		     metric("lorv_netstat_icmp6_out_dest_unreachs", "", export_conv::none,
			    "The counter Icmp6OutDestUnreachs of /proc/net/snmp6.")),
	LORV_LONG_AT(net_eicmp6_record, Icmp6InTimeExcds, 24, counter, "",
		     metric("lorv_netstat_icmp6_in_time_excds", "", export_conv::none,
			    "The counter Icmp6InTimeExcds of /proc/net/snmp6.")),
	LORV_LONG_AT(net_eicmp6_record, Icmp6OutTimeExcds, 32, counter, "",
		     metric("lorv_netstat_icmp6_out_time_excds", "", export_conv::none,
			    "The counter Icmp6OutTimeExcds of /proc/net/snmp6.")),
	LORV_LONG_AT(net_eicmp6_record, Icmp6InParmProblems, 40, counter, "",
		     metric("lorv_netstat_icmp6_in_parm_problems", "", export_conv::none,
			    "The counter Icmp6InParmProblems of /proc/net/snmp6.")),
	LORV_LONG_AT(net_eicmp6_record, Icmp6OutParmProblems, 48, counter, "",
		     metric("lorv_netstat_icmp6_out_parm_problems", "", export_conv::none,
			    "The counter Icmp6OutParmProblems of /proc/net/snmp6.")),
	LORV_LONG_AT(net_eicmp6_record, Icmp6InRedirects, 56, counter, "",
		     metric("lorv_netstat_icmp6_in_redirects", "", export_conv::none,
			    "The counter Icmp6InRedirects of /proc/net/snmp6.")),
	LORV_LONG_AT(net_eicmp6_record, Icmp6OutRedirects, 64, counter, "",
		     metric("lorv_netstat_icmp6_out_redirects", "", export_conv::none,
			    "The counter Icmp6OutRedirects of /proc/net/snmp6.")),
	LORV_LONG_AT(net_eicmp6_record, Icmp6InPktTooBigs, 72, counter, "",
		     metric("lorv_netstat_icmp6_in_pkt_too_bigs", "", export_conv::none,
			    "The counter Icmp6InPktTooBigs of /proc/net/snmp6.")),
	LORV_LONG_AT(net_eicmp6_record, Icmp6OutPktTooBigs, 80, counter, "",
		     metric("lorv_netstat_icmp6_out_pkt_too_bigs", "", export_conv::none,
			    "The counter Icmp6OutPktTooBigs of /proc/net/snmp6.")),
};
inline constexpr record_layout net_eicmp6_layout{"net_eicmp6_record", sizeof(net_eicmp6_record),
						 net_eicmp6_fields};
static_assert(record_layout_matches<net_eicmp6_record>(net_eicmp6_layout));

struct net_udp6_record {
	uint32_t Udp6InDatagrams;
	uint32_t Udp6InDatagrams_hi; // its upper half
	uint32_t Udp6OutDatagrams;
	uint32_t Udp6OutDatagrams_hi; // its upper half
	uint32_t Udp6NoPorts;
	uint32_t Udp6NoPorts_hi; // its upper half
	uint32_t Udp6InErrors;
	uint32_t Udp6InErrors_hi; // its upper half
};

inline constexpr field_desc net_udp6_fields[] = {
	LORV_LONG_AT(net_udp6_record, Udp6InDatagrams, 0, counter, "",
		     metric("lorv_netstat_udp6_in_datagrams", "", export_conv::none,
			    "The counter Udp6InDatagrams of /proc/net/snmp6.")),
	LORV_LONG_AT(net_udp6_record, Udp6OutDatagrams, 8, counter, "",
		     metric("lorv_netstat_udp6_out_datagrams", "", export_conv::none,
			    "The counter Udp6OutDatagrams of /proc/net/snmp6.")),
	LORV_LONG_AT(net_udp6_record, Udp6NoPorts, 16, counter, "",
		     metric("lorv_netstat_udp6_no_ports", "", export_conv::none,
			    "The counter Udp6NoPorts of /proc/net/snmp6.")),
	LORV_LONG_AT(net_udp6_record, Udp6InErrors, 24, counter, "",
		     metric("lorv_netstat_udp6_in_errors", "", export_conv::none,
			    "The counter Udp6InErrors of /proc/net/snmp6.")),
};
inline constexpr record_layout net_udp6_layout{"net_udp6_record", sizeof(net_udp6_record), net_udp6_fields};
static_assert(record_layout_matches<net_udp6_record>(net_udp6_layout));

// The activities of this header, as the table lists them.
inline constexpr uint32_t A_NET_IP6 = 25;
inline constexpr activity_description net_ip6_description{
	.id = A_NET_IP6,
	.name = "A_NET_IP6",
	.magic = 140,
	.layout = &net_ip6_layout,
};

inline constexpr uint32_t A_NET_EIP6 = 26;
inline constexpr activity_description net_eip6_description{
	.id = A_NET_EIP6,
	.name = "A_NET_EIP6",
	.magic = 140,
	.layout = &net_eip6_layout,
};

inline constexpr uint32_t A_NET_ICMP6 = 27;
inline constexpr activity_description net_icmp6_description{
	.id = A_NET_ICMP6,
	.name = "A_NET_ICMP6",
	.magic = 138,
	.layout = &net_icmp6_layout,
};

inline constexpr uint32_t A_NET_EICMP6 = 28;
inline constexpr activity_description net_eicmp6_description{
	.id = A_NET_EICMP6,
	.name = "A_NET_EICMP6",
	.magic = 138,
	.layout = &net_eicmp6_layout,
};

inline constexpr uint32_t A_NET_UDP6 = 29;
inline constexpr activity_description net_udp6_description{
	.id = A_NET_UDP6,
	.name = "A_NET_UDP6",
	.magic = 138,
	.layout = &net_udp6_layout,
};
