// IPv6 protocol counters from /proc/net/snmp6.
//
// Five one-item activities.  Every field is named after the key of the
// /proc/net/snmp6 line it is filled from; the field lists below are thus
// also the key tables of the readers.  The records go unchanged into the
// data file: offsets must never move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/layout.h"
#include "collectors/net/snmp_fields.h"
#include "registry/activity.h"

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
static_assert(sizeof(net_ip6_record) == 80);
static_assert(offsetof(net_ip6_record, Ip6InReceives) == 0);
static_assert(offsetof(net_ip6_record, Ip6OutForwDatagrams) == 8);
static_assert(offsetof(net_ip6_record, Ip6InDelivers) == 16);
static_assert(offsetof(net_ip6_record, Ip6OutRequests) == 24);
static_assert(offsetof(net_ip6_record, Ip6ReasmReqds) == 32);
static_assert(offsetof(net_ip6_record, Ip6ReasmOKs) == 40);
static_assert(offsetof(net_ip6_record, Ip6InMcastPkts) == 48);
static_assert(offsetof(net_ip6_record, Ip6OutMcastPkts) == 56);
static_assert(offsetof(net_ip6_record, Ip6FragOKs) == 64);
static_assert(offsetof(net_ip6_record, Ip6FragCreates) == 72);
static_assert(std::is_standard_layout_v<net_ip6_record>);
static_assert(std::has_unique_object_representations_v<net_ip6_record>);

inline constexpr field_desc net_ip6_fields[] = {
	LORV_FIELD(net_ip6_record, Ip6InReceives, u64, counter, ""),
	LORV_FIELD(net_ip6_record, Ip6OutForwDatagrams, u64, counter, ""),
	LORV_FIELD(net_ip6_record, Ip6InDelivers, u64, counter, ""),
	LORV_FIELD(net_ip6_record, Ip6OutRequests, u64, counter, ""),
	LORV_FIELD(net_ip6_record, Ip6ReasmReqds, u64, counter, ""),
	LORV_FIELD(net_ip6_record, Ip6ReasmOKs, u64, counter, ""),
	LORV_FIELD(net_ip6_record, Ip6InMcastPkts, u64, counter, ""),
	LORV_FIELD(net_ip6_record, Ip6OutMcastPkts, u64, counter, ""),
	LORV_FIELD(net_ip6_record, Ip6FragOKs, u64, counter, ""),
	LORV_FIELD(net_ip6_record, Ip6FragCreates, u64, counter, ""),
};
inline constexpr record_layout net_ip6_layout{"net_ip6_record", sizeof(net_ip6_record), net_ip6_fields};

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
static_assert(sizeof(net_eip6_record) == 88);
static_assert(offsetof(net_eip6_record, Ip6InHdrErrors) == 0);
static_assert(offsetof(net_eip6_record, Ip6InAddrErrors) == 8);
static_assert(offsetof(net_eip6_record, Ip6InUnknownProtos) == 16);
static_assert(offsetof(net_eip6_record, Ip6InTooBigErrors) == 24);
static_assert(offsetof(net_eip6_record, Ip6InDiscards) == 32);
static_assert(offsetof(net_eip6_record, Ip6OutDiscards) == 40);
static_assert(offsetof(net_eip6_record, Ip6InNoRoutes) == 48);
static_assert(offsetof(net_eip6_record, Ip6OutNoRoutes) == 56);
static_assert(offsetof(net_eip6_record, Ip6ReasmFails) == 64);
static_assert(offsetof(net_eip6_record, Ip6FragFails) == 72);
static_assert(offsetof(net_eip6_record, Ip6InTruncatedPkts) == 80);
static_assert(std::is_standard_layout_v<net_eip6_record>);
static_assert(std::has_unique_object_representations_v<net_eip6_record>);

inline constexpr field_desc net_eip6_fields[] = {
	LORV_FIELD(net_eip6_record, Ip6InHdrErrors, u64, counter, ""),
	LORV_FIELD(net_eip6_record, Ip6InAddrErrors, u64, counter, ""),
	LORV_FIELD(net_eip6_record, Ip6InUnknownProtos, u64, counter, ""),
	LORV_FIELD(net_eip6_record, Ip6InTooBigErrors, u64, counter, ""),
	LORV_FIELD(net_eip6_record, Ip6InDiscards, u64, counter, ""),
	LORV_FIELD(net_eip6_record, Ip6OutDiscards, u64, counter, ""),
	LORV_FIELD(net_eip6_record, Ip6InNoRoutes, u64, counter, ""),
	LORV_FIELD(net_eip6_record, Ip6OutNoRoutes, u64, counter, ""),
	LORV_FIELD(net_eip6_record, Ip6ReasmFails, u64, counter, ""),
	LORV_FIELD(net_eip6_record, Ip6FragFails, u64, counter, ""),
	LORV_FIELD(net_eip6_record, Ip6InTruncatedPkts, u64, counter, ""),
};
inline constexpr record_layout net_eip6_layout{"net_eip6_record", sizeof(net_eip6_record), net_eip6_fields};

