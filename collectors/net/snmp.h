// IPv4 protocol counters from /proc/net/snmp.
//
// Seven one-item activities, each filled from the value line of one
// protocol.  The records go unchanged into the data file: offsets must
// never move.  Value numbers count from 1, the first value after the line
// prefix being value 1; for the ICMP records the number in parentheses is
// the one used when the kernel's Icmp heading has InCsumErrors (Linux 3.10
// and later), which stands third and shifts every later value by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/layout.h"
#include "collectors/net/snmp_fields.h"
#include "registry/activity.h"

// A_NET_IP and A_NET_EIP: the "Ip:" value line, 64-bit fields.
// A_NET_ICMP and A_NET_EICMP: the "Icmp:" value line, long slots.
// A_NET_TCP and A_NET_ETCP: the "Tcp:" value line, long slots.
// A_NET_UDP: the "Udp:" value line, long slots.

struct net_ip_record {
	uint64_t InReceives; // value 3
	uint64_t ForwDatagrams; // value 6
	uint64_t InDelivers; // value 9
	uint64_t OutRequests; // value 10
	uint64_t ReasmReqds; // value 14
	uint64_t ReasmOKs; // value 15
	uint64_t FragOKs; // value 17
	uint64_t FragCreates; // value 19
};
static_assert(sizeof(net_ip_record) == 64);
static_assert(offsetof(net_ip_record, InReceives) == 0);
static_assert(offsetof(net_ip_record, ForwDatagrams) == 8);
static_assert(offsetof(net_ip_record, InDelivers) == 16);
static_assert(offsetof(net_ip_record, OutRequests) == 24);
static_assert(offsetof(net_ip_record, ReasmReqds) == 32);
static_assert(offsetof(net_ip_record, ReasmOKs) == 40);
static_assert(offsetof(net_ip_record, FragOKs) == 48);
static_assert(offsetof(net_ip_record, FragCreates) == 56);
static_assert(std::is_standard_layout_v<net_ip_record>);
static_assert(std::has_unique_object_representations_v<net_ip_record>);

inline constexpr field_desc net_ip_fields[] = {
	LORV_FIELD(net_ip_record, InReceives, u64, counter, ""),
	LORV_FIELD(net_ip_record, ForwDatagrams, u64, counter, ""),
	LORV_FIELD(net_ip_record, InDelivers, u64, counter, ""),
	LORV_FIELD(net_ip_record, OutRequests, u64, counter, ""),
	LORV_FIELD(net_ip_record, ReasmReqds, u64, counter, ""),
	LORV_FIELD(net_ip_record, ReasmOKs, u64, counter, ""),
	LORV_FIELD(net_ip_record, FragOKs, u64, counter, ""),
	LORV_FIELD(net_ip_record, FragCreates, u64, counter, ""),
};
inline constexpr record_layout net_ip_layout{"net_ip_record", sizeof(net_ip_record), net_ip_fields};

struct net_eip_record {
	uint64_t InHdrErrors; // value 4
	uint64_t InAddrErrors; // value 5
	uint64_t InUnknownProtos; // value 7
	uint64_t InDiscards; // value 8
	uint64_t OutDiscards; // value 11
	uint64_t OutNoRoutes; // value 12
	uint64_t ReasmFails; // value 16
	uint64_t FragFails; // value 18
};
static_assert(sizeof(net_eip_record) == 64);
static_assert(offsetof(net_eip_record, InHdrErrors) == 0);
static_assert(offsetof(net_eip_record, InAddrErrors) == 8);
static_assert(offsetof(net_eip_record, InUnknownProtos) == 16);
static_assert(offsetof(net_eip_record, InDiscards) == 24);
static_assert(offsetof(net_eip_record, OutDiscards) == 32);
static_assert(offsetof(net_eip_record, OutNoRoutes) == 40);
static_assert(offsetof(net_eip_record, ReasmFails) == 48);
static_assert(offsetof(net_eip_record, FragFails) == 56);
static_assert(std::is_standard_layout_v<net_eip_record>);
static_assert(std::has_unique_object_representations_v<net_eip_record>);

