// Mounted filesystems (A_FS): the list from /etc/mtab, the figures from
// statvfs on each mount point.
//
// The collector; its records and their descriptions are in fs_record.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/activity.h"
#include "collectors/storage_power/fs_record.h"

void collect_fs(activity_desc *a);

// Count function 9: A_FS items to allocate, 0..268435456.  Devices mounted
// more than once are counted each time.
int32_t count_filesystems(activity_desc *a);
inline constexpr int32_t COUNT_FILESYSTEMS = 9; // its index in count_function_table

// Fills up to capacity records, one per device, in /etc/mtab order; the
// number filled, 0 when /etc/mtab cannot be opened, -1 as soon as one more
// qualifying filesystem is met with the buffer full.
int read_mounted_filesystems(fs_record *records, int capacity);

// Decodes the \ooo escapes of mtab (first digit 0 to 3) in place.
void decode_octal_escapes(char *text);

template <>
struct collector_of<A_FS> {
	static constexpr collector_part part{
		.group = GROUP_XDISK,
		.count_index = COUNT_FILESYSTEMS,
		.collect = collect_fs,
	};
};