struct net_icmp6_record {
	uint32_t Icmp6InMsgs;
	uint32_t Icmp6InMsgs_hi; // always 0
	uint32_t Icmp6OutMsgs;
	uint32_t Icmp6OutMsgs_hi; // always 0
	uint32_t Icmp6InEchos;
	uint32_t Icmp6InEchos_hi; // always 0
	uint32_t Icmp6InEchoReplies;
	uint32_t Icmp6InEchoReplies_hi; // always 0
	uint32_t Icmp6OutEchoReplies;
	uint32_t Icmp6OutEchoReplies_hi; // always 0
	uint32_t Icmp6InGroupMembQueries;
	uint32_t Icmp6InGroupMembQueries_hi; // always 0
	uint32_t Icmp6InGroupMembResponses;
	uint32_t Icmp6InGroupMembResponses_hi; // always 0
	uint32_t Icmp6OutGroupMembResponses;
	uint32_t Icmp6OutGroupMembResponses_hi; // always 0
	uint32_t Icmp6InGroupMembReductions;
	uint32_t Icmp6InGroupMembReductions_hi; // always 0
	uint32_t Icmp6OutGroupMembReductions;
	uint32_t Icmp6OutGroupMembReductions_hi; // always 0
	uint32_t Icmp6InRouterSolicits;
	uint32_t Icmp6InRouterSolicits_hi; // always 0
	uint32_t Icmp6OutRouterSolicits;
	uint32_t Icmp6OutRouterSolicits_hi; // always 0
	uint32_t Icmp6InRouterAdvertisements;
	uint32_t Icmp6InRouterAdvertisements_hi; // always 0
	uint32_t Icmp6InNeighborSolicits;
	uint32_t Icmp6InNeighborSolicits_hi; // always 0
	uint32_t Icmp6OutNeighborSolicits;
	uint32_t Icmp6OutNeighborSolicits_hi; // always 0
	uint32_t Icmp6InNeighborAdvertisements;
	uint32_t Icmp6InNeighborAdvertisements_hi; // always 0
	uint32_t Icmp6OutNeighborAdvertisements;
	uint32_t Icmp6OutNeighborAdvertisements_hi; // always 0
};
static_assert(sizeof(net_icmp6_record) == 136);
static_assert(offsetof(net_icmp6_record, Icmp6InMsgs) == 0);
static_assert(offsetof(net_icmp6_record, Icmp6InMsgs_hi) == 4);
static_assert(offsetof(net_icmp6_record, Icmp6OutMsgs) == 8);
static_assert(offsetof(net_icmp6_record, Icmp6OutMsgs_hi) == 12);
static_assert(offsetof(net_icmp6_record, Icmp6InEchos) == 16);
static_assert(offsetof(net_icmp6_record, Icmp6InEchos_hi) == 20);
static_assert(offsetof(net_icmp6_record, Icmp6InEchoReplies) == 24);
static_assert(offsetof(net_icmp6_record, Icmp6InEchoReplies_hi) == 28);
static_assert(offsetof(net_icmp6_record, Icmp6OutEchoReplies) == 32);
static_assert(offsetof(net_icmp6_record, Icmp6OutEchoReplies_hi) == 36);
static_assert(offsetof(net_icmp6_record, Icmp6InGroupMembQueries) == 40);
static_assert(offsetof(net_icmp6_record, Icmp6InGroupMembQueries_hi) == 44);
static_assert(offsetof(net_icmp6_record, Icmp6InGroupMembResponses) == 48);
static_assert(offsetof(net_icmp6_record, Icmp6InGroupMembResponses_hi) == 52);
static_assert(offsetof(net_icmp6_record, Icmp6OutGroupMembResponses) == 56);
static_assert(offsetof(net_icmp6_record, Icmp6OutGroupMembResponses_hi) == 60);
static_assert(offsetof(net_icmp6_record, Icmp6InGroupMembReductions) == 64);
static_assert(offsetof(net_icmp6_record, Icmp6InGroupMembReductions_hi) == 68);
static_assert(offsetof(net_icmp6_record, Icmp6OutGroupMembReductions) == 72);
static_assert(offsetof(net_icmp6_record, Icmp6OutGroupMembReductions_hi) == 76);
static_assert(offsetof(net_icmp6_record, Icmp6InRouterSolicits) == 80);
static_assert(offsetof(net_icmp6_record, Icmp6InRouterSolicits_hi) == 84);
static_assert(offsetof(net_icmp6_record, Icmp6OutRouterSolicits) == 88);
static_assert(offsetof(net_icmp6_record, Icmp6OutRouterSolicits_hi) == 92);
static_assert(offsetof(net_icmp6_record, Icmp6InRouterAdvertisements) == 96);
static_assert(offsetof(net_icmp6_record, Icmp6InRouterAdvertisements_hi) == 100);
static_assert(offsetof(net_icmp6_record, Icmp6InNeighborSolicits) == 104);
static_assert(offsetof(net_icmp6_record, Icmp6InNeighborSolicits_hi) == 108);
static_assert(offsetof(net_icmp6_record, Icmp6OutNeighborSolicits) == 112);
static_assert(offsetof(net_icmp6_record, Icmp6OutNeighborSolicits_hi) == 116);
static_assert(offsetof(net_icmp6_record, Icmp6InNeighborAdvertisements) == 120);
static_assert(offsetof(net_icmp6_record, Icmp6InNeighborAdvertisements_hi) == 124);
static_assert(offsetof(net_icmp6_record, Icmp6OutNeighborAdvertisements) == 128);
static_assert(offsetof(net_icmp6_record, Icmp6OutNeighborAdvertisements_hi) == 132);
static_assert(std::is_standard_layout_v<net_icmp6_record>);
static_assert(std::has_unique_object_representations_v<net_icmp6_record>);

