// IPv4 protocol counters from /proc/net/snmp.
//
// Seven one-item activities, each filled from the value line of one
// protocol.  The records go unchanged into the data file: offsets must
// never move.  Value numbers count from 1, the first value after the line
// prefix being value 1; for the ICMP records the number in parentheses is
// the one used when the kernel's Icmp heading has InCsumErrors (Linux 3.10
// and later), which stands third and shifts every later value by one.
//
// The records and their descriptions, which the readers see; the
// collector is in snmp.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"

// A_NET_IP and A_NET_EIP: the "Ip:" value line, 64-bit fields.
// A_NET_ICMP and A_NET_EICMP: the "Icmp:" value line, long slots.
// A_NET_TCP and A_NET_ETCP: the "Tcp:" value line, long slots.
// A_NET_UDP: the "Udp:" value line, long slots.

struct net_ip_record {
	uint64_t InReceives;    // value 3
	uint64_t ForwDatagrams; // value 6
	uint64_t InDelivers;    // value 9
	uint64_t OutRequests;   // value 10
	uint64_t ReasmReqds;    // value 14
	uint64_t ReasmOKs;      // value 15
	uint64_t FragOKs;       // value 17
	uint64_t FragCreates;   // value 19
};

inline constexpr field_desc net_ip_fields[] = {
	LORV_AT(net_ip_record, InReceives, 0, u64, counter, "",
		metric("lorv_netstat_ip_in_receives", "", export_conv::none,
		       "The counter InReceives of /proc/net/snmp.")),
	LORV_AT(net_ip_record, ForwDatagrams, 8, u64, counter, "",
		metric("lorv_netstat_ip_forw_datagrams", "", export_conv::none,
		       "The counter ForwDatagrams of /proc/net/snmp.")),
	LORV_AT(net_ip_record, InDelivers, 16, u64, counter, "",
		metric("lorv_netstat_ip_in_delivers", "", export_conv::none,
		       "The counter InDelivers of /proc/net/snmp.")),
	LORV_AT(net_ip_record, OutRequests, 24, u64, counter, "",
		metric("lorv_netstat_ip_out_requests", "", export_conv::none,
		       "The counter OutRequests of /proc/net/snmp.")),
	LORV_AT(net_ip_record, ReasmReqds, 32, u64, counter, "",
		metric("lorv_netstat_ip_reasm_reqds", "", export_conv::none,
		       "The counter ReasmReqds of /proc/net/snmp.")),
	LORV_AT(net_ip_record, ReasmOKs, 40, u64, counter, "",
		metric("lorv_netstat_ip_reasm_oks", "", export_conv::none,
		       "The counter ReasmOKs of /proc/net/snmp.")),
	LORV_AT(net_ip_record, FragOKs, 48, u64, counter, "",
		metric("lorv_netstat_ip_frag_oks", "", export_conv::none,
		       "The counter FragOKs of /proc/net/snmp.")),
	LORV_AT(net_ip_record, FragCreates, 56, u64, counter, "",
		metric("lorv_netstat_ip_frag_creates", "", export_conv::none,
		       "The counter FragCreates of /proc/net/snmp.")),
};
inline constexpr record_layout net_ip_layout{"net_ip_record", sizeof(net_ip_record), net_ip_fields};
static_assert(record_layout_matches<net_ip_record>(net_ip_layout));

struct net_eip_record {
	uint64_t InHdrErrors;     // value 4
	uint64_t InAddrErrors;    // value 5
	uint64_t InUnknownProtos; // value 7
	uint64_t InDiscards;      // value 8
	uint64_t OutDiscards;     // value 11
	uint64_t OutNoRoutes;     // value 12
	uint64_t ReasmFails;      // value 16
	uint64_t FragFails;       // value 18
};

