// Network interfaces: traffic and error counters, link speed and duplex.
//
// The collector; its records and their descriptions are in net_dev_record.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/activity.h"
#include "collectors/net/net_dev_record.h"

void collect_net_dev(activity_desc *a);
void collect_net_edev(activity_desc *a);

// Interface lines of /proc/net/dev (count function 4), 0 to 65536.
int32_t count_net_interfaces(activity_desc *a);
inline constexpr int32_t COUNT_NET_INTERFACES = 4; // its index in count_function_table

// Fills up to capacity records from /proc/net/dev, in the kernel's order.
// The number of interface lines, 0 when the file cannot be opened, or -1
// as soon as one more line is met after capacity records were filled.
int read_net_dev(net_dev_record *records, int capacity);

template <>
struct collector_of<A_NET_DEV> {
	static constexpr collector_part part{
		.options = ACT_SELECTED,
		.count_index = COUNT_NET_INTERFACES,
		.collect = collect_net_dev,
	};
};

template <>
struct collector_of<A_NET_EDEV> {
	static constexpr collector_part part{
		.options = ACT_SELECTED,
		.count_index = COUNT_NET_INTERFACES,
		.collect = collect_net_edev,
	};
};

// The parsers over the bytes of /proc/net/dev: the records of read_net_dev
// and of collect_net_edev (same returns), and the count function's count.
int parse_net_dev(std::string_view text, net_dev_record *records, int capacity);
int parse_net_edev(std::string_view text, net_edev_record *records, int capacity);
int32_t parse_interface_count(std::string_view text);
