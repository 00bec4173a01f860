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
// which point to the device node.  The directory is read once per sample
// for all disks, not once per disk: with hundreds of disks and several
// links each, a walk per disk grows with the square of the disks.
#include "collectors/storage_power/disk.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/activity.h"
#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "collectors/common/snapshot.h"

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

// The statistics are read in 64 bits and kept as each field's class says
// (a long slot whole, a 4-byte counter wrapped); sums add 64-bit values.
constexpr char COUNT_COLUMNS[] = "%*d %*d %255s %lu %*u %*u %*u %lu";

// The statistics after the name, from 0: reads completed, merged, sectors,
// ms; writes completed, merged, sectors, ms; I/Os in progress, ms doing
// I/O, weighted ms; discards completed, merged, sectors, ms.  The flush
// counts and any newer columns are not read.
enum diskstats_column {
	DS_READS, DS_READS_MERGED, DS_READ_SECTORS, DS_READ_MS,
	DS_WRITES, DS_WRITES_MERGED, DS_WRITE_SECTORS, DS_WRITE_MS,
	DS_IN_FLIGHT, DS_BUSY_MS, DS_QUEUE_MS,
	DS_DISCARDS, DS_DISCARDS_MERGED, DS_DISCARD_SECTORS, DS_DISCARD_MS,
	DS_COLUMNS
};

// A disk line needs the statistics up to the weighted ms (the 14 columns
// of a kernel without discards); an I/O line those up to the sectors
// written.  Older kernels' partition lines (four statistics) have neither.
constexpr int DISK_MIN_COLUMNS = DS_QUEUE_MS + 1;
constexpr int IO_MIN_COLUMNS = DS_WRITE_SECTORS + 1;

// One line of /proc/diskstats as "%u %u %1023s" and then a "%llu" per
// statistic read it: the device numbers (saturated at 4294967295), the
// name as read and how many statistics followed it; those not there stay
// zero.  false when the numbers or the name are missing.
struct diskstats_line {
	uint32_t major, minor;
	std::string_view name;
	int columns;
	uint64_t col[DS_COLUMNS];
};

bool read_diskstats_line(std::string_view line, diskstats_line &d)
{
	size_t pos = 0;
	d.major = scan_strtoul32(line, &pos);
	if (pos == 0)
		return false;
	size_t at = pos;
	d.minor = scan_strtoul32(line, &pos);
	if (pos == at || !scan_word(line, &pos, &d.name))
		return false;
	std::memset(d.col, 0, sizeof d.col);
	d.columns = scan_u64_columns(line, &pos, d.col, DS_COLUMNS);
	return true;
}

// The name as read, cut to 127 characters.
void cut_device_name(char (&dst)[DEVICE_NAME], std::string_view src)
{
	size_t n = src.size() < DEVICE_NAME - 1 ? src.size() : DEVICE_NAME - 1;
	std::memcpy(dst, src.data(), n);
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

// The wwn-0x links of /dev/disk/by-id with the last component of their
// targets, read in one directory pass per sample (per call outside a
// snapshot scope) for all the disks, and sorted by target so that each
// disk's lookup costs a binary search, not a walk of every link.
struct by_id_link {
	uint32_t name_at;   // entry name in text, NUL-terminated
	uint32_t target_at; // last component of the link's target in text
	uint32_t target_len;
	uint32_t order;     // position in directory order
};

struct by_id_links {
	bool opened = false;
	uint64_t scope = 0;          // snapshot scope it was read in, 0 for none
	std::vector<char> text;      // the names and targets; grows, never shrinks
	std::vector<by_id_link> sorted;

	const char *name(const by_id_link &l) const { return text.data() + l.name_at; }
	std::string_view target(const by_id_link &l) const
	{
		return std::string_view(text.data() + l.target_at, l.target_len);
	}
};

by_id_links by_id;

void read_by_id_links(by_id_links &links)
{
	links.text.clear();
	links.sorted.clear();
	unique_dir dir(src_opendir(DEV_DISK_BY_ID));
	links.opened = static_cast<bool>(dir);
	if (!dir)
		return;
	uint32_t order = 0;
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
		if (base.empty())
			continue;
		// Names are at most 255 bytes, targets 4095: the offsets fit
		// 32 bits long before the directory could hold that many.
		if (links.text.size() > UINT32_MAX - ENTRY_NAME - PATH_BUF)
			break;
		std::string_view entry(e->d_name, strnlen(e->d_name, ENTRY_NAME - 1));
		by_id_link l;
		l.name_at = static_cast<uint32_t>(links.text.size());
		links.text.insert(links.text.end(), entry.begin(), entry.end());
		links.text.push_back('\0');
		l.target_at = static_cast<uint32_t>(links.text.size());
		l.target_len = static_cast<uint32_t>(base.size());
		links.text.insert(links.text.end(), base.begin(), base.end());
		l.order = order++;
		links.sorted.push_back(l);
	}
	std::sort(links.sorted.begin(), links.sorted.end(),
		  [&links](const by_id_link &a, const by_id_link &b) {
			  std::string_view ta = links.target(a), tb = links.target(b);
			  return ta != tb ? ta < tb : a.order < b.order;
		  });
}

