// NFS client and server RPC and operation counters.
//
// The collector; its records and their descriptions are in nfs_record.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/activity.h"
#include "collectors/net/nfs_record.h"

void collect_net_nfs(activity_desc *a);
void collect_net_nfsd(activity_desc *a);

// The readers behind the collectors: fill one record from the file.
void read_nfs_client(net_nfs_record *r);
void read_nfs_server(net_nfsd_record *r);

template <>
struct collector_of<A_NET_NFS> {
	static constexpr collector_part part{
		.options = ACT_SELECTED,
		.collect = collect_net_nfs,
	};
};

template <>
struct collector_of<A_NET_NFSD> {
	static constexpr collector_part part{
		.options = ACT_SELECTED,
		.collect = collect_net_nfsd,
	};
};

// read_nfs_client and read_nfs_server over the bytes of /proc/net/rpc/nfs
// and /proc/net/rpc/nfsd.
void parse_nfs_client(std::string_view text, net_nfs_record *r);
void parse_nfs_server(std::string_view text, net_nfsd_record *r);