inline constexpr field_desc net_eip_fields[] = {
	LORV_AT(net_eip_record, InHdrErrors, 0, u64, counter, "",
		metric("lorv_netstat_ip_in_hdr_errors", "", export_conv::none,
		       "The counter InHdrErrors of /proc/net/snmp.")),
	LORV_AT(net_eip_record, InAddrErrors, 8, u64, counter, "",
		metric("lorv_netstat_ip_in_addr_errors", "", export_conv::none,
		       "The counter InAddrErrors of /proc/net/snmp.")),
	LORV_AT(net_eip_record, InUnknownProtos, 16, u64, counter, "",
		metric("lorv_netstat_ip_in_unknown_protos", "", export_conv::none,
		       "The counter InUnknownProtos of /proc/net/snmp.")),
	LORV_AT(net_eip_record, InDiscards, 24, u64, counter, "",
		metric("lorv_netstat_ip_in_discards", "", export_conv::none,
		       "The counter InDiscards of /proc/net/snmp.")),
	LORV_AT(net_eip_record, OutDiscards, 32, u64, counter, "",
		metric("lorv_netstat_ip_out_discards", "", export_conv::none,
		       "The counter OutDiscards of /proc/net/snmp.")),
	LORV_AT(net_eip_record, OutNoRoutes, 40, u64, counter, "",
		metric("lorv_netstat_ip_out_no_routes", "", export_conv::none,
		       "The counter OutNoRoutes of /proc/net/snmp.")),
	LORV_AT(net_eip_record, ReasmFails, 48, u64, counter, "",
		metric("lorv_netstat_ip_reasm_fails", "", export_conv::none,
		       "The counter ReasmFails of /proc/net/snmp.")),
	LORV_AT(net_eip_record, FragFails, 56, u64, counter, "",
		metric("lorv_netstat_ip_frag_fails", "", export_conv::none,
		       "The counter FragFails of /proc/net/snmp.")),
};
inline constexpr record_layout net_eip_layout{"net_eip_record", sizeof(net_eip_record), net_eip_fields};
static_assert(record_layout_matches<net_eip_record>(net_eip_layout));

struct net_icmp_record {
	uint32_t InMsgs;              // value 1
	uint32_t InMsgs_hi;           // its upper half
	uint32_t OutMsgs;             // value 14 (15)
	uint32_t OutMsgs_hi;          // its upper half
	uint32_t InEchos;             // value 8 (9)
	uint32_t InEchos_hi;          // its upper half
	uint32_t InEchoReps;          // value 9 (10)
	uint32_t InEchoReps_hi;       // its upper half
	uint32_t OutEchos;            // value 21 (22)
	uint32_t OutEchos_hi;         // its upper half
	uint32_t OutEchoReps;         // value 22 (23)
	uint32_t OutEchoReps_hi;      // its upper half
	uint32_t InTimestamps;        // value 10 (11)
	uint32_t InTimestamps_hi;     // its upper half
	uint32_t InTimestampReps;     // value 11 (12)
	uint32_t InTimestampReps_hi;  // its upper half
	uint32_t OutTimestamps;       // value 23 (24)
	uint32_t OutTimestamps_hi;    // its upper half
	uint32_t OutTimestampReps;    // value 24 (25)
	uint32_t OutTimestampReps_hi; // its upper half
	uint32_t InAddrMasks;         // value 12 (13)
	uint32_t InAddrMasks_hi;      // its upper half
	uint32_t InAddrMaskReps;      // value 13 (14)
	uint32_t InAddrMaskReps_hi;   // its upper half
	uint32_t OutAddrMasks;        // value 25 (26)
	uint32_t OutAddrMasks_hi;     // its upper half
	uint32_t OutAddrMaskReps;     // value 26 (27)
	uint32_t OutAddrMaskReps_hi;  // its upper half
};