const by_id_links &take_by_id_links()
{
	uint64_t scope = source_snapshot_number();
	if (scope == 0 || by_id.scope != scope) {
		read_by_id_links(by_id);
		by_id.scope = scope;
	}
	return by_id;
}

} // namespace

bool is_sys_block_device(char *name, bool whole_disk)
{
	size_t len = 0;
	for (char *p = name; *p; ++p, ++len)
		if (*p == '/')
			*p = '!';
	// The path by copies: a large machine makes one a busy line, and a
	// format's interpretation cost as much as the test of a partition.
	constexpr std::string_view dir = SYS_BLOCK;
	constexpr std::string_view device = "/device";
	const size_t tail = whole_disk ? 0 : device.size();
	char path[PATH_BUF];
	if (dir.size() + 1 + len + tail >= sizeof path)
		return false;
	char *at = path;
	at = std::copy(dir.begin(), dir.end(), at);
	*at++ = '/';
	at = std::copy(name, name + len, at);
	at = std::copy(device.begin(), device.begin() + static_cast<std::ptrdiff_t>(tail), at);
	*at = '\0';
	return src_access(path, F_OK) == 0;
}

int get_device_wwn(const char *name, uint64_t wwn[2], uint32_t *partition)
{
	const by_id_links &links = take_by_id_links();
	if (!links.opened)
		return -1;
	std::string_view wanted(name);
	const by_id_link *at = std::lower_bound(
		links.sorted.data(), links.sorted.data() + links.sorted.size(), wanted,
		[&links](const by_id_link &l, std::string_view n) { return links.target(l) < n; });
	// Links to the same device are tried in directory order, the first
	// whose name decodes wins.
	for (const by_id_link *end = links.sorted.data() + links.sorted.size();
	     at != end && links.target(*at) == wanted; ++at) {
		if (decode_wwn_name(links.name(*at), wwn, partition))
			return 0;
	}
	return -1;
}