inline constexpr field_desc net_eip_fields[] = {
	LORV_FIELD(net_eip_record, InHdrErrors, u64, counter, ""),
	LORV_FIELD(net_eip_record, InAddrErrors, u64, counter, ""),
	LORV_FIELD(net_eip_record, InUnknownProtos, u64, counter, ""),
	LORV_FIELD(net_eip_record, InDiscards, u64, counter, ""),
	LORV_FIELD(net_eip_record, OutDiscards, u64, counter, ""),
	LORV_FIELD(net_eip_record, OutNoRoutes, u64, counter, ""),
	LORV_FIELD(net_eip_record, ReasmFails, u64, counter, ""),
	LORV_FIELD(net_eip_record, FragFails, u64, counter, ""),
};
inline constexpr record_layout net_eip_layout{"net_eip_record", sizeof(net_eip_record), net_eip_fields};

struct net_icmp_record {
	uint32_t InMsgs; // value 1
	uint32_t InMsgs_hi; // always 0
	uint32_t OutMsgs; // value 14 (15)
	uint32_t OutMsgs_hi; // always 0
	uint32_t InEchos; // value 8 (9)
	uint32_t InEchos_hi; // always 0
	uint32_t InEchoReps; // value 9 (10)
	uint32_t InEchoReps_hi; // always 0
	uint32_t OutEchos; // value 21 (22)
	uint32_t OutEchos_hi; // always 0
	uint32_t OutEchoReps; // value 22 (23)
	uint32_t OutEchoReps_hi; // always 0
	uint32_t InTimestamps; // value 10 (11)
	uint32_t InTimestamps_hi; // always 0
	uint32_t InTimestampReps; // value 11 (12)
	uint32_t InTimestampReps_hi; // always 0
	uint32_t OutTimestamps; // value 23 (24)
	uint32_t OutTimestamps_hi; // always 0
	uint32_t OutTimestampReps; // value 24 (25)
	uint32_t OutTimestampReps_hi; // always 0
	uint32_t InAddrMasks; // value 12 (13)
	uint32_t InAddrMasks_hi; // always 0
	uint32_t InAddrMaskReps; // value 13 (14)
	uint32_t InAddrMaskReps_hi; // always 0
	uint32_t OutAddrMasks; // value 25 (26)
	uint32_t OutAddrMasks_hi; // always 0
	uint32_t OutAddrMaskReps; // value 26 (27)
	uint32_t OutAddrMaskReps_hi; // always 0
};
static_assert(sizeof(net_icmp_record) == 112);
static_assert(offsetof(net_icmp_record, InMsgs) == 0);
static_assert(offsetof(net_icmp_record, InMsgs_hi) == 4);
static_assert(offsetof(net_icmp_record, OutMsgs) == 8);
static_assert(offsetof(net_icmp_record, OutMsgs_hi) == 12);
static_assert(offsetof(net_icmp_record, InEchos) == 16);
static_assert(offsetof(net_icmp_record, InEchos_hi) == 20);
static_assert(offsetof(net_icmp_record, InEchoReps) == 24);
static_assert(offsetof(net_icmp_record, InEchoReps_hi) == 28);
static_assert(offsetof(net_icmp_record, OutEchos) == 32);
static_assert(offsetof(net_icmp_record, OutEchos_hi) == 36);
static_assert(offsetof(net_icmp_record, OutEchoReps) == 40);
static_assert(offsetof(net_icmp_record, OutEchoReps_hi) == 44);
static_assert(offsetof(net_icmp_record, InTimestamps) == 48);
static_assert(offsetof(net_icmp_record, InTimestamps_hi) == 52);
static_assert(offsetof(net_icmp_record, InTimestampReps) == 56);
static_assert(offsetof(net_icmp_record, InTimestampReps_hi) == 60);
static_assert(offsetof(net_icmp_record, OutTimestamps) == 64);
static_assert(offsetof(net_icmp_record, OutTimestamps_hi) == 68);
static_assert(offsetof(net_icmp_record, OutTimestampReps) == 72);
static_assert(offsetof(net_icmp_record, OutTimestampReps_hi) == 76);
static_assert(offsetof(net_icmp_record, InAddrMasks) == 80);
static_assert(offsetof(net_icmp_record, InAddrMasks_hi) == 84);
static_assert(offsetof(net_icmp_record, InAddrMaskReps) == 88);
static_assert(offsetof(net_icmp_record, InAddrMaskReps_hi) == 92);
static_assert(offsetof(net_icmp_record, OutAddrMasks) == 96);
static_assert(offsetof(net_icmp_record, OutAddrMasks_hi) == 100);
static_assert(offsetof(net_icmp_record, OutAddrMaskReps) == 104);
static_assert(offsetof(net_icmp_record, OutAddrMaskReps_hi) == 108);
static_assert(std::is_standard_layout_v<net_icmp_record>);
static_assert(std::has_unique_object_representations_v<net_icmp_record>);

