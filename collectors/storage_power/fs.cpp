// Mounted filesystems from /etc/mtab, sized with statvfs.
//
//   /dev/sda1 / ext4 rw,relatime,errors=remount-ro 0 0
//   /dev/sdb1 /mnt/my\040disk vfat rw,nosuid 0 0
//   proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0
//
// Fields are separated by single blanks; a blank, tab, newline or
// backslash inside a field is written as a backslash and three octal
// digits.  Only lines whose device is a path are taken, which leaves out
// proc, sysfs, tmpfs and the like; autofs trigger mounts are left out by
// their type.  A device mounted on several mount points (bind mounts) is
// recorded once, under the first one listed.
#include "collectors/storage_power/fs.h"

#include <sys/statvfs.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/activity.h"
#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "base/text.h"

namespace {

// /etc/mtab is read in pieces of at most 511 characters; the rest of a
// longer line is skipped.
constexpr size_t MTAB_LINE = 512;
// Device and type fields are cut to 127 characters, the mount point to
// 255 (what statvfs is called with; the record keeps 127 of it).
constexpr size_t MTAB_MOUNT = 256;

constexpr int32_t MAX_FILESYSTEMS = 268435456;

// The fields of one selected mtab line and its statvfs figures.
struct mtab_entry {
	char device[FS_TEXT];
	char mount[MTAB_MOUNT];
	struct statvfs st;
};

// Whether an mtab line (one piece) names a filesystem to record; fills e.
bool select_mtab_line(std::string_view line, mtab_entry &e)
{
	if (line.empty() || line[0] != '/')
		return false;
	size_t first = line.find(' ');
	if (first == std::string_view::npos)
		return false;
	size_t second = line.find(' ', first + 1);
	if (second == std::string_view::npos)
		return false;

	char type[FS_TEXT] = "";
	scan(line.substr(second + 1), "%127s", type);
	if (std::strcmp(type, "autofs") == 0)
		return false;

	if (scan(line, "%127s", e.device) != 1)
		return false;
	if (scan(line.substr(first + 1), "%255s", e.mount) != 1)
		return false;
	decode_octal_escapes(e.mount);

	if (src_statvfs(e.mount, &e.st) != 0 || e.st.f_blocks == 0)
		return false;
	return true;
}

// Runs fn on every selected line of /etc/mtab until it returns false.
// Returns false when /etc/mtab cannot be opened.
template <class F>
bool for_each_mtab_entry(F fn)
{
	line_reader in(ETC_MTAB);
	if (!in.ok())
		return false;
	std::string_view line;
	bool newline;
	bool continuation = false;
	while (in.next(MTAB_LINE, line, newline)) {
		bool skip = continuation;
		continuation = !newline;
		if (skip)
			continue;
		mtab_entry e;
		if (select_mtab_line(line, e) && !fn(e))
			break;
	}
	return true;
}

} // namespace

void decode_octal_escapes(char *text)
{
	auto octal = [](char c, char hi) { return c >= '0' && c <= hi; };
	size_t len = std::strlen(text);
	for (size_t i = 0; i + 3 < len; ++i) {
		if (text[i] != '\\' || !octal(text[i + 1], '3') || !octal(text[i + 2], '7') ||
		    !octal(text[i + 3], '7'))
			continue;
		text[i] = static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
					    (text[i + 3] - '0'));
		std::memmove(text + i + 1, text + i + 4, len - (i + 4) + 1);
		len -= 3;
	}
}

int32_t count_filesystems(activity_desc *)
{
	int64_t count = 0;
	for_each_mtab_entry([&](const mtab_entry &) {
		++count;
		return true;
	});
	return static_cast<int32_t>(count < MAX_FILESYSTEMS ? count : MAX_FILESYSTEMS);
}

int read_mounted_filesystems(fs_record *records, int capacity)
{
	int filled = 0;
	bool full = false;
	for_each_mtab_entry([&](const mtab_entry &e) {
		for (int i = filled - 1; i >= 0; --i)
			if (std::strcmp(records[i].device_name, e.device) == 0)
				return true;
		if (filled >= capacity) {
			full = true;
			return false;
		}
		fs_record &r = records[filled++];
		uint64_t frsize = e.st.f_frsize;
		r.size_bytes = static_cast<uint64_t>(e.st.f_blocks) * frsize;
		r.free_bytes = static_cast<uint64_t>(e.st.f_bfree) * frsize;
		r.avail_bytes = static_cast<uint64_t>(e.st.f_bavail) * frsize;
		r.inode_count = e.st.f_files;
		r.free_inodes = e.st.f_ffree;
		copy_text_field(r.device_name, e.device);
		copy_text_field(r.mount_dir, e.mount);
		return true;
	});
	return full ? -1 : filled;
}

void collect_fs(activity_desc *a)
{
	fill_item_buffer<fs_record>(a, read_mounted_filesystems);
}
