// Block devices (A_DISK) and the I/O totals over the physical disks (A_IO),
// both from /proc/diskstats; WWNs and partition numbers from the links in
// /dev/disk/by-id.
//
// The collector; its records and their descriptions are in disk_record.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/activity.h"
#include "collectors/storage_power/disk_record.h"

void collect_io(activity_desc *a);
void collect_disk(activity_desc *a);

// Count function 3: A_DISK items to allocate, 0..268435456.
int32_t count_disks(activity_desc *a);
inline constexpr int32_t COUNT_DISKS = 3; // its index in count_function_table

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

template <>
struct collector_of<A_IO> {
	static constexpr collector_part part{
		.options = ACT_SELECTED,
		.collect = collect_io,
	};
};

template <>
struct collector_of<A_DISK> {
	static constexpr collector_part part{
		.group = GROUP_DISK,
		.count_index = COUNT_DISKS,
		.collect = collect_disk,
	};
};

// The parsers over the bytes of /proc/diskstats: the records of
// read_diskstats (same return), the sums of collect_io added into io, and
// the count of count_disks (clamped the same way).  Their /sys/block tests
// and by-id lookups still go through the source root.
int parse_diskstats(std::string_view text, disk_record *records, int capacity, bool with_partitions);
void parse_io(std::string_view text, io_record &io);
int32_t parse_disk_count(std::string_view text, bool with_partitions);
