// Mounted filesystems (A_FS): the list from /etc/mtab, the figures from
// statvfs on each mount point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/activity.h"
#include "base/layout.h"

// Text fields hold at most 127 characters and a NUL.
inline constexpr size_t FS_TEXT = 128;

// One item of A_FS.  Byte counts are 32-bit block counts times the 32-bit
// fragment size, computed in 64 bits.
struct fs_record {
	uint64_t size_bytes;            // f_blocks * f_frsize
	uint64_t free_bytes;            // f_bfree * f_frsize
	uint64_t avail_bytes;           // f_bavail * f_frsize (for unprivileged users)
	uint64_t inode_count;           // f_files
	uint64_t free_inodes;           // f_ffree
	char device_name[FS_TEXT];      // first mtab field, escapes as written
	char mount_dir[FS_TEXT];        // second mtab field, escapes decoded
};

inline constexpr field_desc fs_fields[] = {
	LORV_AT(fs_record, size_bytes, 0, u64, gauge, "bytes"),
	LORV_AT(fs_record, free_bytes, 8, u64, gauge, "bytes"),
	LORV_AT(fs_record, avail_bytes, 16, u64, gauge, "bytes"),
	LORV_AT(fs_record, inode_count, 24, u64, gauge, ""),
	LORV_AT(fs_record, free_inodes, 32, u64, gauge, ""),
	LORV_AT(fs_record, device_name, 40, text, key, ""),
	LORV_AT(fs_record, mount_dir, 168, text, key, ""),
};
inline constexpr record_layout fs_layout{"fs_record", sizeof(fs_record), fs_fields};
static_assert(record_layout_matches<fs_record>(fs_layout));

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

// The activity of this header, as the table lists it.
inline constexpr uint32_t A_FS = 37;
inline constexpr activity_desc fs_activity = describe_activity({
	.id = A_FS,
	.options = ACT_COUNTED,
	.magic = 139,
	.group = GROUP_XDISK,
	.count_index = COUNT_FILESYSTEMS,
	.collect = collect_fs,
	.name = "A_FS",
	.items_max = 268435456,
	.layout = &fs_layout,
});
