// Fibre Channel host adapters: frame and word counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/layout.h"
#include "registry/activity.h"

// One item of A_NET_FC: the statistics of one /sys/class/fc_host/hostN.
// Each counter is a long slot: the 32-bit value, then 4 zero bytes.
struct net_fc_record {
	uint32_t rx_frames;    // statistics/rx_frames (hexadecimal)
	uint32_t rx_frames_hi; // always 0
	uint32_t tx_frames;    // statistics/tx_frames
	uint32_t tx_frames_hi; // always 0
	uint32_t rx_words;     // statistics/rx_words
	uint32_t rx_words_hi;  // always 0
	uint32_t tx_words;     // statistics/tx_words
	uint32_t tx_words_hi;  // always 0
	char host_name[16];    // directory entry name, at most 15 characters, zero-padded
};
static_assert(sizeof(net_fc_record) == 48);
static_assert(offsetof(net_fc_record, rx_frames) == 0);
static_assert(offsetof(net_fc_record, rx_frames_hi) == 4);
static_assert(offsetof(net_fc_record, tx_frames) == 8);
static_assert(offsetof(net_fc_record, tx_frames_hi) == 12);
static_assert(offsetof(net_fc_record, rx_words) == 16);
static_assert(offsetof(net_fc_record, rx_words_hi) == 20);
static_assert(offsetof(net_fc_record, tx_words) == 24);
static_assert(offsetof(net_fc_record, tx_words_hi) == 28);
static_assert(offsetof(net_fc_record, host_name) == 32);
static_assert(std::is_standard_layout_v<net_fc_record>);
static_assert(std::has_unique_object_representations_v<net_fc_record>);

#define LORV_FC_SLOT(member)                                                            \
	field_desc                                                                      \
	{                                                                               \
		#member, static_cast<uint32_t>(offsetof(net_fc_record, member)), 8,     \
		    field_kind::long_slot, field_role::counter, ""                      \
	}
inline constexpr field_desc net_fc_fields[] = {
	LORV_FC_SLOT(rx_frames),
	LORV_FC_SLOT(tx_frames),
	LORV_FC_SLOT(rx_words),
	LORV_FC_SLOT(tx_words),
	LORV_FIELD(net_fc_record, host_name, text, key, ""),
};
#undef LORV_FC_SLOT
inline constexpr record_layout net_fc_layout{"net_fc_record", sizeof(net_fc_record), net_fc_fields};
static_assert(layout_is_consistent(net_fc_layout));

void collect_net_fc(activity_desc *a);

// Entries of /sys/class/fc_host whose name begins with "host" (count
// function 10), 0 to 65536.
int32_t count_fc_hosts(activity_desc *a);

// Fills up to capacity records in directory order: the number of hosts,
// 0 when the directory cannot be opened, or -1 as soon as one more host is
// met after capacity records were filled.
int read_fc_hosts(net_fc_record *records, int capacity);