inline constexpr field_desc net_icmp_fields[] = {
	LORV_LONG_FIELD(net_icmp_record, InMsgs, counter, ""),
	LORV_LONG_FIELD(net_icmp_record, OutMsgs, counter, ""),
	LORV_LONG_FIELD(net_icmp_record, InEchos, counter, ""),
	LORV_LONG_FIELD(net_icmp_record, InEchoReps, counter, ""),
	LORV_LONG_FIELD(net_icmp_record, OutEchos, counter, ""),
	LORV_LONG_FIELD(net_icmp_record, OutEchoReps, counter, ""),
	LORV_LONG_FIELD(net_icmp_record, InTimestamps, counter, ""),
	LORV_LONG_FIELD(net_icmp_record, InTimestampReps, counter, ""),
	LORV_LONG_FIELD(net_icmp_record, OutTimestamps, counter, ""),
	LORV_LONG_FIELD(net_icmp_record, OutTimestampReps, counter, ""),
	LORV_LONG_FIELD(net_icmp_record, InAddrMasks, counter, ""),
	LORV_LONG_FIELD(net_icmp_record, InAddrMaskReps, counter, ""),
	LORV_LONG_FIELD(net_icmp_record, OutAddrMasks, counter, ""),
	LORV_LONG_FIELD(net_icmp_record, OutAddrMaskReps, counter, ""),
};
inline constexpr record_layout net_icmp_layout{"net_icmp_record", sizeof(net_icmp_record), net_icmp_fields};

struct net_eicmp_record {
	uint32_t InErrors; // value 2
	uint32_t InErrors_hi; // always 0
	uint32_t OutErrors; // value 15 (16)
	uint32_t OutErrors_hi; // always 0
	uint32_t InDestUnreachs; // value 3 (4)
	uint32_t InDestUnreachs_hi; // always 0
	uint32_t OutDestUnreachs; // value 16 (17)
	uint32_t OutDestUnreachs_hi; // always 0
	uint32_t InTimeExcds; // value 4 (5)
	uint32_t InTimeExcds_hi; // always 0
	uint32_t OutTimeExcds; // value 17 (18)
	uint32_t OutTimeExcds_hi; // always 0
	uint32_t InParmProbs; // value 5 (6)
	uint32_t InParmProbs_hi; // always 0
	uint32_t OutParmProbs; // value 18 (19)
	uint32_t OutParmProbs_hi; // always 0
	uint32_t InSrcQuenchs; // value 6 (7)
	uint32_t InSrcQuenchs_hi; // always 0
	uint32_t OutSrcQuenchs; // value 19 (20)
	uint32_t OutSrcQuenchs_hi; // always 0
	uint32_t InRedirects; // value 7 (8)
	uint32_t InRedirects_hi; // always 0
	uint32_t OutRedirects; // value 20 (21)
	uint32_t OutRedirects_hi; // always 0
};
static_assert(sizeof(net_eicmp_record) == 96);
static_assert(offsetof(net_eicmp_record, InErrors) == 0);
static_assert(offsetof(net_eicmp_record, InErrors_hi) == 4);
static_assert(offsetof(net_eicmp_record, OutErrors) == 8);
static_assert(offsetof(net_eicmp_record, OutErrors_hi) == 12);
static_assert(offsetof(net_eicmp_record, InDestUnreachs) == 16);
static_assert(offsetof(net_eicmp_record, InDestUnreachs_hi) == 20);
static_assert(offsetof(net_eicmp_record, OutDestUnreachs) == 24);
static_assert(offsetof(net_eicmp_record, OutDestUnreachs_hi) == 28);
static_assert(offsetof(net_eicmp_record, InTimeExcds) == 32);
static_assert(offsetof(net_eicmp_record, InTimeExcds_hi) == 36);
static_assert(offsetof(net_eicmp_record, OutTimeExcds) == 40);
static_assert(offsetof(net_eicmp_record, OutTimeExcds_hi) == 44);
static_assert(offsetof(net_eicmp_record, InParmProbs) == 48);
static_assert(offsetof(net_eicmp_record, InParmProbs_hi) == 52);
static_assert(offsetof(net_eicmp_record, OutParmProbs) == 56);
static_assert(offsetof(net_eicmp_record, OutParmProbs_hi) == 60);
static_assert(offsetof(net_eicmp_record, InSrcQuenchs) == 64);
static_assert(offsetof(net_eicmp_record, InSrcQuenchs_hi) == 68);
static_assert(offsetof(net_eicmp_record, OutSrcQuenchs) == 72);
static_assert(offsetof(net_eicmp_record, OutSrcQuenchs_hi) == 76);
static_assert(offsetof(net_eicmp_record, InRedirects) == 80);
static_assert(offsetof(net_eicmp_record, InRedirects_hi) == 84);
static_assert(offsetof(net_eicmp_record, OutRedirects) == 88);
static_assert(offsetof(net_eicmp_record, OutRedirects_hi) == 92);
static_assert(std::is_standard_layout_v<net_eicmp_record>);
static_assert(std::has_unique_object_representations_v<net_eicmp_record>);

