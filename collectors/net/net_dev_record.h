// Network interfaces: traffic and error counters, link speed and duplex.
//
// The records and their descriptions, which the readers see; the
// collector is in net_dev.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"

// One item of A_NET_DEV: the kernel's cumulative counters of one line of
// /proc/net/dev (columns numbered from 1 after the colon), plus the link
// state read from /sys/class/net/NAME.
struct net_dev_record {
	uint64_t rx_packets;    // column 2
	uint64_t tx_packets;    // column 10
	uint64_t rx_bytes;      // column 1
	uint64_t tx_bytes;      // column 9
	uint64_t rx_compressed; // column 7
	uint64_t tx_compressed; // column 16
	uint64_t rx_multicast;  // column 8
	uint32_t speed;         // Mbit/s from the speed file, as read
	char interface[16];     // name, at most 15 characters, zero-padded
	uint8_t duplex;         // 0 unknown, 1 half, 2 full
	uint8_t pad[3];         // always zero
};

inline constexpr uint8_t DUPLEX_UNKNOWN = 0;
inline constexpr uint8_t DUPLEX_HALF = 1;
inline constexpr uint8_t DUPLEX_FULL = 2;

inline constexpr field_desc net_dev_fields[] = {
	LORV_AT(net_dev_record, rx_packets, 0, u64, counter, "packets",
		metric("lorv_network_receive_packets", "", export_conv::none, "Packets received.")),
	LORV_AT(net_dev_record, tx_packets, 8, u64, counter, "packets",
		metric("lorv_network_transmit_packets", "", export_conv::none, "Packets sent.")),
	LORV_AT(net_dev_record, rx_bytes, 16, u64, counter, "bytes",
		metric("lorv_network_receive_bytes", "bytes", export_conv::none, "Bytes received.")),
	LORV_AT(net_dev_record, tx_bytes, 24, u64, counter, "bytes",
		metric("lorv_network_transmit_bytes", "bytes", export_conv::none, "Bytes sent.")),
	LORV_AT(net_dev_record, rx_compressed, 32, u64, counter, "packets",
		metric("lorv_network_receive_compressed", "", export_conv::none,
		       "Compressed packets received.")),
	LORV_AT(net_dev_record, tx_compressed, 40, u64, counter, "packets",
		metric("lorv_network_transmit_compressed", "", export_conv::none,
		       "Compressed packets sent.")),
	LORV_AT(net_dev_record, rx_multicast, 48, u64, counter, "packets",
		metric("lorv_network_receive_multicast", "", export_conv::none,
		       "Multicast packets received.")),
	LORV_AT(net_dev_record, speed, 56, u32, gauge, "mbps",
		metric("lorv_network_speed_bytes", "bytes", export_conv::mbps,
		       "Link speed in bytes per second.")),
	LORV_AT(net_dev_record, interface, 60, text, key, "", labelled("interface")),
	LORV_AT(net_dev_record, duplex, 76, u8, gauge, "",
		metric("lorv_network", "", export_conv::duplex, "The duplex mode of the link.")),
	LORV_AT(net_dev_record, pad, 77, pad, gauge, ""),
};
inline constexpr record_layout net_dev_layout{"net_dev_record", sizeof(net_dev_record), net_dev_fields};
static_assert(record_layout_matches<net_dev_record>(net_dev_layout));

// One item of A_NET_EDEV: the error counters of the same line.
struct net_edev_record {
	uint64_t tx_colls;   // column 14
	uint64_t rx_errs;    // column 3
	uint64_t tx_errs;    // column 11
	uint64_t rx_drop;    // column 4
	uint64_t tx_drop;    // column 12
	uint64_t rx_fifo;    // column 5
	uint64_t tx_fifo;    // column 13
	uint64_t rx_frame;   // column 6
	uint64_t tx_carrier; // column 15
	char interface[16];  // as in net_dev_record
};

inline constexpr field_desc net_edev_fields[] = {
	LORV_AT(net_edev_record, tx_colls, 0, u64, counter, "",
		metric("lorv_network_transmit_colls", "", export_conv::none, "Collisions while sending.")),
	LORV_AT(net_edev_record, rx_errs, 8, u64, counter, "packets",
		metric("lorv_network_receive_errs", "", export_conv::none, "Bad packets received.")),
	LORV_AT(net_edev_record, tx_errs, 16, u64, counter, "packets",
		metric("lorv_network_transmit_errs", "", export_conv::none, "Errors while sending.")),
	LORV_AT(net_edev_record, rx_drop, 24, u64, counter, "packets",
		metric("lorv_network_receive_drop", "", export_conv::none, "Received packets dropped.")),
	LORV_AT(net_edev_record, tx_drop, 32, u64, counter, "packets",
		metric("lorv_network_transmit_drop", "", export_conv::none,
		       "Packets dropped before sending.")),
	LORV_AT(net_edev_record, rx_fifo, 40, u64, counter, "",
		metric("lorv_network_receive_fifo", "", export_conv::none, "FIFO overruns while receiving.")),
	LORV_AT(net_edev_record, tx_fifo, 48, u64, counter, "",
		metric("lorv_network_transmit_fifo", "", export_conv::none, "FIFO overruns while sending.")),
	LORV_AT(net_edev_record, rx_frame, 56, u64, counter, "",
		metric("lorv_network_receive_frame", "", export_conv::none, "Frame alignment errors.")),
	LORV_AT(net_edev_record, tx_carrier, 64, u64, counter, "",
		metric("lorv_network_transmit_carrier", "", export_conv::none,
		       "Carrier errors while sending.")),
	LORV_AT(net_edev_record, interface, 72, text, key, "", labelled("interface")),
};
inline constexpr record_layout net_edev_layout{"net_edev_record", sizeof(net_edev_record), net_edev_fields};
static_assert(record_layout_matches<net_edev_record>(net_edev_layout));

// The activities of this header, as the table lists them.
inline constexpr uint32_t A_NET_DEV = 12;
inline constexpr activity_description net_dev_description{
	.id = A_NET_DEV,
	.name = "A_NET_DEV",
	.magic = 141,
	.counted = true,
	.items_max = 65536,
	.layout = &net_dev_layout,
};

inline constexpr uint32_t A_NET_EDEV = 13;
inline constexpr activity_description net_edev_description{
	.id = A_NET_EDEV,
	.name = "A_NET_EDEV",
	.magic = 140,
	.counted = true,
	.items_max = 65536,
	.layout = &net_edev_layout,
};
