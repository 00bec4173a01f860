// Per-processor softnet statistics, from /proc/net/softnet_stat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/layout.h"
#include "registry/activity.h"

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
static_assert(sizeof(softnet_record) == 24);
static_assert(offsetof(softnet_record, packets_processed) == 0);
static_assert(offsetof(softnet_record, packets_dropped) == 4);
static_assert(offsetof(softnet_record, squeeze_count) == 8);
static_assert(offsetof(softnet_record, rps_received) == 12);
static_assert(offsetof(softnet_record, flow_limit_hits) == 16);
static_assert(offsetof(softnet_record, backlog_length) == 20);
static_assert(std::is_standard_layout_v<softnet_record>);
static_assert(std::has_unique_object_representations_v<softnet_record>);

inline constexpr field_desc softnet_fields[] = {
	LORV_FIELD(softnet_record, packets_processed, u32, counter, ""),
	LORV_FIELD(softnet_record, packets_dropped, u32, counter, ""),
	LORV_FIELD(softnet_record, squeeze_count, u32, counter, ""),
	LORV_FIELD(softnet_record, rps_received, u32, counter, ""),
	LORV_FIELD(softnet_record, flow_limit_hits, u32, counter, ""),
	LORV_FIELD(softnet_record, backlog_length, u32, gauge, ""),
};
inline constexpr record_layout softnet_layout{"softnet_record", sizeof(softnet_record),
					      softnet_fields};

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

// read_online_cpus over the bytes of /proc/stat.
int parse_online_cpus(std::string_view text, uint8_t *map, int32_t limit);
// read_softnet_stat over the bytes of /proc/net/softnet_stat.
int parse_softnet_stat(std::string_view text, softnet_record *records, int32_t capacity,
		       const uint8_t *map);
