// Kernel tables, run queue and load, serial lines: the records of
// A_KTABLES and A_QUEUE (one item each) and A_SERIAL (one item per line).
//
// The records and their descriptions, which the readers see; the
// collector is in ktables.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"

// The A_KTABLES record: occupancy of four kernel tables.
struct ktables_record {
	uint64_t files_in_use;  // file-nr: allocated minus free handles
	uint64_t inodes_in_use; // inode-state: allocated minus free inodes
	uint64_t idle_dentries; // dentry-state: unused cache entries
	uint64_t pty_count;     // pty/nr
};

inline constexpr field_desc ktables_fields[] = {
	LORV_AT(ktables_record, files_in_use, 0, u64, gauge, "",
		metric("lorv_kernel_files_open", "", export_conv::none,
		       "File handles allocated (/proc/sys/fs/file-nr).")),
	LORV_AT(ktables_record, inodes_in_use, 8, u64, gauge, "",
		metric("lorv_kernel_inodes_used", "", export_conv::none,
		       "Inodes in use (/proc/sys/fs/inode-state).")),
	LORV_AT(ktables_record, idle_dentries, 16, u64, gauge, "",
		metric("lorv_kernel_dentries_unused", "", export_conv::none,
		       "Unused directory cache entries.")),
	LORV_AT(ktables_record, pty_count, 24, u64, gauge, "",
		metric("lorv_kernel_ptys", "", export_conv::none, "Pseudo-terminals in use.")),
};
inline constexpr record_layout ktables_layout{"ktables_record", sizeof(ktables_record), ktables_fields};
static_assert(record_layout_matches<ktables_record>(ktables_layout));

// The A_QUEUE record: 36 bytes, so the three 32-bit load averages follow
// the 64-bit fields with no padding at the end; the struct is packed to
// 4-byte alignment to match.  Take no pointers to its 64-bit members.
#pragma pack(push, 4)
struct queue_record {
	uint64_t runnable_tasks; // loadavg: running tasks, less this one
	uint64_t blocked_tasks;  // /proc/stat "procs_blocked "
	uint64_t task_count;     // loadavg: number after the '/'
	uint32_t load_avg_1;     // hundredths
	uint32_t load_avg_5;     // hundredths
	uint32_t load_avg_15;    // hundredths
};
#pragma pack(pop)

inline constexpr field_desc queue_fields[] = {
	LORV_AT(queue_record, runnable_tasks, 0, u64, gauge, "",
		metric("lorv_procs_running", "", export_conv::none, "Tasks running or ready to run.")),
	LORV_AT(queue_record, blocked_tasks, 8, u64, gauge, "",
		metric("lorv_procs_blocked", "", export_conv::none, "Tasks blocked on I/O.")),
	LORV_AT(queue_record, task_count, 16, u64, gauge, "",
		metric("lorv_tasks", "", export_conv::none, "Tasks (processes and threads) in the system.")),
	LORV_AT(queue_record, load_avg_1, 24, u32, gauge, "hundredths",
		metric("lorv_load1", "", export_conv::hundredths, "Load average over 1 minute.")),
	LORV_AT(queue_record, load_avg_5, 28, u32, gauge, "hundredths",
		metric("lorv_load5", "", export_conv::hundredths, "Load average over 5 minutes.")),
	LORV_AT(queue_record, load_avg_15, 32, u32, gauge, "hundredths",
		metric("lorv_load15", "", export_conv::hundredths, "Load average over 15 minutes.")),
};
inline constexpr record_layout queue_layout{"queue_record", sizeof(queue_record), queue_fields};
static_assert(record_layout_matches<queue_record>(queue_layout));

// One item of A_SERIAL: the counters of one line of /proc/tty/driver/serial.
struct serial_record {
	uint32_t rx_count;       // "rx:"
	uint32_t tx_count;       // "tx:"
	uint32_t frame_errors;   // "fe:"
	uint32_t parity_errors;  // "pe:"
	uint32_t break_count;    // "brk:"
	uint32_t overrun_errors; // "oe:"
	uint32_t line_nr;        // the port number at the start of the line
};

inline constexpr field_desc serial_fields[] = {
	LORV_AT(serial_record, rx_count, 0, u32, counter, "bytes",
		metric("lorv_serial_receive_bytes", "bytes", export_conv::none,
		       "Characters received on the serial line.")),
	LORV_AT(serial_record, tx_count, 4, u32, counter, "bytes",
		metric("lorv_serial_transmit_bytes", "bytes", export_conv::none,
		       "Characters sent on the serial line.")),
	LORV_AT(serial_record, frame_errors, 8, u32, counter, "",
		metric("lorv_serial_frame_errors", "", export_conv::none,
		       "Framing errors of the serial line.")),
	LORV_AT(serial_record, parity_errors, 12, u32, counter, "",
		metric("lorv_serial_parity_errors", "", export_conv::none,
		       "Parity errors of the serial line.")),
	LORV_AT(serial_record, break_count, 16, u32, counter, "",
		metric("lorv_serial_breaks", "", export_conv::none, "Breaks received on the serial line.")),
	LORV_AT(serial_record, overrun_errors, 20, u32, counter, "",
		metric("lorv_serial_overrun_errors", "", export_conv::none,
		       "Overrun errors of the serial line.")),
	LORV_AT(serial_record, line_nr, 24, u32, key, "", labelled("line", key_format::decimal)),
};
inline constexpr record_layout serial_layout{"serial_record", sizeof(serial_record), serial_fields};
static_assert(record_layout_matches<serial_record>(serial_layout));

// Serial lines are at most this many items (count function bound).
inline constexpr int32_t MAX_SERIAL_LINES = 65536;

// The activities of this header, as the table lists them.
inline constexpr uint32_t A_KTABLES = 8;
inline constexpr activity_description ktables_description{
	.id = A_KTABLES,
	.name = "A_KTABLES",
	.magic = 139,
	.layout = &ktables_layout,
};

inline constexpr uint32_t A_QUEUE = 9;
inline constexpr activity_description queue_description{
	.id = A_QUEUE,
	.name = "A_QUEUE",
	.magic = 140,
	.layout = &queue_layout,
};

inline constexpr uint32_t A_SERIAL = 10;
inline constexpr activity_description serial_description{
	.id = A_SERIAL,
	.name = "A_SERIAL",
	.magic = 139,
	.counted = true,
	.items_max = MAX_SERIAL_LINES,
	.layout = &serial_layout,
};
