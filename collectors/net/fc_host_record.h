// Fibre Channel host adapters: frame and word counters.
//
// The records and their descriptions, which the readers see; the
// collector is in fc_host.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/description.h"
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
	LORV_LONG_AT(net_fc_record, rx_frames, 0, counter, "",
		     metric("lorv_fibrechannel_rx_frames", "", export_conv::none,
			    "Frames received by the Fibre Channel host.")),
	LORV_LONG_AT(net_fc_record, tx_frames, 8, counter, "",
		     metric("lorv_fibrechannel_tx_frames", "", export_conv::none,
			    "Frames sent by the Fibre Channel host.")),
	LORV_LONG_AT(net_fc_record, rx_words, 16, counter, "",
		     metric("lorv_fibrechannel_rx_words", "", export_conv::none,
			    "Words received by the Fibre Channel host.")),
	LORV_LONG_AT(net_fc_record, tx_words, 24, counter, "",
		     metric("lorv_fibrechannel_tx_words", "", export_conv::none,
			    "Words sent by the Fibre Channel host.")),
	LORV_AT(net_fc_record, host_name, 32, text, key, "", labelled("fc_host")),
};
inline constexpr record_layout net_fc_layout{"net_fc_record", sizeof(net_fc_record), net_fc_fields};
static_assert(record_layout_matches<net_fc_record>(net_fc_layout));

// The activity of this header, as the table lists it.
inline constexpr uint32_t A_NET_FC = 38;
inline constexpr activity_description net_fc_description{
	.id = A_NET_FC,
	.name = "A_NET_FC",
	.magic = 138,
	.counted = true,
	.items_max = 65536,
	.layout = &net_fc_layout,
};
