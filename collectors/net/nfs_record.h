// NFS client and server RPC and operation counters.
//
// The records and their descriptions, which the readers see; the
// collector is in nfs.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"

// The A_NET_NFS record, from /proc/net/rpc/nfs.  The operation counters
// are the sums of the version 3 and version 4 counts.
struct net_nfs_record {
	uint32_t rpc_calls;     // "rpc " value 1
	uint32_t rpc_retrans;   // "rpc " value 2
	uint32_t read_calls;    // proc3 READ + proc4 READ
	uint32_t write_calls;   // proc3 WRITE + proc4 WRITE
	uint32_t access_calls;  // proc3 ACCESS + proc4 ACCESS
	uint32_t getattr_calls; // proc3 GETATTR + proc4 GETATTR
};

inline constexpr char lorv_nfs_requests_help[] = "NFS client calls by method.";
inline constexpr field_desc net_nfs_fields[] = {
	LORV_AT(net_nfs_record, rpc_calls, 0, u32, counter, "",
		metric("lorv_nfs_rpcs", "", export_conv::none, "RPC calls of the NFS client.")),
	LORV_AT(net_nfs_record, rpc_retrans, 4, u32, counter, "",
		metric("lorv_nfs_rpc_retransmissions", "", export_conv::none,
		       "RPC calls the NFS client sent again.")),
	LORV_AT(net_nfs_record, read_calls, 8, u32, counter, "",
		metric("lorv_nfs_requests", "", export_conv::none, lorv_nfs_requests_help, "method", "read")),
	LORV_AT(net_nfs_record, write_calls, 12, u32, counter, "",
		metric("lorv_nfs_requests", "", export_conv::none, lorv_nfs_requests_help, "method",
		       "write")),
	LORV_AT(net_nfs_record, access_calls, 16, u32, counter, "",
		metric("lorv_nfs_requests", "", export_conv::none, lorv_nfs_requests_help, "method",
		       "access")),
	LORV_AT(net_nfs_record, getattr_calls, 20, u32, counter, "",
		metric("lorv_nfs_requests", "", export_conv::none, lorv_nfs_requests_help, "method",
		       "getattr")),
};
inline constexpr record_layout net_nfs_layout{"net_nfs_record", sizeof(net_nfs_record), net_nfs_fields};
static_assert(record_layout_matches<net_nfs_record>(net_nfs_layout));

// The A_NET_NFSD record, from /proc/net/rpc/nfsd.
struct net_nfsd_record {
	uint32_t rpc_calls;     // "rpc " value 1
	uint32_t rpc_bad_calls; // "rpc " value 2
	uint32_t net_packets;   // "net " value 1
	uint32_t net_udp;       // "net " value 2
	uint32_t net_tcp;       // "net " value 3
	uint32_t cache_hits;    // "rc " value 1
	uint32_t cache_misses;  // "rc " value 2
	uint32_t read_calls;    // proc3 READ + proc4ops READ
	uint32_t write_calls;   // proc3 WRITE + proc4ops WRITE
	uint32_t access_calls;  // proc3 ACCESS + proc4ops ACCESS
	uint32_t getattr_calls; // proc3 GETATTR + proc4ops GETATTR
};

inline constexpr char lorv_nfsd_transport_packets_help[] = "Packets the NFS server received by transport.";
inline constexpr char lorv_nfsd_requests_help[] = "NFS server calls by method.";
inline constexpr field_desc net_nfsd_fields[] = {
	LORV_AT(net_nfsd_record, rpc_calls, 0, u32, counter, "",
		metric("lorv_nfsd_server_rpcs", "", export_conv::none, "RPC calls to the NFS server.")),
	LORV_AT(net_nfsd_record, rpc_bad_calls, 4, u32, counter, "",
		metric("lorv_nfsd_rpc_errors", "", export_conv::none, "Bad RPC calls to the NFS server.")),
	LORV_AT(net_nfsd_record, net_packets, 8, u32, counter, "packets",
		metric("lorv_nfsd_packets", "", export_conv::none,
		       "Packets the NFS server received, every transport.")),
	LORV_AT(net_nfsd_record, net_udp, 12, u32, counter, "packets",
		metric("lorv_nfsd_transport_packets", "", export_conv::none, lorv_nfsd_transport_packets_help,
		       "proto", "udp")),
	LORV_AT(net_nfsd_record, net_tcp, 16, u32, counter, "packets",
		metric("lorv_nfsd_transport_packets", "", export_conv::none, lorv_nfsd_transport_packets_help,
		       "proto", "tcp")),
	LORV_AT(net_nfsd_record, cache_hits, 20, u32, counter, "",
		metric("lorv_nfsd_reply_cache_hits", "", export_conv::none,
		       "Replies of the NFS server from its cache.")),
	LORV_AT(net_nfsd_record, cache_misses, 24, u32, counter, "",
		metric("lorv_nfsd_reply_cache_misses", "", export_conv::none,
		       "Requests the NFS server's reply cache missed.")),
	LORV_AT(net_nfsd_record, read_calls, 28, u32, counter, "",
		metric("lorv_nfsd_requests", "", export_conv::none, lorv_nfsd_requests_help, "method",
		       "read")),
	LORV_AT(net_nfsd_record, write_calls, 32, u32, counter, "",
		metric("lorv_nfsd_requests", "", export_conv::none, lorv_nfsd_requests_help, "method",
		       "write")),
	LORV_AT(net_nfsd_record, access_calls, 36, u32, counter, "",
		metric("lorv_nfsd_requests", "", export_conv::none, lorv_nfsd_requests_help, "method",
		       "access")),
	LORV_AT(net_nfsd_record, getattr_calls, 40, u32, counter, "",
		metric("lorv_nfsd_requests", "", export_conv::none, lorv_nfsd_requests_help, "method",
		       "getattr")),
};
inline constexpr record_layout net_nfsd_layout{"net_nfsd_record", sizeof(net_nfsd_record), net_nfsd_fields};
static_assert(record_layout_matches<net_nfsd_record>(net_nfsd_layout));

// The activities of this header, as the table lists them.
inline constexpr uint32_t A_NET_NFS = 14;
inline constexpr activity_description net_nfs_description{
	.id = A_NET_NFS,
	.name = "A_NET_NFS",
	.magic = 138,
	.layout = &net_nfs_layout,
};

inline constexpr uint32_t A_NET_NFSD = 15;
inline constexpr activity_description net_nfsd_description{
	.id = A_NET_NFSD,
	.name = "A_NET_NFSD",
	.magic = 138,
	.layout = &net_nfsd_layout,
};
