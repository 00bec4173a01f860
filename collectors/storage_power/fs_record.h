// Mounted filesystems (A_FS): the list from /etc/mtab, the figures from
// statvfs on each mount point.
//
// The records and their descriptions, which the readers see; the
// collector is in fs.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"

// Text fields hold at most 127 characters and a NUL.
inline constexpr size_t FS_TEXT = 128;

// One item of A_FS.  Byte counts are 32-bit block counts times the 32-bit
// fragment size, computed in 64 bits.
struct fs_record {
	uint64_t size_bytes;       // f_blocks * f_frsize
	uint64_t free_bytes;       // f_bfree * f_frsize
	uint64_t avail_bytes;      // f_bavail * f_frsize (for unprivileged users)
	uint64_t inode_count;      // f_files
	uint64_t free_inodes;      // f_ffree
	char device_name[FS_TEXT]; // first mtab field, escapes as written
	char mount_dir[FS_TEXT];   // second mtab field, escapes decoded
};

inline constexpr field_desc fs_fields[] = {
	LORV_AT(fs_record, size_bytes, 0, u64, gauge, "bytes",
		metric("lorv_filesystem_size_bytes", "bytes", export_conv::none, "Size of the filesystem.")),
	LORV_AT(fs_record, free_bytes, 8, u64, gauge, "bytes",
		metric("lorv_filesystem_free_bytes", "bytes", export_conv::none,
		       "Free space of the filesystem.")),
	LORV_AT(fs_record, avail_bytes, 16, u64, gauge, "bytes",
		metric("lorv_filesystem_avail_bytes", "bytes", export_conv::none,
		       "Space available to unprivileged users.")),
	LORV_AT(fs_record, inode_count, 24, u64, gauge, "",
		metric("lorv_filesystem_files", "", export_conv::none, "Inodes of the filesystem.")),
	LORV_AT(fs_record, free_inodes, 32, u64, gauge, "",
		metric("lorv_filesystem_files_free", "", export_conv::none,
		       "Free inodes of the filesystem.")),
	LORV_AT(fs_record, device_name, 40, text, key, "", labelled("device")),
	LORV_AT(fs_record, mount_dir, 168, text, key, "", labelled("mountpoint")),
};
inline constexpr record_layout fs_layout{"fs_record", sizeof(fs_record), fs_fields};
static_assert(record_layout_matches<fs_record>(fs_layout));

// The activity of this header, as the table lists it.
inline constexpr uint32_t A_FS = 37;
inline constexpr activity_description fs_description{
	.id = A_FS,
	.name = "A_FS",
	.magic = 139,
	.counted = true,
	.items_max = 268435456,
	.layout = &fs_layout,
};