inline constexpr field_desc net_eicmp_fields[] = {
	LORV_LONG_FIELD(net_eicmp_record, InErrors, counter, ""),
	LORV_LONG_FIELD(net_eicmp_record, OutErrors, counter, ""),
	LORV_LONG_FIELD(net_eicmp_record, InDestUnreachs, counter, ""),
	LORV_LONG_FIELD(net_eicmp_record, OutDestUnreachs, counter, ""),
	LORV_LONG_FIELD(net_eicmp_record, InTimeExcds, counter, ""),
	LORV_LONG_FIELD(net_eicmp_record, OutTimeExcds, counter, ""),
	LORV_LONG_FIELD(net_eicmp_record, InParmProbs, counter, ""),
	LORV_LONG_FIELD(net_eicmp_record, OutParmProbs, counter, ""),
	LORV_LONG_FIELD(net_eicmp_record, InSrcQuenchs, counter, ""),
	LORV_LONG_FIELD(net_eicmp_record, OutSrcQuenchs, counter, ""),
	LORV_LONG_FIELD(net_eicmp_record, InRedirects, counter, ""),
	LORV_LONG_FIELD(net_eicmp_record, OutRedirects, counter, ""),
};
inline constexpr record_layout net_eicmp_layout{"net_eicmp_record", sizeof(net_eicmp_record), net_eicmp_fields};

struct net_tcp_record {
	uint32_t ActiveOpens; // value 5
	uint32_t ActiveOpens_hi; // always 0
	uint32_t PassiveOpens; // value 6
	uint32_t PassiveOpens_hi; // always 0
	uint32_t InSegs; // value 10
	uint32_t InSegs_hi; // always 0
	uint32_t OutSegs; // value 11
	uint32_t OutSegs_hi; // always 0
};
static_assert(sizeof(net_tcp_record) == 32);
static_assert(offsetof(net_tcp_record, ActiveOpens) == 0);
static_assert(offsetof(net_tcp_record, ActiveOpens_hi) == 4);
static_assert(offsetof(net_tcp_record, PassiveOpens) == 8);
static_assert(offsetof(net_tcp_record, PassiveOpens_hi) == 12);
static_assert(offsetof(net_tcp_record, InSegs) == 16);
static_assert(offsetof(net_tcp_record, InSegs_hi) == 20);
static_assert(offsetof(net_tcp_record, OutSegs) == 24);
static_assert(offsetof(net_tcp_record, OutSegs_hi) == 28);
static_assert(std::is_standard_layout_v<net_tcp_record>);
static_assert(std::has_unique_object_representations_v<net_tcp_record>);