inline constexpr field_desc net_icmp_fields[] = {
	LORV_LONG_AT(net_icmp_record, InMsgs, 0, counter, "",
		     metric("lorv_netstat_icmp_in_msgs", "", export_conv::none,
			    "The counter InMsgs of /proc/net/snmp.")),
	LORV_LONG_AT(net_icmp_record, OutMsgs, 8, counter, "",
		     metric("lorv_netstat_icmp_out_msgs", "", export_conv::none,
			    "The counter OutMsgs of /proc/net/snmp.")),
	LORV_LONG_AT(net_icmp_record, InEchos, 16, counter, "",
		     metric("lorv_netstat_icmp_in_echos", "", export_conv::none,
			    "The counter InEchos of /proc/net/snmp.")),
	LORV_LONG_AT(net_icmp_record, InEchoReps, 24, counter, "",
		     metric("lorv_netstat_icmp_in_echo_reps", "", export_conv::none,
			    "The counter InEchoReps of /proc/net/snmp.")),
	LORV_LONG_AT(net_icmp_record, OutEchos, 32, counter, "",
		     metric("lorv_netstat_icmp_out_echos", "", export_conv::none,
			    "The counter OutEchos of /proc/net/snmp.")),
	LORV_LONG_AT(net_icmp_record, OutEchoReps, 40, counter, "",
		     metric("lorv_netstat_icmp_out_echo_reps", "", export_conv::none,
			    "The counter OutEchoReps of /proc/net/snmp.")),
	LORV_LONG_AT(net_icmp_record, InTimestamps, 48, counter, "",
		     metric("lorv_netstat_icmp_in_timestamps", "", export_conv::none,
			    "The counter InTimestamps of /proc/net/snmp.")),
	LORV_LONG_AT(net_icmp_record, InTimestampReps, 56, counter, "",
		     metric("lorv_netstat_icmp_in_timestamp_reps", "", export_conv::none,
			    "The counter InTimestampReps of /proc/net/snmp.")),
	LORV_LONG_AT(net_icmp_record, OutTimestamps, 64, counter, "",
		     metric("lorv_netstat_icmp_out_timestamps", "", export_conv::none,
			    "The counter OutTimestamps of /proc/net/snmp.")),
	LORV_LONG_AT(net_icmp_record, OutTimestampReps, 72, counter, "",
		     metric("lorv_netstat_icmp_out_timestamp_reps", "", export_conv::none,
			    "The counter OutTimestampReps of /proc/net/snmp.")),
	LORV_LONG_AT(net_icmp_record, InAddrMasks, 80, counter, "",
		     metric("lorv_netstat_icmp_in_addr_masks", "", export_conv::none,
			    "The counter InAddrMasks of /proc/net/snmp.")),
	LORV_LONG_AT(net_icmp_record, InAddrMaskReps, 88, counter, "",
		     metric("lorv_netstat_icmp_in_addr_mask_reps", "", export_conv::none,
			    "The counter InAddrMaskReps of /proc/net/snmp.")),
	LORV_LONG_AT(net_icmp_record, OutAddrMasks, 96, counter, "",
		     metric("lorv_netstat_icmp_out_addr_masks", "", export_conv::none,
			    "The counter OutAddrMasks of /proc/net/snmp.")),
	LORV_LONG_AT(net_icmp_record, OutAddrMaskReps, 104, counter, "",
		     metric("lorv_netstat_icmp_out_addr_mask_reps", "", export_conv::none,
			    "The counter OutAddrMaskReps of /proc/net/snmp.")),
};
inline constexpr record_layout net_icmp_layout{"net_icmp_record", sizeof(net_icmp_record), net_icmp_fields};
static_assert(record_layout_matches<net_icmp_record>(net_icmp_layout));

struct net_eicmp_record {
	uint32_t InErrors;           // value 2
	uint32_t InErrors_hi;        // its upper half
	uint32_t OutErrors;          // value 15 (16)
	uint32_t OutErrors_hi;       // its upper half
	uint32_t InDestUnreachs;     // value 3 (4)
	uint32_t InDestUnreachs_hi;  // its upper half
	uint32_t OutDestUnreachs;    // value 16 (17)
	uint32_t OutDestUnreachs_hi; // its upper half
	uint32_t InTimeExcds;        // value 4 (5)
	uint32_t InTimeExcds_hi;     // its upper half
	uint32_t OutTimeExcds;       // value 17 (18)
	uint32_t OutTimeExcds_hi;    // its upper half
	uint32_t InParmProbs;        // value 5 (6)
	uint32_t InParmProbs_hi;     // its upper half
	uint32_t OutParmProbs;       // value 18 (19)
	uint32_t OutParmProbs_hi;    // its upper half
	uint32_t InSrcQuenchs;       // value 6 (7)
	uint32_t InSrcQuenchs_hi;    // its upper half
	uint32_t OutSrcQuenchs;      // value 19 (20)
	uint32_t OutSrcQuenchs_hi;   // its upper half
	uint32_t InRedirects;        // value 7 (8)
	uint32_t InRedirects_hi;     // its upper half
	uint32_t OutRedirects;       // value 20 (21)
	uint32_t OutRedirects_hi;    // its upper half
};

