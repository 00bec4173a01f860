// Network interfaces: traffic and error counters, link speed and duplex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/layout.h"
#include "registry/activity.h"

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
static_assert(sizeof(net_dev_record) == 80);
static_assert(offsetof(net_dev_record, rx_packets) == 0);
static_assert(offsetof(net_dev_record, tx_packets) == 8);
static_assert(offsetof(net_dev_record, rx_bytes) == 16);
static_assert(offsetof(net_dev_record, tx_bytes) == 24);
static_assert(offsetof(net_dev_record, rx_compressed) == 32);
static_assert(offsetof(net_dev_record, tx_compressed) == 40);
static_assert(offsetof(net_dev_record, rx_multicast) == 48);
static_assert(offsetof(net_dev_record, speed) == 56);
static_assert(offsetof(net_dev_record, interface) == 60);
static_assert(offsetof(net_dev_record, duplex) == 76);
static_assert(offsetof(net_dev_record, pad) == 77);
static_assert(std::is_standard_layout_v<net_dev_record>);
static_assert(std::has_unique_object_representations_v<net_dev_record>);

inline constexpr uint8_t DUPLEX_UNKNOWN = 0;
inline constexpr uint8_t DUPLEX_HALF = 1;
inline constexpr uint8_t DUPLEX_FULL = 2;

inline constexpr field_desc net_dev_fields[] = {
	LORV_FIELD(net_dev_record, rx_packets, u64, counter, "packets"),
	LORV_FIELD(net_dev_record, tx_packets, u64, counter, "packets"),
	LORV_FIELD(net_dev_record, rx_bytes, u64, counter, "bytes"),
	LORV_FIELD(net_dev_record, tx_bytes, u64, counter, "bytes"),
	LORV_FIELD(net_dev_record, rx_compressed, u64, counter, "packets"),
	LORV_FIELD(net_dev_record, tx_compressed, u64, counter, "packets"),
	LORV_FIELD(net_dev_record, rx_multicast, u64, counter, "packets"),
	LORV_FIELD(net_dev_record, speed, u32, gauge, "mbps"),
	LORV_FIELD(net_dev_record, interface, text, key, ""),
	LORV_FIELD(net_dev_record, duplex, u8, gauge, ""),
	LORV_FIELD(net_dev_record, pad, pad, gauge, ""),
};
inline constexpr record_layout net_dev_layout{"net_dev_record", sizeof(net_dev_record), net_dev_fields};
static_assert(layout_is_consistent(net_dev_layout));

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
static_assert(sizeof(net_edev_record) == 88);
static_assert(offsetof(net_edev_record, tx_colls) == 0);
static_assert(offsetof(net_edev_record, rx_errs) == 8);
static_assert(offsetof(net_edev_record, tx_errs) == 16);
static_assert(offsetof(net_edev_record, rx_drop) == 24);
static_assert(offsetof(net_edev_record, tx_drop) == 32);
static_assert(offsetof(net_edev_record, rx_fifo) == 40);
static_assert(offsetof(net_edev_record, tx_fifo) == 48);
static_assert(offsetof(net_edev_record, rx_frame) == 56);
static_assert(offsetof(net_edev_record, tx_carrier) == 64);
static_assert(offsetof(net_edev_record, interface) == 72);
static_assert(std::is_standard_layout_v<net_edev_record>);
static_assert(std::has_unique_object_representations_v<net_edev_record>);

inline constexpr field_desc net_edev_fields[] = {
	LORV_FIELD(net_edev_record, tx_colls, u64, counter, ""),
	LORV_FIELD(net_edev_record, rx_errs, u64, counter, "packets"),
	LORV_FIELD(net_edev_record, tx_errs, u64, counter, "packets"),
	LORV_FIELD(net_edev_record, rx_drop, u64, counter, "packets"),
	LORV_FIELD(net_edev_record, tx_drop, u64, counter, "packets"),
	LORV_FIELD(net_edev_record, rx_fifo, u64, counter, ""),
	LORV_FIELD(net_edev_record, tx_fifo, u64, counter, ""),
	LORV_FIELD(net_edev_record, rx_frame, u64, counter, ""),
	LORV_FIELD(net_edev_record, tx_carrier, u64, counter, ""),
	LORV_FIELD(net_edev_record, interface, text, key, ""),
};
inline constexpr record_layout net_edev_layout{"net_edev_record", sizeof(net_edev_record), net_edev_fields};
static_assert(layout_is_consistent(net_edev_layout));

void collect_net_dev(activity_desc *a);
void collect_net_edev(activity_desc *a);

// Interface lines of /proc/net/dev (count function 4), 0 to 65536.
int32_t count_net_interfaces(activity_desc *a);

// Fills up to capacity records from /proc/net/dev, in the kernel's order.
// The number of interface lines, 0 when the file cannot be opened, or -1
// as soon as one more line is met after capacity records were filled.
int read_net_dev(net_dev_record *records, int capacity);

// The parsers over the bytes of /proc/net/dev: the records of read_net_dev
// and of collect_net_edev (same returns), and the count function's count.
int parse_net_dev(std::string_view text, net_dev_record *records, int capacity);
int parse_net_edev(std::string_view text, net_edev_record *records, int capacity);
int32_t parse_interface_count(std::string_view text);