inline constexpr field_desc net_icmp6_fields[] = {
	LORV_LONG_FIELD(net_icmp6_record, Icmp6InMsgs, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6OutMsgs, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6InEchos, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6InEchoReplies, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6OutEchoReplies, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6InGroupMembQueries, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6InGroupMembResponses, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6OutGroupMembResponses, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6InGroupMembReductions, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6OutGroupMembReductions, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6InRouterSolicits, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6OutRouterSolicits, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6InRouterAdvertisements, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6InNeighborSolicits, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6OutNeighborSolicits, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6InNeighborAdvertisements, counter, ""),
	LORV_LONG_FIELD(net_icmp6_record, Icmp6OutNeighborAdvertisements, counter, ""),
};
inline constexpr record_layout net_icmp6_layout{"net_icmp6_record", sizeof(net_icmp6_record), net_icmp6_fields};

struct net_eicmp6_record {
	uint32_t Icmp6InErrors;
	uint32_t Icmp6InErrors_hi; // always 0
	uint32_t Icmp6InDestUnreachs;
	uint32_t Icmp6InDestUnreachs_hi; // always 0
	uint32_t Icmp6OutDestUnreachs;
	uint32_t Icmp6OutDestUnreachs_hi; // always 0
	uint32_t Icmp6InTimeExcds;
	uint32_t Icmp6InTimeExcds_hi; // always 0
	uint32_t Icmp6OutTimeExcds;
	uint32_t Icmp6OutTimeExcds_hi; // always 0
	uint32_t Icmp6InParmProblems;
	uint32_t Icmp6InParmProblems_hi; // always 0
	uint32_t Icmp6OutParmProblems;
	uint32_t Icmp6OutParmProblems_hi; // always 0
	uint32_t Icmp6InRedirects;
	uint32_t Icmp6InRedirects_hi; // always 0
	uint32_t Icmp6OutRedirects;
	uint32_t Icmp6OutRedirects_hi; // always 0
	uint32_t Icmp6InPktTooBigs;
	uint32_t Icmp6InPktTooBigs_hi; // always 0
	uint32_t Icmp6OutPktTooBigs;
	uint32_t Icmp6OutPktTooBigs_hi; // always 0
};
static_assert(sizeof(net_eicmp6_record) == 88);
static_assert(offsetof(net_eicmp6_record, Icmp6InErrors) == 0);
static_assert(offsetof(net_eicmp6_record, Icmp6InErrors_hi) == 4);
static_assert(offsetof(net_eicmp6_record, Icmp6InDestUnreachs) == 8);
static_assert(offsetof(net_eicmp6_record, Icmp6InDestUnreachs_hi) == 12);
static_assert(offsetof(net_eicmp6_record, Icmp6OutDestUnreachs) == 16);
static_assert(offsetof(net_eicmp6_record, Icmp6OutDestUnreachs_hi) == 20);
static_assert(offsetof(net_eicmp6_record, Icmp6InTimeExcds) == 24);
static_assert(offsetof(net_eicmp6_record, Icmp6InTimeExcds_hi) == 28);
static_assert(offsetof(net_eicmp6_record, Icmp6OutTimeExcds) == 32);
static_assert(offsetof(net_eicmp6_record, Icmp6OutTimeExcds_hi) == 36);
static_assert(offsetof(net_eicmp6_record, Icmp6InParmProblems) == 40);
static_assert(offsetof(net_eicmp6_record, Icmp6InParmProblems_hi) == 44);
static_assert(offsetof(net_eicmp6_record, Icmp6OutParmProblems) == 48);
static_assert(offsetof(net_eicmp6_record, Icmp6OutParmProblems_hi) == 52);
static_assert(offsetof(net_eicmp6_record, Icmp6InRedirects) == 56);
static_assert(offsetof(net_eicmp6_record, Icmp6InRedirects_hi) == 60);
static_assert(offsetof(net_eicmp6_record, Icmp6OutRedirects) == 64);
static_assert(offsetof(net_eicmp6_record, Icmp6OutRedirects_hi) == 68);
static_assert(offsetof(net_eicmp6_record, Icmp6InPktTooBigs) == 72);
static_assert(offsetof(net_eicmp6_record, Icmp6InPktTooBigs_hi) == 76);
static_assert(offsetof(net_eicmp6_record, Icmp6OutPktTooBigs) == 80);
static_assert(offsetof(net_eicmp6_record, Icmp6OutPktTooBigs_hi) == 84);
static_assert(std::is_standard_layout_v<net_eicmp6_record>);
static_assert(std::has_unique_object_representations_v<net_eicmp6_record>);

