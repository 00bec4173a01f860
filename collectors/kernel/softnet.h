// Per-processor softnet statistics, from /proc/net/softnet_stat.
//
// The collector; its records and their descriptions are in softnet_record.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/activity.h"
#include "collectors/kernel/cpu.h"
#include "collectors/kernel/softnet_record.h"

void collect_net_soft(activity_desc *a);

// Sets the bits of the processors listed in /proc/stat.  The highest
// processor number plus 2; 0 when /proc/stat cannot be opened or lists no
// processor; -1 when a processor number is limit or more.
int read_online_cpus(uint8_t *map, int32_t limit);

// Fills records (capacity items) from /proc/net/softnet_stat.  1 when done,
// 0 when the file cannot be opened, -1 when a line belongs to an item at or
// beyond capacity.  map lists processors below capacity only.  A line
// without the processor column for which no listed processor is left ends
// the reading: the lines placed so far are kept.
int read_softnet_stat(softnet_record *records, int32_t capacity, const uint8_t *map);

template <>
struct collector_of<A_NET_SOFT> {
	static constexpr collector_part part{
		.options = ACT_SELECTED,
		.count_index = COUNT_CPUS,
		.collect = collect_net_soft,
		.bitmap = &cpu_bitmap,
	};
};

// read_online_cpus over the bytes of /proc/stat.
int parse_online_cpus(std::string_view text, uint8_t *map, int32_t limit);
// read_softnet_stat over the bytes of /proc/net/softnet_stat.
int parse_softnet_stat(std::string_view text, softnet_record *records, int32_t capacity,
		       const uint8_t *map);
