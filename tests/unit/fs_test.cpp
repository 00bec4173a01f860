/*
 * Checks how the filesystem collector turns the lines of /etc/mtab into records. The collecting
 * tests build a tree under a fixture_root, usually with an mtab, and compare the records, in mtab
 * order, with a second statvfs call on the same directories. Some go through select_fs and
 * collect_fs, which use the shared activity_table and a buffer that can grow; others call
 * read_mounted_filesystems on a local array and check count_filesystems beside it. In the first
 * group the mtab has to be written before select_fs, because the buffer is sized from it. Record
 * bytes and escape decoding are tested without a tree.
 */
#include "collectors/storage_power/fs.h"

#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "registry/buffers.h"
#include "tests/support/fields.h"
#include "tests/support/fixture.h"

namespace {

// Leaves A_FS as the only selected activity before buffers are allocated. activity_table outlives
// a test, so a selection made earlier has to be cleared.
activity_desc &select_fs(const fixture_root &r)
{
	r.mkdir("/sys/devices/system/cpu/cpu0");
	for (activity_desc &a : activity_table)
		a.options &= ~ACT_SELECTED;
	activity_desc &a = activity(A_FS);
	a.options |= ACT_SELECTED;
	allocate_activity_buffers();
	return a;
}

const fs_record *records(const activity_desc &a)
{
	return static_cast<const fs_record *>(a.buffer);
}

struct fs_expect {
	std::string device;
	std::string mount;   // as stored
	std::string on_disk; // directory under the fixture root that statvfs sees
};

void expect_records(const fixture_root &r, const fs_record *recs, int n,
		    const std::vector<fs_expect> &want)
{
	// A fatal assertion leaves this function, so a wrong count cannot make the loop read past the
	// end of want; the calling test goes on.
	ASSERT_EQ(n, static_cast<int>(want.size()));
	for (int i = 0; i < n; ++i) {
		SCOPED_TRACE(want[i].device);
		const fs_record *rec = &recs[i];
		auto number = [rec](const char *name) { return field_int(fs_layout, rec, name); };
		EXPECT_EQ(field_text(fs_layout, rec, "device_name", text_tail::terminated), want[i].device);
		EXPECT_EQ(field_text(fs_layout, rec, "mount_dir", text_tail::terminated), want[i].mount);
		struct statvfs st;
		ASSERT_EQ(statvfs(r.host_path(want[i].on_disk).c_str(), &st), 0);
		// The fixture lies on a live filesystem: its size is stable, its
		// free space need not be.
		EXPECT_EQ(number("size_bytes"), uint64_t(st.f_blocks) * st.f_frsize);
		EXPECT_EQ(number("inode_count"), uint64_t(st.f_files));
		// statvfs counts blocks reserved for privileged users as free but not as available, so
		// available space may be below free space, not above it.
		EXPECT_LE(number("avail_bytes"), number("free_bytes"));
		EXPECT_LE(number("free_bytes"), number("size_bytes"));
		EXPECT_LE(number("free_inodes"), number("inode_count"));
		EXPECT_GT(number("free_bytes"), 0u);
	}
}

TEST(FsRecord, BytesMatchTheFileLayout)
{
	fs_record r{};
	r.size_bytes = 0x0102030405060708;
	r.free_bytes = 0x11;
	r.avail_bytes = 0x22;
	r.inode_count = 0x33;
	r.free_inodes = 0x44;
	std::memcpy(r.device_name, "/dev/sda1", 9);
	std::memcpy(r.mount_dir, "/mnt/a b", 8);
	// Five 8-byte numbers and the first 16 bytes of device_name. The name starts at offset 40 and
	// mount_dir at 168, which leaves the name 128 bytes.
	const unsigned char head[56] = {
		0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // size_bytes
		0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // free_bytes
		0x22, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // avail_bytes
		0x33, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // inode_count
		0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // free_inodes
		0x2f, 0x64, 0x65, 0x76, 0x2f, 0x73, 0x64, 0x61, // device_name "/dev/sda
		0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 1"
	};
	const unsigned char mount[16] = {0x2f, 0x6d, 0x6e, 0x74, 0x2f, 0x61, 0x20, 0x62, // "/mnt/a b"
					 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
	const auto *bytes = reinterpret_cast<const unsigned char *>(&r);
	EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
	for (size_t i = sizeof head; i < 168; ++i)
		EXPECT_EQ(bytes[i], 0) << i;
	EXPECT_EQ(std::memcmp(bytes + 168, mount, sizeof mount), 0);
	for (size_t i = 168 + sizeof mount; i < sizeof r; ++i)
		EXPECT_EQ(bytes[i], 0) << i;
	static_assert(layout_is_consistent(fs_layout));
}

TEST(DecodeOctalEscapes, InPlace)
{
	// A backslash and three octal digits make one byte: \040 is 4 x 8 = 32, a space. The first
	// digit can be at most 3, since \377 is already 255 and \477 would be 319.
	const struct {
		const char *in;
		const char *out;
	} cases[] = {
		{"/mnt/my\\040disk", "/mnt/my disk"},
		{"\\040", " "},
		{"a\\011b\\012c", "a\tb\nc"},
		{"x\\134", "x\\"},
		// A decoded backslash is not looked at again.
		{"/a\\134040b", "/a\\040b"},
		{"\\134\\134", "\\\\"},
		// First digit 4 to 7, a non-octal digit, or too few digits.
		{"/a\\477", "/a\\477"},
		{"/a\\048", "/a\\048"},
		{"/a\\04", "/a\\04"},
		{"\\", "\\"},
		{"", ""},
		{"\\377x", "\xff" "x"},
	};
	for (const auto &c : cases) {
		char buf[64];
		std::snprintf(buf, sizeof buf, "%s", c.in);
		decode_octal_escapes(buf);
		EXPECT_STREQ(buf, c.out) << c.in;
	}
}

// A tree whose mtab holds every kind of line the selection tells apart.
void write_mounts(const fixture_root &r, std::string_view extra = {})
{
	r.mkdir("/mnt/my disk");
	r.mkdir("/srv/bind");
	r.mkdir("/misc");
	r.mkdir("/auto4");
	r.mkdir("/mnt/back\\slash");
	r.mkdir("/mnt/odd\\477");
	r.mkdir("/proc");
	r.symlink("/proc", "/zero"); // statvfs reports no blocks there
	// Five of these lines should give a record. proc and tmpfs name no device path, /srv/bind
	// repeats /dev/sda1, /misc is autofs, /zero has no blocks and /gone was never created. The
	// autofs4 line stays, unlike the autofs one.
	std::string mtab =
		"/dev/sda1 / ext4 rw,relatime 0 0\n"
		"proc /proc proc rw,nosuid 0 0\n"
		"tmpfs /srv tmpfs rw 0 0\n"
		"/dev/sdb1 /mnt/my\\040disk vfat rw 0 0\n"
		"/dev/sda1 /srv/bind ext4 rw,relatime 0 0\n"
		"/etc/auto.misc /misc autofs rw,fd=7 0 0\n"
		"/dev/sdc1 /auto4 autofs4 rw 0 0\n"
		"/dev/sdd1 /zero ext4 rw 0 0\n"
		"/dev/sde1 /gone ext4 rw 0 0\n"
		"/dev/disk/by-label/a\\040b /mnt/back\\134slash xfs rw 0 0\n"
		"/dev/sdf1 /mnt/odd\\477 ext4 rw 0 0\n";
	r.write("/etc/mtab", mtab + std::string(extra));
}

// Only the mount point is decoded: the device keeps its \040. \477 is no valid escape, so it stays
// as written in the mount point too.
const std::vector<fs_expect> MOUNTS = {
	{"/dev/sda1", "/", "/"},
	{"/dev/sdb1", "/mnt/my disk", "/mnt/my disk"},
	{"/dev/sdc1", "/auto4", "/auto4"},
	{"/dev/disk/by-label/a\\040b", "/mnt/back\\slash", "/mnt/back\\slash"},
	{"/dev/sdf1", "/mnt/odd\\477", "/mnt/odd\\477"},
};

TEST(CollectFs, SelectionOfMtabLines)
{
	fixture_root r;
	struct statvfs st;
	if (statvfs("/proc", &st) != 0 || st.f_blocks != 0)
		GTEST_SKIP() << "/proc reports blocks here";
	write_mounts(r);
	activity_desc &a = select_fs(r);
	// The bind mount of /dev/sda1 is counted, but recorded once.
	EXPECT_EQ(a.items_allocated, static_cast<int32_t>(MOUNTS.size()) + 1);
	collect_fs(&a);
	expect_records(r, records(a), a.items, MOUNTS);
	EXPECT_EQ(a.items_allocated, static_cast<int32_t>(MOUNTS.size()) + 1);
}

TEST(CollectFs, GrowsByDoublingAndRereads)
{
	// mounts_later is the number of mounts in the second mtab, with -1 standing for the first two
	// plus a line that repeats a device. The buffer starts at 2: 3 mounts double it once to 4, 7
	// mounts twice to 8, and the repeat needs no room.
	const struct {
		const char *name;
		int mounts_later;
		int32_t expect_allocated;
	} cases[] = {
		{"same mounts", 2, 2},
		{"one mount more", 3, 4},
		{"a duplicate more", -1, 2},
		{"five mounts more", 7, 8},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		fixture_root r;
		auto mtab = [&](int n) {
			std::string s;
			for (int i = 0; i < n; ++i) {
				r.mkdir("/m" + std::to_string(i));
				s += "/dev/vd" + std::to_string(i) + " /m" + std::to_string(i) +
				     " ext4 rw 0 0\n";
			}
			return s;
		};
		// The buffer is sized for two mounts here and the mtab replaced afterwards, as when a
		// filesystem is mounted between allocation and collection.
		r.write("/etc/mtab", mtab(2));
		activity_desc &a = select_fs(r);
		ASSERT_EQ(a.items_allocated, 2);
		if (c.mounts_later < 0)
			r.write("/etc/mtab", mtab(2) + "/dev/vd0 /m1 ext4 rw,bind 0 0\n");
		else
			r.write("/etc/mtab", mtab(c.mounts_later));
		collect_fs(&a);
		int n = c.mounts_later < 0 ? 2 : c.mounts_later;
		EXPECT_EQ(a.items_allocated, c.expect_allocated);
		std::vector<fs_expect> want;
		for (int i = 0; i < n; ++i)
			want.push_back({"/dev/vd" + std::to_string(i), "/m" + std::to_string(i),
					"/m" + std::to_string(i)});
		expect_records(r, records(a), a.items, want);
	}
}

TEST(CollectFs, OverlongFieldsAreCut)
{
	fixture_root r;
	// Device, type and mount point are 200 characters each, yet both mtab lines stay below the 511
	// characters at which the next test has a line split.
	const std::string device = "/dev/" + std::string(195, 'd');
	const std::string type(200, 't');
	const std::string mount = "/m/" + std::string(197, 'm');
	r.mkdir(mount);
	r.mkdir("/n");
	r.write("/etc/mtab", device + " /n " + type + " rw 0 0\n" +
				     "/dev/sdx1 " + mount + " ext4 rw 0 0\n");
	fs_record recs[4]{};
	// The device and the type are cut to 127 characters, and the fields
	// after them are still found; the record keeps 127 characters of the
	// mount point while statvfs is called on all of it (its first 127
	// characters name no directory).
	std::vector<fs_expect> want = {
		{device.substr(0, 127), "/n", "/n"},
		{"/dev/sdx1", mount.substr(0, 127), mount},
	};
	expect_records(r, recs, read_mounted_filesystems(recs, 4), want);
	EXPECT_EQ(count_filesystems(&activity(A_FS)), 2);
}

TEST(CollectFs, OverlongLineYieldsItsFirstPieceOnly)
{
	fixture_root r;
	r.mkdir("/long");
	r.mkdir("/next");
	std::string first = "/dev/sdl1 /long ext4 rw";
	// Padding to 511 characters fills the first piece, so the text added next opens the second
	// one. Its /dev/sdm1 must not be recorded, and reading has to resume after the newline, with
	// /dev/sdn1.
	first += std::string(511 - first.size(), ',');
	// The rest of the long line looks like an mtab line of its own.
	std::string mtab = first + "/dev/sdm1 / ext4 rw 0 0\n/dev/sdn1 /next ext4 rw 0 0\n";
	r.write("/etc/mtab", mtab);
	fs_record recs[4]{};
	expect_records(r, recs, read_mounted_filesystems(recs, 4),
		       {{"/dev/sdl1", "/long", "/long"}, {"/dev/sdn1", "/next", "/next"}});
	EXPECT_EQ(count_filesystems(&activity(A_FS)), 2);
}

TEST(CollectFs, BadSourcesRecordNothing)
{
	// A line needs a device, a mount point and a type, but no newline and no complete type:
	// "/dev/sda1 / ex" is recorded. Two spaces in a row make the mount point empty and drop the
	// line. The explicit length of 27 keeps the NUL bytes in the string.
	const struct {
		const char *name;
		bool present;
		std::string content;
		std::vector<fs_expect> want;
	} cases[] = {
		{"missing", false, "", {}},
		{"empty", true, "", {}},
		{"device only", true, "/dev/sda1", {}},
		{"no type field", true, "/dev/sda1 /", {}},
		{"truncated in the type", true, "/dev/sda1 / ex", {{"/dev/sda1", "/", "/"}}},
		{"empty mount point", true, "/dev/sda1  ext4 rw 0 0\n", {}},
		{"NUL bytes", true, std::string("/dev/sda1\0/ ext4 rw 0 0\n\0\0\n", 27), {}},
		{"garbage", true, "\x01\xff/\n//// \n/ / / / /\n", {{"/", "/", "/"}}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		fixture_root r;
		if (c.present)
			r.write("/etc/mtab", c.content);
		EXPECT_EQ(count_filesystems(&activity(A_FS)), static_cast<int32_t>(c.want.size()));
		fs_record recs[2]{};
		expect_records(r, recs, read_mounted_filesystems(recs, 2), c.want);
	}
}

} // namespace
