// Mounted filesystems (A_FS): the list from /etc/mtab, the figures from
// statvfs on each mount point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/layout.h"
#include "registry/activity.h"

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
static_assert(sizeof(fs_record) == 296);
static_assert(offsetof(fs_record, size_bytes) == 0);
static_assert(offsetof(fs_record, free_bytes) == 8);
static_assert(offsetof(fs_record, avail_bytes) == 16);
static_assert(offsetof(fs_record, inode_count) == 24);
static_assert(offsetof(fs_record, free_inodes) == 32);
static_assert(offsetof(fs_record, device_name) == 40);
static_assert(offsetof(fs_record, mount_dir) == 168);
static_assert(std::is_standard_layout_v<fs_record>);
static_assert(std::has_unique_object_representations_v<fs_record>);

inline constexpr field_desc fs_fields[] = {
	LORV_FIELD(fs_record, size_bytes, u64, gauge, "bytes"),
	LORV_FIELD(fs_record, free_bytes, u64, gauge, "bytes"),
	LORV_FIELD(fs_record, avail_bytes, u64, gauge, "bytes"),
	LORV_FIELD(fs_record, inode_count, u64, gauge, ""),
	LORV_FIELD(fs_record, free_inodes, u64, gauge, ""),
	LORV_FIELD(fs_record, device_name, text, key, ""),
	LORV_FIELD(fs_record, mount_dir, text, key, ""),
};
inline constexpr record_layout fs_layout{"fs_record", sizeof(fs_record), fs_fields};

void collect_fs(activity_desc *a);

// Count function 9: A_FS items to allocate, 0..268435456.  Devices mounted
// more than once are counted each time.
int32_t count_filesystems(activity_desc *a);

// Fills up to capacity records, one per device, in /etc/mtab order; the
// number filled, 0 when /etc/mtab cannot be opened, -1 as soon as one more
// qualifying filesystem is met with the buffer full.
int read_mounted_filesystems(fs_record *records, int capacity);

// Decodes the \ooo escapes of mtab (first digit 0 to 3) in place.
void decode_octal_escapes(char *text);
