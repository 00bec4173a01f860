// Block device statistics from /proc/diskstats.
//
//    8       0 sda 4526 1203 377404 2270 1820 1411 61082 3047 0 3060 5846 0 0 0 0
//    8       1 sda1 4411 1203 372570 2240 1816 1411 61082 3044 0 3020 5284 0 0 0 0
//  104       0 cciss/c0d0 95 0 760 12 0 0 0 0 0 12 12
//
// Columns (from 1): major, minor, name, then reads completed, merged,
// sectors, ms; writes completed, merged, sectors, ms; I/Os in progress, ms
// doing I/O, weighted ms; discards completed, merged, sectors, ms (since
// 4.18), and flush counts (since 5.5), which are ignored.  Kernels without
// discard statistics print 14 columns; older ones print partition lines
// with only four statistics, which never qualify.
//
// Whole disks are told from partitions by /sys/block/<name>; devices with
// an underlying device (not loop, ram, dm) by /sys/block/<name>/device.
// WWNs come from the links /dev/disk/by-id/wwn-0x<16 or 32 hex>[-partN],
// which point to the device node.
#include "collectors/storage_power/disk.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/activity.h"
#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"

namespace {

// Lines of /proc/diskstats are read with a 1024-byte buffer (18 numbers of
// at most 20 digits and a name fit with room to spare); the counting pass
// looks only at the first 255 characters of each line.
constexpr size_t DISKSTATS_LINE = 1024;
constexpr size_t DISKSTATS_COUNT_LINE = 256;
// Device names are kept to 127 characters.  A longer name is read whole
// (it cannot be longer than the line) and then cut, so the columns after
// it are still read from the right place and no buffer is overrun.
constexpr size_t DEVICE_NAME = 128;
// Paths built under /sys/block and /dev/disk/by-id, and link targets.
constexpr size_t PATH_BUF = 4096;
// A by-id entry name: a directory entry name and its NUL.
constexpr size_t ENTRY_NAME = 256;

constexpr int32_t MAX_DISKS = 268435456;

constexpr char WWN_PREFIX[] = "wwn-0x";
constexpr size_t WWN_PREFIX_LEN = sizeof WWN_PREFIX - 1;
constexpr char PART_MARK[] = "-part";
constexpr size_t WWN_HALF_DIGITS = 16;
// "wwn-0x" and 16 digits: the shortest name worth decoding.
constexpr size_t WWN_MIN_NAME = WWN_PREFIX_LEN + WWN_HALF_DIGITS;
// "wwn-0x" and 32 digits: long enough to hold a second half.
constexpr size_t WWN_FULL_NAME = WWN_PREFIX_LEN + 2 * WWN_HALF_DIGITS;

constexpr char DISK_COLUMNS[] =
	"%u %u %1023s %lu %*u %lu %u %lu %*u %lu %u %*u %u %u %lu %*u %lu %u";
constexpr char COUNT_COLUMNS[] = "%*d %*d %255s %lu %*u %*u %*u %lu";
constexpr char IO_COLUMNS[] = "%u %u %1023s %lu %*u %lu %*u %lu %*u %lu %*u %*u %*u %*u %lu %*u %lu";

// Columns 1 to 14 of a disk line give 11 values; columns 1 to 10 of an
// I/O line give 7.
constexpr int DISK_MIN_VALUES = 11;
constexpr int IO_MIN_VALUES = 7;

// Copies a device name as read into a DEVICE_NAME buffer, cut to 127.
void cut_device_name(char (&dst)[DEVICE_NAME], const char *src)
{
	size_t n = std::strlen(src);
	if (n > DEVICE_NAME - 1)
		n = DEVICE_NAME - 1;
	std::memcpy(dst, src, n);
	dst[n] = '\0';
}

// POSIX basename of a NUL-terminated path, without modifying it: the last
// component, trailing slashes ignored; "/" for a path of slashes only.
std::string_view last_component(std::string_view path)
{
	while (path.size() > 1 && path.back() == '/')
		path.remove_suffix(1);
	if (path == "/")
		return path;
	size_t slash = path.rfind('/');
	return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Decodes one by-id entry name that begins with "wwn-0x".  false when the
// name is not a WWN link name as the links are made.
bool decode_wwn_name(const char *entry, uint64_t wwn[2], uint32_t *partition)
{
	char link_name[ENTRY_NAME];
	std::snprintf(link_name, sizeof link_name, "%s", entry);
	wwn[0] = 0;
	wwn[1] = 0;
	*partition = 0;
	std::string_view name(link_name);
	if (name.size() < WWN_MIN_NAME)
		return false;

	std::string_view hex = name.substr(WWN_PREFIX_LEN);
	size_t part = name.find(PART_MARK);
	if (part != std::string_view::npos) {
		if (scan(name.substr(part + sizeof PART_MARK - 1), "%u", partition) != 1)
			return false;
		hex = part >= WWN_PREFIX_LEN ? name.substr(WWN_PREFIX_LEN, part - WWN_PREFIX_LEN)
					     : std::string_view();
	}
	if (hex.size() != WWN_HALF_DIGITS && hex.size() != 2 * WWN_HALF_DIGITS)
		return false;

	char first[WWN_HALF_DIGITS + 1];
	std::memcpy(first, hex.data(), WWN_HALF_DIGITS);
	first[WWN_HALF_DIGITS] = '\0';
	if (scan(std::string_view(first), "%llx", &wwn[0]) != 1)
		return false;
	if (name.size() >= WWN_FULL_NAME &&
	    scan(name.substr(WWN_MIN_NAME), "%llx", &wwn[1]) != 1)
		return false;
	return true;
}

} // namespace

bool is_sys_block_device(char *name, bool whole_disk)
{
	for (char *p = name; *p; ++p)
		if (*p == '/')
			*p = '!';
	char path[PATH_BUF];
	int n = std::snprintf(path, sizeof path, "%s/%s%s", SYS_BLOCK, name,
			      whole_disk ? "" : "/device");
	if (n < 0 || static_cast<size_t>(n) >= sizeof path)
		return false;
	return src_access(path, F_OK) == 0;
}

int get_device_wwn(const char *name, uint64_t wwn[2], uint32_t *partition)
{
	unique_dir dir(src_opendir(DEV_DISK_BY_ID));
	if (!dir)
		return -1;
	while (const dirent *e = readdir(dir.get())) {
		if (std::strncmp(e->d_name, WWN_PREFIX, WWN_PREFIX_LEN) != 0)
			continue;
		char path[PATH_BUF];
		int n = std::snprintf(path, sizeof path, "%s/%s", DEV_DISK_BY_ID, e->d_name);
		if (n < 0 || static_cast<size_t>(n) >= sizeof path)
			continue;
		char target[PATH_BUF];
		ssize_t len = src_readlink(path, target, sizeof target);
		if (len < 1 || static_cast<size_t>(len) >= sizeof target)
			continue;
		target[len] = '\0';
		std::string_view base = last_component(std::string_view(target));
		if (base.empty() || base != name)
			continue;
		if (decode_wwn_name(e->d_name, wwn, partition))
			return 0;
	}
	return -1;
}

int read_diskstats(disk_record *records, int capacity, bool with_partitions)
{
	line_reader in(PROC_DISKSTATS);
	if (!in.ok())
		return 0;

	int filled = 0;
	std::string_view line;
	while (in.next(DISKSTATS_LINE, line)) {
		char as_read[DISKSTATS_LINE];
		uint32_t major = 0, minor = 0, rd = 0, rd_sec = 0, rd_ms = 0, wr = 0, wr_sec = 0,
			 wr_ms = 0, busy_ms = 0, queue_ms = 0;
		uint32_t dc = 0, dc_sec = 0, dc_ms = 0;
		int n = scan(line, DISK_COLUMNS, &major, &minor, as_read, &rd, &rd_sec, &rd_ms, &wr,
			     &wr_sec, &wr_ms, &busy_ms, &queue_ms, &dc, &dc_sec, &dc_ms);
		if (n < DISK_MIN_VALUES)
			continue;
		if (rd == 0 && wr == 0 && dc == 0)
			continue;
		char dev[DEVICE_NAME];
		cut_device_name(dev, as_read);
		if (!with_partitions && !is_sys_block_device(dev, true))
			continue;
		if (filled >= capacity)
			return -1;

		disk_record r{};
		r.total_ios = static_cast<uint64_t>(rd) + wr + dc;
		r.sectors_read = rd_sec;
		r.sectors_written = wr_sec;
		r.sectors_discarded = dc_sec;
		r.read_ms = rd_ms;
		r.write_ms = wr_ms;
		r.busy_ms = busy_ms;
		r.queue_ms = queue_ms;
		r.dev_major = major;
		r.dev_minor = minor;
		r.discard_ms = dc_ms;
		uint64_t wwn[2];
		uint32_t partition;
		if (get_device_wwn(dev, wwn, &partition) == 0) {
			r.wwn_id[0] = wwn[0];
			r.wwn_id[1] = wwn[1];
			r.partition_nr = partition;
		}
		records[filled++] = r;
	}
	return filled;
}

void collect_disk(activity_desc *a)
{
	bool with_partitions = (a->collect_flags & COLLECT_XDISK) != 0;
	fill_item_buffer<disk_record>(a, [with_partitions](disk_record *records, int capacity) {
		return read_diskstats(records, capacity, with_partitions);
	});
}

int32_t count_disks(activity_desc *a)
{
	line_reader in(PROC_DISKSTATS);
	if (!in.ok())
		return 0;
	bool with_partitions = a && (a->collect_flags & COLLECT_XDISK) != 0;
	int64_t count = 0;
	std::string_view line;
	while (in.next(DISKSTATS_COUNT_LINE, line)) {
		if (with_partitions) {
			++count;
			continue;
		}
		char as_read[DISKSTATS_COUNT_LINE];
		uint32_t rd = 0, wr = 0;
		if (scan(line, COUNT_COLUMNS, as_read, &rd, &wr) != 3)
			continue;
		char dev[DEVICE_NAME];
		cut_device_name(dev, as_read);
		if (is_sys_block_device(dev, true) && (rd != 0 || wr != 0))
			++count;
	}
	return static_cast<int32_t>(count < MAX_DISKS ? count : MAX_DISKS);
}

void collect_io(activity_desc *a)
{
	line_reader in(PROC_DISKSTATS);
	if (!in.ok())
		return;
	io_record &io = *static_cast<io_record *>(a->buffer);
	std::string_view line;
	while (in.next(DISKSTATS_LINE, line)) {
		char as_read[DISKSTATS_LINE];
		uint32_t major = 0, minor = 0, rd = 0, rd_sec = 0, wr = 0, wr_sec = 0;
		uint32_t dc = 0, dc_sec = 0;
		int n = scan(line, IO_COLUMNS, &major, &minor, as_read, &rd, &rd_sec, &wr, &wr_sec,
			     &dc, &dc_sec);
		if (n < IO_MIN_VALUES)
			continue;
		char dev[DEVICE_NAME];
		cut_device_name(dev, as_read);
		if (!is_sys_block_device(dev, false))
			continue;
		io.total_ios += static_cast<uint64_t>(rd) + wr + dc;
		io.read_ios += rd;
		io.write_ios += wr;
		io.sectors_read += rd_sec;
		io.sectors_written += wr_sec;
		io.discard_ios += dc;
		io.sectors_discarded += dc_sec;
	}
}