inline constexpr field_desc net_eicmp6_fields[] = {
	LORV_LONG_FIELD(net_eicmp6_record, Icmp6InErrors, counter, ""),
	LORV_LONG_FIELD(net_eicmp6_record, Icmp6InDestUnreachs, counter, ""),
	LORV_LONG_FIELD(net_eicmp6_record, Icmp6OutDestUnreachs, counter, ""),
	LORV_LONG_FIELD(net_eicmp6_record, Icmp6InTimeExcds, counter, ""),
	LORV_LONG_FIELD(net_eicmp6_record, Icmp6OutTimeExcds, counter, ""),
	LORV_LONG_FIELD(net_eicmp6_record, Icmp6InParmProblems, counter, ""),
	LORV_LONG_FIELD(net_eicmp6_record, Icmp6OutParmProblems, counter, ""),
	LORV_LONG_FIELD(net_eicmp6_record, Icmp6InRedirects, counter, ""),
	LORV_LONG_FIELD(net_eicmp6_record, Icmp6OutRedirects, counter, ""),
	LORV_LONG_FIELD(net_eicmp6_record, Icmp6InPktTooBigs, counter, ""),
	LORV_LONG_FIELD(net_eicmp6_record, Icmp6OutPktTooBigs, counter, ""),
};
inline constexpr record_layout net_eicmp6_layout{"net_eicmp6_record", sizeof(net_eicmp6_record), net_eicmp6_fields};

struct net_udp6_record {
	uint32_t Udp6InDatagrams;
	uint32_t Udp6InDatagrams_hi; // always 0
	uint32_t Udp6OutDatagrams;
	uint32_t Udp6OutDatagrams_hi; // always 0
	uint32_t Udp6NoPorts;
	uint32_t Udp6NoPorts_hi; // always 0
	uint32_t Udp6InErrors;
	uint32_t Udp6InErrors_hi; // always 0
};
static_assert(sizeof(net_udp6_record) == 32);
static_assert(offsetof(net_udp6_record, Udp6InDatagrams) == 0);
static_assert(offsetof(net_udp6_record, Udp6InDatagrams_hi) == 4);
static_assert(offsetof(net_udp6_record, Udp6OutDatagrams) == 8);
static_assert(offsetof(net_udp6_record, Udp6OutDatagrams_hi) == 12);
static_assert(offsetof(net_udp6_record, Udp6NoPorts) == 16);
static_assert(offsetof(net_udp6_record, Udp6NoPorts_hi) == 20);
static_assert(offsetof(net_udp6_record, Udp6InErrors) == 24);
static_assert(offsetof(net_udp6_record, Udp6InErrors_hi) == 28);
static_assert(std::is_standard_layout_v<net_udp6_record>);
static_assert(std::has_unique_object_representations_v<net_udp6_record>);

inline constexpr field_desc net_udp6_fields[] = {
	LORV_LONG_FIELD(net_udp6_record, Udp6InDatagrams, counter, ""),
	LORV_LONG_FIELD(net_udp6_record, Udp6OutDatagrams, counter, ""),
	LORV_LONG_FIELD(net_udp6_record, Udp6NoPorts, counter, ""),
	LORV_LONG_FIELD(net_udp6_record, Udp6InErrors, counter, ""),
};
inline constexpr record_layout net_udp6_layout{"net_udp6_record", sizeof(net_udp6_record), net_udp6_fields};

void collect_net_ip6(activity_desc *a);
void collect_net_eip6(activity_desc *a);
void collect_net_icmp6(activity_desc *a);
void collect_net_eicmp6(activity_desc *a);
void collect_net_udp6(activity_desc *a);

// The fields of the record described by l from the bytes of
// /proc/net/snmp6, as its collector fills them.
void parse_snmp6(std::string_view text, const record_layout &l, void *record);
