// Fibre Channel host adapters: frame and word counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/activity.h"
#include "base/layout.h"

// One item of A_NET_FC: the statistics of one /sys/class/fc_host/hostN.
// Each counter is a long slot: the full 64-bit value.
struct net_fc_record {
	uint32_t rx_frames;    // statistics/rx_frames (hexadecimal)
	uint32_t rx_frames_hi; // its upper half
	uint32_t tx_frames;    // statistics/tx_frames
	uint32_t tx_frames_hi; // its upper half
	uint32_t rx_words;     // statistics/rx_words
	uint32_t rx_words_hi;  // its upper half
	uint32_t tx_words;     // statistics/tx_words
	uint32_t tx_words_hi;  // its upper half
	char host_name[16];    // directory entry name, at most 15 characters, zero-padded
};

inline constexpr field_desc net_fc_fields[] = {
	LORV_LONG_AT(net_fc_record, rx_frames, 0, counter, ""),
	LORV_LONG_AT(net_fc_record, tx_frames, 8, counter, ""),
	LORV_LONG_AT(net_fc_record, rx_words, 16, counter, ""),
	LORV_LONG_AT(net_fc_record, tx_words, 24, counter, ""),
	LORV_AT(net_fc_record, host_name, 32, text, key, ""),
};
inline constexpr record_layout net_fc_layout{"net_fc_record", sizeof(net_fc_record), net_fc_fields};
static_assert(record_layout_matches<net_fc_record>(net_fc_layout));

void collect_net_fc(activity_desc *a);

// Entries of /sys/class/fc_host whose name begins with "host" (count
// function 10), 0 to 65536.
int32_t count_fc_hosts(activity_desc *a);
inline constexpr int32_t COUNT_FC_HOSTS = 10; // its index in count_function_table

// Fills up to capacity records in directory order: the number of hosts,
// 0 when the directory cannot be opened, or -1 as soon as one more host is
// met after capacity records were filled.
int read_fc_hosts(net_fc_record *records, int capacity);

// The activity of this header, as the table lists it.
inline constexpr uint32_t A_NET_FC = 38;
inline constexpr activity_desc net_fc_activity = describe_activity({
	.id = A_NET_FC,
	.options = ACT_COUNTED,
	.magic = 138,
	.group = GROUP_DISK,
	.count_index = COUNT_FC_HOSTS,
	.collect = collect_net_fc,
	.name = "A_NET_FC",
	.items_max = 65536,
	.layout = &net_fc_layout,
});