inline constexpr field_desc net_eicmp_fields[] = {
	LORV_LONG_AT(net_eicmp_record, InErrors, 0, counter, "",
		     metric("lorv_netstat_icmp_in_errors", "", export_conv::none,
			    "The counter InErrors of /proc/net/snmp.")),
	LORV_LONG_AT(net_eicmp_record, OutErrors, 8, counter, "",
		     metric("lorv_netstat_icmp_out_errors", "", export_conv::none,
			    "The counter OutErrors of /proc/net/snmp.")),
	LORV_LONG_AT(net_eicmp_record, InDestUnreachs, 16, counter, "",
		     metric("lorv_netstat_icmp_in_dest_unreachs", "", export_conv::none,
			    "The counter InDestUnreachs of /proc/net/snmp.")),
	LORV_LONG_AT(net_eicmp_record, OutDestUnreachs, 24, counter, "",
		     metric("lorv_netstat_icmp_out_dest_unreachs", "", export_conv::none,
			    "The counter OutDestUnreachs of /proc/net/snmp.")),
	LORV_LONG_AT(net_eicmp_record, InTimeExcds, 32, counter, "",
		     metric("lorv_netstat_icmp_in_time_excds", "", export_conv::none,
			    "The counter InTimeExcds of /proc/net/snmp.")),
	LORV_LONG_AT(net_eicmp_record, OutTimeExcds, 40, counter, "",
		     metric("lorv_netstat_icmp_out_time_excds", "", export_conv::none,
			    "The counter OutTimeExcds of /proc/net/snmp.")),
	LORV_LONG_AT(net_eicmp_record, InParmProbs, 48, counter, "",
		     metric("lorv_netstat_icmp_in_parm_probs", "", export_conv::none,
			    "The counter InParmProbs of /proc/net/snmp.")),
	LORV_LONG_AT(net_eicmp_record, OutParmProbs, 56, counter, "",
		     metric("lorv_netstat_icmp_out_parm_probs", "", export_conv::none,
			    "The counter OutParmProbs of /proc/net/snmp.")),
	LORV_LONG_AT(net_eicmp_record, InSrcQuenchs, 64, counter, "",
		     metric("lorv_netstat_icmp_in_src_quenchs", "", export_conv::none,
			    "The counter InSrcQuenchs of /proc/net/snmp.")),
	LORV_LONG_AT(net_eicmp_record, OutSrcQuenchs, 72, counter, "",
		     metric("lorv_netstat_icmp_out_src_quenchs", "", export_conv::none,
			    "The counter OutSrcQuenchs of /proc/net/snmp.")),
	LORV_LONG_AT(net_eicmp_record, InRedirects, 80, counter, "",
		     metric("lorv_netstat_icmp_in_redirects", "", export_conv::none,
			    "The counter InRedirects of /proc/net/snmp.")),
	LORV_LONG_AT(net_eicmp_record, OutRedirects, 88, counter, "",
		     metric("lorv_netstat_icmp_out_redirects", "", export_conv::none,
			    "The counter OutRedirects of /proc/net/snmp.")),
};
inline constexpr record_layout net_eicmp_layout{"net_eicmp_record", sizeof(net_eicmp_record),
						net_eicmp_fields};
static_assert(record_layout_matches<net_eicmp_record>(net_eicmp_layout));

struct net_tcp_record {
	uint32_t ActiveOpens;     // value 5
	uint32_t ActiveOpens_hi;  // its upper half
	uint32_t PassiveOpens;    // value 6
	uint32_t PassiveOpens_hi; // its upper half
	uint32_t InSegs;          // value 10
	uint32_t InSegs_hi;       // its upper half
	uint32_t OutSegs;         // value 11
	uint32_t OutSegs_hi;      // its upper half
};

inline constexpr field_desc net_tcp_fields[] = {
	LORV_LONG_AT(net_tcp_record, ActiveOpens, 0, counter, "",
		     metric("lorv_netstat_tcp_active_opens", "", export_conv::none,
			    "The counter ActiveOpens of /proc/net/snmp.")),
	LORV_LONG_AT(net_tcp_record, PassiveOpens, 8, counter, "",
		     metric("lorv_netstat_tcp_passive_opens", "", export_conv::none,
			    "The counter PassiveOpens of /proc/net/snmp.")),
	LORV_LONG_AT(net_tcp_record, InSegs, 16, counter, "",
		     metric("lorv_netstat_tcp_in_segs", "", export_conv::none,
			    "The counter InSegs of /proc/net/snmp.")),
	LORV_LONG_AT(net_tcp_record, OutSegs, 24, counter, "",
		     metric("lorv_netstat_tcp_out_segs", "", export_conv::none,
			    "The counter OutSegs of /proc/net/snmp.")),
};
inline constexpr record_layout net_tcp_layout{"net_tcp_record", sizeof(net_tcp_record), net_tcp_fields};
static_assert(record_layout_matches<net_tcp_record>(net_tcp_layout));

struct net_etcp_record {
	uint32_t AttemptFails;    // value 7
	uint32_t AttemptFails_hi; // its upper half
	uint32_t EstabResets;     // value 8
	uint32_t EstabResets_hi;  // its upper half
	uint32_t RetransSegs;     // value 12
	uint32_t RetransSegs_hi;  // its upper half
	uint32_t InErrs;          // value 13
	uint32_t InErrs_hi;       // its upper half
	uint32_t OutRsts;         // value 14
	uint32_t OutRsts_hi;      // its upper half
};