int parse_diskstats(std::string_view text, disk_record *records, int capacity, bool with_partitions)
{
	line_source in(text);
	int filled = 0;
	std::string_view line;
	while (in.next(DISKSTATS_LINE, line)) {
		diskstats_line d;
		if (!read_diskstats_line(line, d) || d.columns < DISK_MIN_COLUMNS)
			continue;
		const uint64_t rd = d.col[DS_READS], wr = d.col[DS_WRITES], dc = d.col[DS_DISCARDS];
		if (rd == 0 && wr == 0 && dc == 0)
			continue;
		char dev[DEVICE_NAME];
		cut_device_name(dev, d.name);
		if (!with_partitions && !is_sys_block_device(dev, true))
			continue;
		if (filled >= capacity)
			return -1;

		disk_record r{};
		LORV_STORE(disk_layout, r, total_ios, rd + wr + dc);
		LORV_STORE(disk_layout, r, sectors_read, d.col[DS_READ_SECTORS]);
		LORV_STORE(disk_layout, r, sectors_written, d.col[DS_WRITE_SECTORS]);
		LORV_STORE(disk_layout, r, sectors_discarded, d.col[DS_DISCARD_SECTORS]);
		LORV_STORE(disk_layout, r, read_ms, d.col[DS_READ_MS]);
		LORV_STORE(disk_layout, r, write_ms, d.col[DS_WRITE_MS]);
		LORV_STORE(disk_layout, r, busy_ms, d.col[DS_BUSY_MS]);
		LORV_STORE(disk_layout, r, queue_ms, d.col[DS_QUEUE_MS]);
		r.dev_major = d.major;
		r.dev_minor = d.minor;
		LORV_STORE(disk_layout, r, discard_ms, d.col[DS_DISCARD_MS]);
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

int read_diskstats(disk_record *records, int capacity, bool with_partitions)
{
	source_bytes diskstats = take_source(source::diskstats);
	return diskstats.opened ? parse_diskstats(diskstats.text, records, capacity, with_partitions) : 0;
}

void collect_disk(activity_desc *a)
{
	bool with_partitions = (a->collect_flags & COLLECT_XDISK) != 0;
	source_dir_scope block_dir(SYS_BLOCK);
	fill_item_buffer<disk_record>(a, [with_partitions](disk_record *records, int capacity) {
		return read_diskstats(records, capacity, with_partitions);
	});
}

int32_t count_disks(activity_desc *a)
{
	source_bytes diskstats = take_source(source::diskstats);
	if (!diskstats.opened)
		return 0;
	source_dir_scope block_dir(SYS_BLOCK);
	return parse_disk_count(diskstats.text, a && (a->collect_flags & COLLECT_XDISK) != 0);
}

int32_t parse_disk_count(std::string_view text, bool with_partitions)
{
	line_source in(text);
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
		cut_device_name(dev, std::string_view(as_read));
		// The I/O test first: an idle device needs no /sys/block test.
		if ((rd != 0 || wr != 0) && is_sys_block_device(dev, true))
			++count;
	}
	return static_cast<int32_t>(count < MAX_DISKS ? count : MAX_DISKS);
}

void collect_io(activity_desc *a)
{
	source_bytes diskstats = take_source(source::diskstats);
	// A busy line's /sys/block test walks from /sys/block.
	source_dir_scope block_dir(SYS_BLOCK);
	if (diskstats.opened)
		parse_io(diskstats.text, *static_cast<io_record *>(a->buffer));
}

void parse_io(std::string_view text, io_record &io)
{
	line_source in(text);
	std::string_view line;
	while (in.next(DISKSTATS_LINE, line)) {
		diskstats_line d;
		if (!read_diskstats_line(line, d) || d.columns < IO_MIN_COLUMNS)
			continue;
		const uint64_t rd = d.col[DS_READS], rd_sec = d.col[DS_READ_SECTORS];
		const uint64_t wr = d.col[DS_WRITES], wr_sec = d.col[DS_WRITE_SECTORS];
		const uint64_t dc = d.col[DS_DISCARDS], dc_sec = d.col[DS_DISCARD_SECTORS];
		// A device whose counters are all zero adds nothing, with or
		// without a device entry: its /sys/block test (a path walk in
		// sysfs, costly in a sample of idle loop devices) is saved.
		if ((rd | rd_sec | wr | wr_sec | dc | dc_sec) == 0)
			continue;
		char dev[DEVICE_NAME];
		cut_device_name(dev, d.name);
		if (!is_sys_block_device(dev, false))
			continue;
		io.total_ios += rd + wr + dc;
		io.read_ios += rd;
		io.write_ios += wr;
		io.sectors_read += rd_sec;
		io.sectors_written += wr_sec;
		io.discard_ios += dc;
		io.sectors_discarded += dc_sec;
	}
}
