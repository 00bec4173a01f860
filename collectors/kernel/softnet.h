// Per-processor softnet statistics, from /proc/net/softnet_stat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/activity.h"
#include "base/layout.h"
#include "collectors/kernel/cpu.h"

// One item of A_NET_SOFT.  Item 0 (all processors) is never filled; item
// c + 1 is processor c.
struct softnet_record {
	uint32_t packets_processed; // column 1
	uint32_t packets_dropped;   // column 2
	uint32_t squeeze_count;     // column 3: out of budget or time
	uint32_t rps_received;      // column 10
	uint32_t flow_limit_hits;   // column 11
	uint32_t backlog_length;    // column 12, 0 on kernels without it
};

inline constexpr field_desc softnet_fields[] = {
	LORV_AT(softnet_record, packets_processed, 0, u32, counter, ""),
	LORV_AT(softnet_record, packets_dropped, 4, u32, counter, ""),
	LORV_AT(softnet_record, squeeze_count, 8, u32, counter, ""),
	LORV_AT(softnet_record, rps_received, 12, u32, counter, ""),
	LORV_AT(softnet_record, flow_limit_hits, 16, u32, counter, ""),
	LORV_AT(softnet_record, backlog_length, 20, u32, gauge, ""),
};
inline constexpr record_layout softnet_layout{"softnet_record", sizeof(softnet_record),
					      softnet_fields};
static_assert(record_layout_matches<softnet_record>(softnet_layout));

// Processors listed in /proc/stat: bit c (byte c / 8, least significant
// bit first) for processor c, room for online_cpu_map_size processors.
// Kept from sample to sample, only ever enlarged, never freed.
extern uint8_t *online_cpu_map;
extern int32_t online_cpu_map_size;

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

// The activity of this header, as the table lists it.
inline constexpr uint32_t A_NET_SOFT = 39;
inline constexpr activity_desc net_soft_activity = describe_activity({
	.id = A_NET_SOFT,
	.options = ACT_SELECTED | ACT_COUNTED,
	.magic = 138,
	.count_index = COUNT_CPUS,
	.collect = collect_net_soft,
	.name = "A_NET_SOFT",
	.items_max = NR_CPUS + 1, // processors and their total
	.bitmap = &cpu_bitmap,
	.layout = &softnet_layout,
	.naming = PER_PROCESSOR,
});
