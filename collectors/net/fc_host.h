// Fibre Channel host adapters: frame and word counters.
//
// The collector; its records and their descriptions are in fc_host_record.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/activity.h"
#include "collectors/net/fc_host_record.h"

void collect_net_fc(activity_desc *a);

// Entries of /sys/class/fc_host whose name begins with "host" (count
// function 10), 0 to 65536.
int32_t count_fc_hosts(activity_desc *a);
inline constexpr int32_t COUNT_FC_HOSTS = 10; // its index in count_function_table

// Fills up to capacity records in directory order: the number of hosts,
// 0 when the directory cannot be opened, or -1 as soon as one more host is
// met after capacity records were filled.
int read_fc_hosts(net_fc_record *records, int capacity);

template <>
struct collector_of<A_NET_FC> {
	static constexpr collector_part part{
		.group = GROUP_DISK,
		.count_index = COUNT_FC_HOSTS,
		.collect = collect_net_fc,
	};
};
