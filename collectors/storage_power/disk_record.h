// Block devices (A_DISK) and the I/O totals over the physical disks (A_IO),
// both from /proc/diskstats; WWNs and partition numbers from the links in
// /dev/disk/by-id.
//
// The records and their descriptions, which the readers see; the
// collector is in disk.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"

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

inline constexpr field_desc io_fields[] = {
	LORV_AT(io_record, total_ios, 0, u64, counter, "",
		metric("lorv_io_requests", "", export_conv::none,
		       "I/O requests to the disks, all kinds together.")),
	LORV_AT(io_record, read_ios, 8, u64, counter, "",
		metric("lorv_io_reads", "", export_conv::none, "Read requests to the disks.")),
	LORV_AT(io_record, write_ios, 16, u64, counter, "",
		metric("lorv_io_writes", "", export_conv::none, "Write requests to the disks.")),
	LORV_AT(io_record, sectors_read, 24, u64, counter, "sectors",
		metric("lorv_io_read_bytes", "bytes", export_conv::sectors, "Bytes read from the disks.")),
	LORV_AT(io_record, sectors_written, 32, u64, counter, "sectors",
		metric("lorv_io_written_bytes", "bytes", export_conv::sectors,
		       "Bytes written to the disks.")),
	LORV_AT(io_record, discard_ios, 40, u64, counter, "",
		metric("lorv_io_discards", "", export_conv::none, "Discard requests to the disks.")),
	LORV_AT(io_record, sectors_discarded, 48, u64, counter, "sectors",
		metric("lorv_io_discarded_bytes", "bytes", export_conv::sectors,
		       "Bytes discarded on the disks.")),
};
inline constexpr record_layout io_layout{"io_record", sizeof(io_record), io_fields};
static_assert(record_layout_matches<io_record>(io_layout));

// One item of A_DISK: a block device that has done I/O.  The device name
// is not stored; the device numbers and the WWN identify it.  Long slots
// hold the full 64-bit value; the 4-byte counters wrap modulo 2^32.
struct disk_record {
	uint64_t total_ios;            // columns 4 + 8 + 15
	uint64_t wwn_id[2];            // 64 or 128 bits of WWN, 0 when none
	uint32_t sectors_read;         // column 6 (long slot)
	uint32_t sectors_read_hi;      // its upper half
	uint32_t sectors_written;      // column 10 (long slot)
	uint32_t sectors_written_hi;   // its upper half
	uint32_t sectors_discarded;    // column 17 (long slot)
	uint32_t sectors_discarded_hi; // its upper half
	uint32_t read_ms;              // column 7
	uint32_t write_ms;             // column 11
	uint32_t busy_ms;              // column 13
	uint32_t queue_ms;             // column 14, weighted time
	uint32_t dev_major;            // column 1
	uint32_t dev_minor;            // column 2
	uint32_t discard_ms;           // column 18
	uint32_t partition_nr;         // from the WWN link name, 0 when none
};

inline constexpr field_desc disk_fields[] = {
	LORV_AT(disk_record, total_ios, 0, u64, counter, "",
		metric("lorv_disk_io_requests", "", export_conv::none,
		       "Requests completed: reads, writes and discards together.")),
	LORV_ELEMENT_AT(disk_record, wwn_id, 0, 8, u64, key, ""),
	LORV_ELEMENT_AT(disk_record, wwn_id, 1, 16, u64, key, ""),
	LORV_LONG_AT(disk_record, sectors_read, 24, counter, "sectors",
		     metric("lorv_disk_read_bytes", "bytes", export_conv::sectors, "Bytes read.")),
	LORV_LONG_AT(disk_record, sectors_written, 32, counter, "sectors",
		     metric("lorv_disk_written_bytes", "bytes", export_conv::sectors, "Bytes written.")),
	LORV_LONG_AT(disk_record, sectors_discarded, 40, counter, "sectors",
		     metric("lorv_disk_discarded_bytes", "bytes", export_conv::sectors, "Bytes discarded.")),
	LORV_AT(disk_record, read_ms, 48, u32, counter, "ms",
		metric("lorv_disk_read_time_seconds", "seconds", export_conv::ms, "Time spent reading.")),
	LORV_AT(disk_record, write_ms, 52, u32, counter, "ms",
		metric("lorv_disk_write_time_seconds", "seconds", export_conv::ms, "Time spent writing.")),
	LORV_AT(disk_record, busy_ms, 56, u32, counter, "ms",
		metric("lorv_disk_io_time_seconds", "seconds", export_conv::ms,
		       "Time the device had requests in flight.")),
	LORV_AT(disk_record, queue_ms, 60, u32, counter, "ms",
		metric("lorv_disk_io_time_weighted_seconds", "seconds", export_conv::ms,
		       "Time spent on requests, weighted by the requests in flight.")),
	LORV_AT(disk_record, dev_major, 64, u32, key, "", labelled("device", key_format::disk)),
	LORV_AT(disk_record, dev_minor, 68, u32, key, ""),
	LORV_AT(disk_record, discard_ms, 72, u32, counter, "ms",
		metric("lorv_disk_discard_time_seconds", "seconds", export_conv::ms,
		       "Time spent discarding.")),
	LORV_AT(disk_record, partition_nr, 76, u32, key, ""),
};
inline constexpr record_layout disk_layout{"disk_record", sizeof(disk_record), disk_fields};
static_assert(record_layout_matches<disk_record>(disk_layout));

// The activities of this header, as the table lists them.
inline constexpr uint32_t A_IO = 6;
inline constexpr activity_description io_description{
	.id = A_IO,
	.name = "A_IO",
	.magic = 139,
	.layout = &io_layout,
};

inline constexpr uint32_t A_DISK = 11;
inline constexpr activity_description disk_description{
	.id = A_DISK,
	.name = "A_DISK",
	.magic = 140,
	.counted = true,
	.items_max = 268435456,
	.layout = &disk_layout,
};