inline constexpr field_desc net_tcp_fields[] = {
	LORV_LONG_FIELD(net_tcp_record, ActiveOpens, counter, ""),
	LORV_LONG_FIELD(net_tcp_record, PassiveOpens, counter, ""),
	LORV_LONG_FIELD(net_tcp_record, InSegs, counter, ""),
	LORV_LONG_FIELD(net_tcp_record, OutSegs, counter, ""),
};
inline constexpr record_layout net_tcp_layout{"net_tcp_record", sizeof(net_tcp_record), net_tcp_fields};

struct net_etcp_record {
	uint32_t AttemptFails; // value 7
	uint32_t AttemptFails_hi; // always 0
	uint32_t EstabResets; // value 8
	uint32_t EstabResets_hi; // always 0
	uint32_t RetransSegs; // value 12
	uint32_t RetransSegs_hi; // always 0
	uint32_t InErrs; // value 13
	uint32_t InErrs_hi; // always 0
	uint32_t OutRsts; // value 14
	uint32_t OutRsts_hi; // always 0
};
static_assert(sizeof(net_etcp_record) == 40);
static_assert(offsetof(net_etcp_record, AttemptFails) == 0);
static_assert(offsetof(net_etcp_record, AttemptFails_hi) == 4);
static_assert(offsetof(net_etcp_record, EstabResets) == 8);
static_assert(offsetof(net_etcp_record, EstabResets_hi) == 12);
static_assert(offsetof(net_etcp_record, RetransSegs) == 16);
static_assert(offsetof(net_etcp_record, RetransSegs_hi) == 20);
static_assert(offsetof(net_etcp_record, InErrs) == 24);
static_assert(offsetof(net_etcp_record, InErrs_hi) == 28);
static_assert(offsetof(net_etcp_record, OutRsts) == 32);
static_assert(offsetof(net_etcp_record, OutRsts_hi) == 36);
static_assert(std::is_standard_layout_v<net_etcp_record>);
static_assert(std::has_unique_object_representations_v<net_etcp_record>);

inline constexpr field_desc net_etcp_fields[] = {
	LORV_LONG_FIELD(net_etcp_record, AttemptFails, counter, ""),
	LORV_LONG_FIELD(net_etcp_record, EstabResets, counter, ""),
	LORV_LONG_FIELD(net_etcp_record, RetransSegs, counter, ""),
	LORV_LONG_FIELD(net_etcp_record, InErrs, counter, ""),
	LORV_LONG_FIELD(net_etcp_record, OutRsts, counter, ""),
};
inline constexpr record_layout net_etcp_layout{"net_etcp_record", sizeof(net_etcp_record), net_etcp_fields};

struct net_udp_record {
	uint32_t InDatagrams; // value 1
	uint32_t InDatagrams_hi; // always 0
	uint32_t OutDatagrams; // value 4
	uint32_t OutDatagrams_hi; // always 0
	uint32_t NoPorts; // value 2
	uint32_t NoPorts_hi; // always 0
	uint32_t InErrors; // value 3
	uint32_t InErrors_hi; // always 0
};
static_assert(sizeof(net_udp_record) == 32);
static_assert(offsetof(net_udp_record, InDatagrams) == 0);
static_assert(offsetof(net_udp_record, InDatagrams_hi) == 4);
static_assert(offsetof(net_udp_record, OutDatagrams) == 8);
static_assert(offsetof(net_udp_record, OutDatagrams_hi) == 12);
static_assert(offsetof(net_udp_record, NoPorts) == 16);
static_assert(offsetof(net_udp_record, NoPorts_hi) == 20);
static_assert(offsetof(net_udp_record, InErrors) == 24);
static_assert(offsetof(net_udp_record, InErrors_hi) == 28);
static_assert(std::is_standard_layout_v<net_udp_record>);
static_assert(std::has_unique_object_representations_v<net_udp_record>);

inline constexpr field_desc net_udp_fields[] = {
	LORV_LONG_FIELD(net_udp_record, InDatagrams, counter, ""),
	LORV_LONG_FIELD(net_udp_record, OutDatagrams, counter, ""),
	LORV_LONG_FIELD(net_udp_record, NoPorts, counter, ""),
	LORV_LONG_FIELD(net_udp_record, InErrors, counter, ""),
};
inline constexpr record_layout net_udp_layout{"net_udp_record", sizeof(net_udp_record), net_udp_fields};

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
