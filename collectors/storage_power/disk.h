// Block devices (A_DISK) and the I/O totals over the physical disks (A_IO),
// both from /proc/diskstats; WWNs and partition numbers from the links in
// /dev/disk/by-id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/layout.h"
#include "registry/activity.h"

// The A_IO record: sums over the devices that have a device entry under
// /sys/block, of one sample.  Sectors are 512-byte units.
struct io_record {
	uint64_t total_ios;         // reads + writes + discards completed
	uint64_t read_ios;          // column 4
	uint64_t write_ios;         // column 8
	uint64_t sectors_read;      // column 6
	uint64_t sectors_written;   // column 10
	uint64_t discard_ios;       // column 15
	uint64_t sectors_discarded; // column 17
};
static_assert(sizeof(io_record) == 56);
static_assert(offsetof(io_record, total_ios) == 0);
static_assert(offsetof(io_record, read_ios) == 8);
static_assert(offsetof(io_record, write_ios) == 16);
static_assert(offsetof(io_record, sectors_read) == 24);
static_assert(offsetof(io_record, sectors_written) == 32);
static_assert(offsetof(io_record, discard_ios) == 40);
static_assert(offsetof(io_record, sectors_discarded) == 48);
static_assert(std::is_standard_layout_v<io_record>);
static_assert(std::has_unique_object_representations_v<io_record>);

inline constexpr field_desc io_fields[] = {
	LORV_FIELD(io_record, total_ios, u64, counter, ""),
	LORV_FIELD(io_record, read_ios, u64, counter, ""),
	LORV_FIELD(io_record, write_ios, u64, counter, ""),
	LORV_FIELD(io_record, sectors_read, u64, counter, "sectors"),
	LORV_FIELD(io_record, sectors_written, u64, counter, "sectors"),
	LORV_FIELD(io_record, discard_ios, u64, counter, ""),
	LORV_FIELD(io_record, sectors_discarded, u64, counter, "sectors"),
};
inline constexpr record_layout io_layout{"io_record", sizeof(io_record), io_fields};

// One item of A_DISK: a block device that has done I/O.  The device name
// is not stored; the device numbers and the WWN identify it.  Long slots
// are a 32-bit value followed by 4 zero bytes.
struct disk_record {
	uint64_t total_ios;            // columns 4 + 8 + 15, each 32-bit
	uint64_t wwn_id[2];            // 64 or 128 bits of WWN, 0 when none
	uint32_t sectors_read;         // column 6 (long slot)
	uint32_t sectors_read_hi;      // always 0
	uint32_t sectors_written;      // column 10 (long slot)
	uint32_t sectors_written_hi;   // always 0
	uint32_t sectors_discarded;    // column 17 (long slot)
	uint32_t sectors_discarded_hi; // always 0
	uint32_t read_ms;              // column 7
	uint32_t write_ms;             // column 11
	uint32_t busy_ms;              // column 13
	uint32_t queue_ms;             // column 14, weighted time
	uint32_t dev_major;            // column 1
	uint32_t dev_minor;            // column 2
	uint32_t discard_ms;           // column 18
	uint32_t partition_nr;         // from the WWN link name, 0 when none
};
static_assert(sizeof(disk_record) == 80);
static_assert(offsetof(disk_record, total_ios) == 0);
static_assert(offsetof(disk_record, wwn_id) == 8);
static_assert(offsetof(disk_record, sectors_read) == 24);
static_assert(offsetof(disk_record, sectors_read_hi) == 28);
static_assert(offsetof(disk_record, sectors_written) == 32);
static_assert(offsetof(disk_record, sectors_written_hi) == 36);
static_assert(offsetof(disk_record, sectors_discarded) == 40);
static_assert(offsetof(disk_record, sectors_discarded_hi) == 44);
static_assert(offsetof(disk_record, read_ms) == 48);
static_assert(offsetof(disk_record, write_ms) == 52);
static_assert(offsetof(disk_record, busy_ms) == 56);
static_assert(offsetof(disk_record, queue_ms) == 60);
static_assert(offsetof(disk_record, dev_major) == 64);
static_assert(offsetof(disk_record, dev_minor) == 68);
static_assert(offsetof(disk_record, discard_ms) == 72);
static_assert(offsetof(disk_record, partition_nr) == 76);
static_assert(std::is_standard_layout_v<disk_record>);
static_assert(std::has_unique_object_representations_v<disk_record>);

inline constexpr field_desc disk_fields[] = {
	LORV_FIELD(disk_record, total_ios, u64, counter, ""),
	field_desc{"wwn_id[0]", offsetof(disk_record, wwn_id), 8, field_kind::u64, field_role::key, ""},
	field_desc{"wwn_id[1]", offsetof(disk_record, wwn_id) + 8, 8, field_kind::u64, field_role::key,
		   ""},
	field_desc{"sectors_read", offsetof(disk_record, sectors_read), 8, field_kind::long_slot,
		   field_role::counter, "sectors"},
	field_desc{"sectors_written", offsetof(disk_record, sectors_written), 8, field_kind::long_slot,
		   field_role::counter, "sectors"},
	field_desc{"sectors_discarded", offsetof(disk_record, sectors_discarded), 8,
		   field_kind::long_slot, field_role::counter, "sectors"},
	LORV_FIELD(disk_record, read_ms, u32, counter, "ms"),
	LORV_FIELD(disk_record, write_ms, u32, counter, "ms"),
	LORV_FIELD(disk_record, busy_ms, u32, counter, "ms"),
	LORV_FIELD(disk_record, queue_ms, u32, counter, "ms"),
	LORV_FIELD(disk_record, dev_major, u32, key, ""),
	LORV_FIELD(disk_record, dev_minor, u32, key, ""),
	LORV_FIELD(disk_record, discard_ms, u32, counter, "ms"),
	LORV_FIELD(disk_record, partition_nr, u32, key, ""),
};
inline constexpr record_layout disk_layout{"disk_record", sizeof(disk_record), disk_fields};

void collect_io(activity_desc *a);
void collect_disk(activity_desc *a);

// Count function 3: A_DISK items to allocate, 0..268435456.
int32_t count_disks(activity_desc *a);

// Fills up to capacity records from /proc/diskstats; the number filled, 0
// when the file cannot be opened, -1 as soon as one more qualifying line is
// met with the buffer full.  Without with_partitions only devices that have
// a directory under /sys/block are taken.
int read_diskstats(disk_record *records, int capacity, bool with_partitions);

// Whether /sys/block/<name> exists (whole_disk) or has a device entry (not
// whole_disk).  Every '/' of name is replaced by '!' in place first, as the
// kernel names such devices in sysfs (cciss/c0d0 is cciss!c0d0).
bool is_sys_block_device(char *name, bool whole_disk);

// Looks name up among the wwn-0x... links of /dev/disk/by-id.  0 when a
// link to it was found, with the WWN halves and the partition number
// stored; -1 otherwise.  The links are read once per snapshot scope (a
// sample) for all disks; outside a scope, at every call.
int get_device_wwn(const char *name, uint64_t wwn[2], uint32_t *partition);

// The parsers over the bytes of /proc/diskstats: the records of
// read_diskstats (same return), the sums of collect_io added into io, and
// the count of count_disks (clamped the same way).  Their /sys/block tests
// and by-id lookups still go through the source root.
int parse_diskstats(std::string_view text, disk_record *records, int capacity, bool with_partitions);
void parse_io(std::string_view text, io_record &io);
int32_t parse_disk_count(std::string_view text, bool with_partitions);
