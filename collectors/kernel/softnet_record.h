// Per-processor softnet statistics, from /proc/net/softnet_stat.
//
// The records and their descriptions, which the readers see; the
// collector is in softnet.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"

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
	LORV_AT(softnet_record, packets_processed, 0, u32, counter, "",
		metric("lorv_softnet_processed", "", export_conv::none,
		       "Packets processed by the processor's softnet.")),
	LORV_AT(softnet_record, packets_dropped, 4, u32, counter, "",
		metric("lorv_softnet_dropped", "", export_conv::none,
		       "Packets dropped: the backlog was full.")),
	LORV_AT(softnet_record, squeeze_count, 8, u32, counter, "",
		metric("lorv_softnet_times_squeezed", "", export_conv::none,
		       "Times the softnet budget ran out with work left.")),
	LORV_AT(softnet_record, rps_received, 12, u32, counter, "",
		metric("lorv_softnet_received_rps", "", export_conv::none,
		       "Inter-processor interrupts of packet steering.")),
	LORV_AT(softnet_record, flow_limit_hits, 16, u32, counter, "",
		metric("lorv_softnet_flow_limit_count", "", export_conv::none,
		       "Times the flow limit was reached.")),
	LORV_AT(softnet_record, backlog_length, 20, u32, gauge, "",
		metric("lorv_softnet_backlog_len", "", export_conv::none, "Packets in the backlog queue.")),
};
inline constexpr record_layout softnet_layout{"softnet_record", sizeof(softnet_record), softnet_fields};
static_assert(record_layout_matches<softnet_record>(softnet_layout));

// Processors listed in /proc/stat: bit c (byte c / 8, least significant
// bit first) for processor c, room for online_cpu_map_size processors.
// Kept from sample to sample, only ever enlarged, never freed.
extern uint8_t *online_cpu_map;
extern int32_t online_cpu_map_size;

// The activity of this header, as the table lists it.
inline constexpr uint32_t A_NET_SOFT = 39;
inline constexpr activity_description net_soft_description{
	.id = A_NET_SOFT,
	.name = "A_NET_SOFT",
	.magic = 138,
	.counted = true,
	.items_max = NR_CPUS + 1, // processors and their total
	.layout = &softnet_layout,
	.naming = PER_PROCESSOR,
};