inline constexpr field_desc net_etcp_fields[] = {
	LORV_LONG_AT(net_etcp_record, AttemptFails, 0, counter, "",
		     metric("lorv_netstat_tcp_attempt_fails", "", export_conv::none,
			    "The counter AttemptFails of /proc/net/snmp.")),
	LORV_LONG_AT(net_etcp_record, EstabResets, 8, counter, "",
		     metric("lorv_netstat_tcp_estab_resets", "", export_conv::none,
			    "The counter EstabResets of /proc/net/snmp.")),
	LORV_LONG_AT(net_etcp_record, RetransSegs, 16, counter, "",
		     metric("lorv_netstat_tcp_retrans_segs", "", export_conv::none,
			    "The counter RetransSegs of /proc/net/snmp.")),
	LORV_LONG_AT(net_etcp_record, InErrs, 24, counter, "",
		     metric("lorv_netstat_tcp_in_errs", "", export_conv::none,
			    "The counter InErrs of /proc/net/snmp.")),
	LORV_LONG_AT(net_etcp_record, OutRsts, 32, counter, "",
		     metric("lorv_netstat_tcp_out_rsts", "", export_conv::none,
			    "The counter OutRsts of /proc/net/snmp.")),
};
inline constexpr record_layout net_etcp_layout{"net_etcp_record", sizeof(net_etcp_record), net_etcp_fields};
static_assert(record_layout_matches<net_etcp_record>(net_etcp_layout));

struct net_udp_record {
	uint32_t InDatagrams;     // value 1
	uint32_t InDatagrams_hi;  // its upper half
	uint32_t OutDatagrams;    // value 4
	uint32_t OutDatagrams_hi; // its upper half
	uint32_t NoPorts;         // value 2
	uint32_t NoPorts_hi;      // its upper half
	uint32_t InErrors;        // value 3
	uint32_t InErrors_hi;     // its upper half
};

inline constexpr field_desc net_udp_fields[] = {
	LORV_LONG_AT(net_udp_record, InDatagrams, 0, counter, "",
		     metric("lorv_netstat_udp_in_datagrams", "", export_conv::none,
			    "The counter InDatagrams of /proc/net/snmp.")),
	LORV_LONG_AT(net_udp_record, OutDatagrams, 8, counter, "",
		     metric("lorv_netstat_udp_out_datagrams", "", export_conv::none,
			    "The counter OutDatagrams of /proc/net/snmp.")),
	LORV_LONG_AT(net_udp_record, NoPorts, 16, counter, "",
		     metric("lorv_netstat_udp_no_ports", "", export_conv::none,
			    "The counter NoPorts of /proc/net/snmp.")),
	LORV_LONG_AT(net_udp_record, InErrors, 24, counter, "",
		     metric("lorv_netstat_udp_in_errors", "", export_conv::none,
			    "The counter InErrors of /proc/net/snmp.")),
};
inline constexpr record_layout net_udp_layout{"net_udp_record", sizeof(net_udp_record), net_udp_fields};
static_assert(record_layout_matches<net_udp_record>(net_udp_layout));

// The activities of this header, as the table lists them.
inline constexpr uint32_t A_NET_IP = 17;
inline constexpr activity_description net_ip_description{
	.id = A_NET_IP,
	.name = "A_NET_IP",
	.magic = 140,
	.layout = &net_ip_layout,
};

inline constexpr uint32_t A_NET_EIP = 18;
inline constexpr activity_description net_eip_description{
	.id = A_NET_EIP,
	.name = "A_NET_EIP",
	.magic = 140,
	.layout = &net_eip_layout,
};

inline constexpr uint32_t A_NET_ICMP = 19;
inline constexpr activity_description net_icmp_description{
	.id = A_NET_ICMP,
	.name = "A_NET_ICMP",
	.magic = 138,
	.layout = &net_icmp_layout,
};

inline constexpr uint32_t A_NET_EICMP = 20;
inline constexpr activity_description net_eicmp_description{
	.id = A_NET_EICMP,
	.name = "A_NET_EICMP",
	.magic = 138,
	.layout = &net_eicmp_layout,
};

inline constexpr uint32_t A_NET_TCP = 21;
inline constexpr activity_description net_tcp_description{
	.id = A_NET_TCP,
	.name = "A_NET_TCP",
	.magic = 138,
	.layout = &net_tcp_layout,
};

inline constexpr uint32_t A_NET_ETCP = 22;
inline constexpr activity_description net_etcp_description{
	.id = A_NET_ETCP,
	.name = "A_NET_ETCP",
	.magic = 138,
	.layout = &net_etcp_layout,
};

inline constexpr uint32_t A_NET_UDP = 23;
inline constexpr activity_description net_udp_description{
	.id = A_NET_UDP,
	.name = "A_NET_UDP",
	.magic = 138,
	.layout = &net_udp_layout,
};
