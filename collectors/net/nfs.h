// NFS client and server RPC and operation counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/layout.h"
#include "registry/activity.h"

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
static_assert(sizeof(net_nfs_record) == 24);
static_assert(offsetof(net_nfs_record, rpc_calls) == 0);
static_assert(offsetof(net_nfs_record, rpc_retrans) == 4);
static_assert(offsetof(net_nfs_record, read_calls) == 8);
static_assert(offsetof(net_nfs_record, write_calls) == 12);
static_assert(offsetof(net_nfs_record, access_calls) == 16);
static_assert(offsetof(net_nfs_record, getattr_calls) == 20);
static_assert(std::is_standard_layout_v<net_nfs_record>);
static_assert(std::has_unique_object_representations_v<net_nfs_record>);

inline constexpr field_desc net_nfs_fields[] = {
	LORV_FIELD(net_nfs_record, rpc_calls, u32, counter, ""),
	LORV_FIELD(net_nfs_record, rpc_retrans, u32, counter, ""),
	LORV_FIELD(net_nfs_record, read_calls, u32, counter, ""),
	LORV_FIELD(net_nfs_record, write_calls, u32, counter, ""),
	LORV_FIELD(net_nfs_record, access_calls, u32, counter, ""),
	LORV_FIELD(net_nfs_record, getattr_calls, u32, counter, ""),
};
inline constexpr record_layout net_nfs_layout{"net_nfs_record", sizeof(net_nfs_record), net_nfs_fields};
static_assert(layout_is_consistent(net_nfs_layout));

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
static_assert(sizeof(net_nfsd_record) == 44);
static_assert(offsetof(net_nfsd_record, rpc_calls) == 0);
static_assert(offsetof(net_nfsd_record, rpc_bad_calls) == 4);
static_assert(offsetof(net_nfsd_record, net_packets) == 8);
static_assert(offsetof(net_nfsd_record, net_udp) == 12);
static_assert(offsetof(net_nfsd_record, net_tcp) == 16);
static_assert(offsetof(net_nfsd_record, cache_hits) == 20);
static_assert(offsetof(net_nfsd_record, cache_misses) == 24);
static_assert(offsetof(net_nfsd_record, read_calls) == 28);
static_assert(offsetof(net_nfsd_record, write_calls) == 32);
static_assert(offsetof(net_nfsd_record, access_calls) == 36);
static_assert(offsetof(net_nfsd_record, getattr_calls) == 40);
static_assert(std::is_standard_layout_v<net_nfsd_record>);
static_assert(std::has_unique_object_representations_v<net_nfsd_record>);

inline constexpr field_desc net_nfsd_fields[] = {
	LORV_FIELD(net_nfsd_record, rpc_calls, u32, counter, ""),
	LORV_FIELD(net_nfsd_record, rpc_bad_calls, u32, counter, ""),
	LORV_FIELD(net_nfsd_record, net_packets, u32, counter, "packets"),
	LORV_FIELD(net_nfsd_record, net_udp, u32, counter, "packets"),
	LORV_FIELD(net_nfsd_record, net_tcp, u32, counter, "packets"),
	LORV_FIELD(net_nfsd_record, cache_hits, u32, counter, ""),
	LORV_FIELD(net_nfsd_record, cache_misses, u32, counter, ""),
	LORV_FIELD(net_nfsd_record, read_calls, u32, counter, ""),
	LORV_FIELD(net_nfsd_record, write_calls, u32, counter, ""),
	LORV_FIELD(net_nfsd_record, access_calls, u32, counter, ""),
	LORV_FIELD(net_nfsd_record, getattr_calls, u32, counter, ""),
};
inline constexpr record_layout net_nfsd_layout{"net_nfsd_record", sizeof(net_nfsd_record),
					       net_nfsd_fields};
static_assert(layout_is_consistent(net_nfsd_layout));

void collect_net_nfs(activity_desc *a);
void collect_net_nfsd(activity_desc *a);

// The readers behind the collectors: fill one record from the file.
void read_nfs_client(net_nfs_record *r);
void read_nfs_server(net_nfsd_record *r);

// read_nfs_client and read_nfs_server over the bytes of /proc/net/rpc/nfs
// and /proc/net/rpc/nfsd.
void parse_nfs_client(std::string_view text, net_nfs_record *r);
void parse_nfs_server(std::string_view text, net_nfsd_record *r);
