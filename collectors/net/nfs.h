// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct net_nfs_record {
	uint8_t raw[24];
};
static_assert(sizeof(net_nfs_record) == 24);
inline constexpr record_layout net_nfs_layout{"net_nfs_record", sizeof(net_nfs_record), {}};

struct net_nfsd_record {
	uint8_t raw[44];
};
static_assert(sizeof(net_nfsd_record) == 44);
inline constexpr record_layout net_nfsd_layout{"net_nfsd_record", sizeof(net_nfsd_record), {}};

void collect_net_nfs(activity_desc *a);
void collect_net_nfsd(activity_desc *a);
