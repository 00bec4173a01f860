// Kernel tables, run queue and load averages, serial lines.
//
//   /proc/sys/fs/dentry-state   48521  39211  45  0  24004  0
//   /proc/sys/fs/file-nr        1184  0  9223372036854775807
//   /proc/sys/fs/inode-state    52344  1302  0  0  0  0  0
//   /proc/sys/kernel/pty/nr     3
//   /proc/loadavg               0.52 1.07 2.05 3/612 4711
//   /proc/stat                  procs_blocked 1
//   /proc/tty/driver/serial     serinfo:1.0 driver revision:
//                               0: uart:16550A port:000003F8 irq:4 tx:17 rx:3 RTS|DTR
//                               1: uart:unknown port:000002F8 irq:3
//
// The free-handle number of file-nr has been 0 since kernel 2.6; the run
// queue count of loadavg includes the reading process itself, hence the
// decrement.  Serial ports without a UART have no counters and no tx: key;
// only lines with one are records.
#include "collectors/kernel/ktables.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/activity.h"
#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "collectors/common/snapshot.h"

namespace {

// The one-value files and loadavg are scanned as a whole, the way a scanf
// on the stream would take them (blanks in a format also match newlines).
// Their text is one short line; more than this is never looked at.
constexpr size_t SMALL_FILE = 4096;
// /proc/stat is read in pieces of at most 8191 characters: the intr line of
// a large machine is longer and is split, and its pieces match no key.
constexpr size_t STAT_LINE = 8192;
// Serial lines are read in pieces of at most 255 characters; each piece
// that holds "tx:" is a line of its own, for the count and the records.
constexpr size_t SERIAL_LINE = 256;

// Allocated minus free, from a file that starts with the two numbers; 0
// unless both convert.
uint64_t in_use(const char *path)
{
	char buf[SMALL_FILE];
	bool ok;
	std::string_view text = read_file_start(path, buf, &ok);
	if (!ok)
		return 0;
	uint64_t allocated = 0, free = 0;
	if (scan(text, "%llu %llu", &allocated, &free) != 2)
		return 0;
	return allocated - free;
}

// Fills capacity records from /proc/tty/driver/serial; the number filled,
// -1 when one more line was found, 0 when the file cannot be opened.
int read_serial_lines(serial_record *records, int capacity)
{
	source_bytes serial = take_source(source::serial);
	return serial.opened ? parse_serial_lines(serial.text, records, capacity) : 0;
}

} // namespace

int parse_serial_lines(std::string_view text, serial_record *records, int capacity)
{
	line_source in(text);
	int n = 0;
	std::string_view piece;
	while (in.next(SERIAL_LINE, piece)) {
		size_t tx = piece.find("tx:");
		if (tx == std::string_view::npos)
			continue;
		if (n >= capacity)
			return -1;
		serial_record &r = records[n++];
		scan(piece, "%u", LORV_INTO(serial_layout, r, line_nr));
		scan(piece.substr(tx + 3), "%u", LORV_INTO(serial_layout, r, tx_count));
		struct {
			std::string_view key;
			scan_target field;
		} const optional[] = {
			{"rx:", LORV_INTO(serial_layout, r, rx_count)},
			{"fe:", LORV_INTO(serial_layout, r, frame_errors)},
			{"pe:", LORV_INTO(serial_layout, r, parity_errors)},
			{"brk:", LORV_INTO(serial_layout, r, break_count)},
			{"oe:", LORV_INTO(serial_layout, r, overrun_errors)},
		};
		for (const auto &k : optional) {
			size_t at = piece.find(k.key);
			if (at != std::string_view::npos)
				scan(piece.substr(at + k.key.size()), "%u", k.field);
		}
	}
	return n;
}

void collect_ktables(activity_desc *a)
{
	ktables_record &r = *static_cast<ktables_record *>(a->buffer);
	char buf[SMALL_FILE];
	bool ok;

	std::string_view text = read_file_start(PROC_DENTRY_STATE, buf, &ok);
	if (ok && scan(text, "%*d %llu", &r.idle_dentries) < 1)
		r.idle_dentries = 0;

	r.files_in_use = in_use(PROC_FILE_NR);
	r.inodes_in_use = in_use(PROC_INODE_STATE);

	text = read_file_start(PROC_PTY_NR, buf, &ok);
	if (ok && scan(text, "%llu", &r.pty_count) < 1)
		r.pty_count = 0;
}

void collect_queue(activity_desc *a)
{
	queue_record &r = *static_cast<queue_record *>(a->buffer);
	char buf[SMALL_FILE];
	bool ok;
	std::string_view text = read_file_start(PROC_LOADAVG, buf, &ok);
	if (!ok)
		return;

	// "0.52 1.07 2.05 3/612 4711": the integer part of each load, then its
	// two decimals, read as a number ("05" is 5).
	uint32_t int1 = 0, int5 = 0, int15 = 0;
	uint32_t frac1 = 0, frac5 = 0, frac15 = 0;
	uint64_t runnable = 0, tasks = 0;
	int got = scan(text, "%u.%u %u.%u %u.%u %llu/%llu %*d\n", &int1, &frac1, &int5, &frac5,
		       &int15, &frac15, &runnable, &tasks);
	// A loadavg that does not give all eight numbers leaves the record
	// zero rather than half-scaled figures.
	if (got < 8)
		return;
	r.load_avg_1 = frac1 + 100 * int1;
	r.load_avg_5 = frac5 + 100 * int5;
	r.load_avg_15 = frac15 + 100 * int15;
	r.runnable_tasks = runnable != 0 ? runnable - 1 : 0;
	r.task_count = tasks;

	source_bytes stat = take_source(source::stat);
	if (stat.opened)
		r.blocked_tasks = parse_procs_blocked(stat.text);
}

uint64_t parse_procs_blocked(std::string_view text)
{
	line_source in(text);
	std::string_view line;
	while (in.next(STAT_LINE, line)) {
		if (starts_with(line, "procs_blocked ")) {
			uint64_t blocked = 0;
			scan(line.substr(14), "%llu", &blocked);
			return blocked;
		}
	}
	return 0;
}

int32_t count_serial_lines(activity_desc *)
{
	source_bytes serial = take_source(source::serial);
	if (!serial.opened)
		return 0;
	line_source in(serial.text);
	int32_t n = 0;
	std::string_view piece;
	while (in.next(SERIAL_LINE, piece)) {
		if (piece.find("tx:") != std::string_view::npos && n <= MAX_SERIAL_LINES)
			++n;
	}
	return n > MAX_SERIAL_LINES ? MAX_SERIAL_LINES : n;
}

void collect_serial(activity_desc *a)
{
	fill_item_buffer<serial_record>(a, read_serial_lines);
}
