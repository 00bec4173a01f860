// Kernel tables, run queue and load, serial lines: the records of
// A_KTABLES and A_QUEUE (one item each) and A_SERIAL (one item per line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/layout.h"
#include "registry/activity.h"

// The A_KTABLES record: occupancy of four kernel tables.
struct ktables_record {
	uint64_t files_in_use;  // file-nr: allocated minus free handles
	uint64_t inodes_in_use; // inode-state: allocated minus free inodes
	uint64_t idle_dentries; // dentry-state: unused cache entries
	uint64_t pty_count;     // pty/nr
};
static_assert(sizeof(ktables_record) == 32);
static_assert(offsetof(ktables_record, files_in_use) == 0);
static_assert(offsetof(ktables_record, inodes_in_use) == 8);
static_assert(offsetof(ktables_record, idle_dentries) == 16);
static_assert(offsetof(ktables_record, pty_count) == 24);
static_assert(std::is_standard_layout_v<ktables_record>);
static_assert(std::has_unique_object_representations_v<ktables_record>);

inline constexpr field_desc ktables_fields[] = {
	LORV_FIELD(ktables_record, files_in_use, u64, gauge, ""),
	LORV_FIELD(ktables_record, inodes_in_use, u64, gauge, ""),
	LORV_FIELD(ktables_record, idle_dentries, u64, gauge, ""),
	LORV_FIELD(ktables_record, pty_count, u64, gauge, ""),
};
inline constexpr record_layout ktables_layout{"ktables_record", sizeof(ktables_record),
					      ktables_fields};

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
static_assert(sizeof(queue_record) == 36);
static_assert(offsetof(queue_record, runnable_tasks) == 0);
static_assert(offsetof(queue_record, blocked_tasks) == 8);
static_assert(offsetof(queue_record, task_count) == 16);
static_assert(offsetof(queue_record, load_avg_1) == 24);
static_assert(offsetof(queue_record, load_avg_5) == 28);
static_assert(offsetof(queue_record, load_avg_15) == 32);
static_assert(std::is_standard_layout_v<queue_record>);
static_assert(std::has_unique_object_representations_v<queue_record>);

inline constexpr field_desc queue_fields[] = {
	LORV_FIELD(queue_record, runnable_tasks, u64, gauge, ""),
	LORV_FIELD(queue_record, blocked_tasks, u64, gauge, ""),
	LORV_FIELD(queue_record, task_count, u64, gauge, ""),
	LORV_FIELD(queue_record, load_avg_1, u32, gauge, "hundredths"),
	LORV_FIELD(queue_record, load_avg_5, u32, gauge, "hundredths"),
	LORV_FIELD(queue_record, load_avg_15, u32, gauge, "hundredths"),
};
inline constexpr record_layout queue_layout{"queue_record", sizeof(queue_record), queue_fields};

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
static_assert(sizeof(serial_record) == 28);
static_assert(offsetof(serial_record, rx_count) == 0);
static_assert(offsetof(serial_record, tx_count) == 4);
static_assert(offsetof(serial_record, frame_errors) == 8);
static_assert(offsetof(serial_record, parity_errors) == 12);
static_assert(offsetof(serial_record, break_count) == 16);
static_assert(offsetof(serial_record, overrun_errors) == 20);
static_assert(offsetof(serial_record, line_nr) == 24);
static_assert(std::is_standard_layout_v<serial_record>);
static_assert(std::has_unique_object_representations_v<serial_record>);

inline constexpr field_desc serial_fields[] = {
	LORV_FIELD(serial_record, rx_count, u32, counter, "bytes"),
	LORV_FIELD(serial_record, tx_count, u32, counter, "bytes"),
	LORV_FIELD(serial_record, frame_errors, u32, counter, ""),
	LORV_FIELD(serial_record, parity_errors, u32, counter, ""),
	LORV_FIELD(serial_record, break_count, u32, counter, ""),
	LORV_FIELD(serial_record, overrun_errors, u32, counter, ""),
	LORV_FIELD(serial_record, line_nr, u32, key, ""),
};
inline constexpr record_layout serial_layout{"serial_record", sizeof(serial_record), serial_fields};

// Serial lines are at most this many items (count function bound).
inline constexpr int32_t MAX_SERIAL_LINES = 65536;

void collect_ktables(activity_desc *a);
void collect_queue(activity_desc *a);
// Fills one record per line that has a "tx:" key, growing the buffer and
// reading again when there are more lines than it holds; sets items.
void collect_serial(activity_desc *a);
// Lines of /proc/tty/driver/serial with a "tx:" key, 0 to 65536
// (count function 2).
int32_t count_serial_lines(activity_desc *a);

// The blocked-task count of collect_queue from the bytes of /proc/stat:
// the number on the first line that begins "procs_blocked ", 0 without one.
uint64_t parse_procs_blocked(std::string_view text);

// The serial records of collect_serial from the bytes of
// /proc/tty/driver/serial: the number filled, -1 when one more line is met.
int parse_serial_lines(std::string_view text, serial_record *records, int capacity);
