#include "collectors/storage_power/disk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "registry/buffers.h"
#include "tests/support/fields.h"
#include "tests/support/fixture.h"

namespace {

// Selects only the given activity (A_CPU is always counted: give it one
// processor) and sizes the buffers from the fixture.
activity_desc &select_only(const fixture_root &r, uint32_t id, uint32_t flags = 0)
{
	r.mkdir("/sys/devices/system/cpu/cpu0");
	// Selections left by an earlier test are dropped, so that id is the one selected activity when
	// the buffers are sized.
	for (activity_desc &a : activity_table)
		a.options &= ~ACT_SELECTED;
	activity_desc &a = activity(id);
	a.options |= ACT_SELECTED;
	// The flags must be set before the allocation, as the disk count depends on them: the basic
	// fixture gives 6 without partitions and 8 with them.
	a.collect_flags = flags;
	allocate_activity_buffers();
	return a;
}

const disk_record *disks(const activity_desc &a)
{
	return static_cast<const disk_record *>(a.buffer);
}

TEST(DiskRecord, BytesMatchTheFileLayout)
{
	disk_record d{};
	// Eight different bytes, so a swapped order or a shifted field shows in the comparison.
	d.total_ios = 0x0102030405060708;
	d.wwn_id[0] = 0x5000c500a1b2c3d4;
	d.wwn_id[1] = 0x1122334455667788;
	// A value of 32 bits in a 64-bit field: the upper four bytes are expected as zeros.
	d.sectors_read = 0xaabbccdd;
	d.sectors_written = 0x10;
	d.sectors_discarded = 0x20;
	d.read_ms = 1;
	d.write_ms = 2;
	d.busy_ms = 3;
	d.queue_ms = 4;
	d.dev_major = 8;
	d.dev_minor = 0x11;
	d.discard_ms = 5;
	d.partition_nr = 6;
	const unsigned char expected[80] = {
		0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // total_ios
		0xd4, 0xc3, 0xb2, 0xa1, 0x00, 0xc5, 0x00, 0x50, // wwn_id[0]
		0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, // wwn_id[1]
		0xdd, 0xcc, 0xbb, 0xaa, 0x00, 0x00, 0x00, 0x00, // sectors_read
		0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // sectors_written
		0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // sectors_discarded
		0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, // read_ms, write_ms
		0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, // busy_ms, queue_ms
		0x08, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, // dev_major, dev_minor
		0x05, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, // discard_ms, partition_nr
	};
	EXPECT_EQ(std::memcmp(&d, expected, sizeof expected), 0);
	static_assert(layout_is_consistent(disk_layout));
	// The three counts add up to the record: 3 * 8 bytes for total_ios and the WWN, 3 * 8 for the
	// sectors and 8 * 4 for the ints, 80 in all.
	EXPECT_EQ(layout_count(disk_layout, 0), 3u);
	EXPECT_EQ(layout_count(disk_layout, 1), 3u);
	EXPECT_EQ(layout_count(disk_layout, 2), 8u);
}

TEST(IoRecord, BytesMatchTheFileLayout)
{
	// Seven 64-bit values, 56 bytes.
	io_record io{};
	io.total_ios = 0x0102030405060708;
	io.read_ios = 0x11;
	io.write_ios = 0x22;
	io.sectors_read = 0x33;
	io.sectors_written = 0x44;
	io.discard_ios = 0x55;
	io.sectors_discarded = 0xfedcba9876543210;
	const unsigned char expected[56] = {
		0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // total_ios
		0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // read_ios
		0x22, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // write_ios
		0x33, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // sectors_read
		0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // sectors_written
		0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // discard_ios
		0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, // sectors_discarded
	};
	EXPECT_EQ(std::memcmp(&io, expected, sizeof expected), 0);
	static_assert(layout_is_consistent(io_layout));
}

// What one A_DISK record of the basic fixture should hold.
struct disk_expect {
	uint32_t major, minor;
	uint64_t total_ios;
	uint64_t wwn0, wwn1;
	uint32_t partition;
	uint64_t sectors_read, sectors_written, sectors_discarded;
	uint32_t read_ms, write_ms, busy_ms, queue_ms, discard_ms;
};

void expect_disk(const disk_record &d, const disk_expect &e)
{
	SCOPED_TRACE(std::to_string(e.major) + ":" + std::to_string(e.minor));
	// The values are fetched by name through disk_layout, so a wrong offset or width in the field
	// list fails here just as a wrong value does.
	const struct {
		const char *name;
		uint64_t value;
	} want[] = {
		{"dev_major", e.major},
		{"dev_minor", e.minor},
		{"total_ios", e.total_ios},
		{"wwn_id[0]", e.wwn0},
		{"wwn_id[1]", e.wwn1},
		{"partition_nr", e.partition},
		{"sectors_read", e.sectors_read},
		{"sectors_written", e.sectors_written},
		{"sectors_discarded", e.sectors_discarded},
		{"read_ms", e.read_ms},
		{"write_ms", e.write_ms},
		{"busy_ms", e.busy_ms},
		{"queue_ms", e.queue_ms},
		{"discard_ms", e.discard_ms},
	};
	for (const auto &w : want)
		EXPECT_EQ(field_int(disk_layout, &d, w.name), w.value) << w.name;
}

const disk_expect SDA = {8, 0, 4526 + 1820 + 12, 0x5000c500a1b2c3d4, 0, 0, 377404, 61082, 96,
			 2270, 3047, 3060, 5846, 7};
const disk_expect SDA1 = {8, 1, 4411 + 1816 + 12, 0x5000c500a1b2c3d4, 0, 1, 372570, 61082, 96,
			  2240, 3044, 3020, 5284, 7};
// Its 4294967296 writes are added whole, not cut to 32 bits first.
const disk_expect SDC = {
	8,  32, 100ull + 4294967296ull, 0x6001405abcdef012, 0x3456789abcdef012, 0, 800, 1600, 0, 10, 20, 30,
	40, 0};
// A disk without a WWN link is still recorded, with both words and the partition at 0.
const disk_expect DM0 = {253, 0, 500, 0, 0, 0, 2400, 1600, 0, 50, 60, 70, 110, 0};
// 14 columns: no discard statistics.  Its 20-digit WWN link is ignored.
const disk_expect LOOP0 = {7, 0, 55, 0, 0, 0, 440, 0, 0, 5, 0, 5, 5, 0};
const disk_expect CCISS = {104, 0, 98, 0, 0, 0, 760, 24, 0, 12, 1, 12, 13, 0};

TEST(CollectDisk, BasicFixtureWithAndWithoutPartitions)
{
	const struct {
		const char *name;
		uint32_t flags;
		int32_t count;
		std::vector<disk_expect> records;
	} cases[] = {
		// sdb is idle; sdd has too few columns (but counts: it has I/O).
		{"whole disks", 0, 6, {SDA, SDC, DM0, LOOP0, CCISS}},
		{"with partitions", COLLECT_XDISK, 8, {SDA, SDA1, SDC, DM0, LOOP0, CCISS}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		fixture_root r;
		r.copy_fixture("storage/basic");
		activity_desc &a = select_only(r, A_DISK, c.flags);
		// More slots are counted than records come out, 6 for 5 and 8 for 6, so a.items and not
		// items_allocated says how many records are valid.
		EXPECT_EQ(a.items_allocated, c.count);
		EXPECT_EQ(count_disks(&a), c.count);
		collect_disk(&a);
		ASSERT_EQ(a.items, static_cast<int32_t>(c.records.size()));
		for (size_t i = 0; i < c.records.size(); ++i)
			expect_disk(disks(a)[i], c.records[i]);
		// The buffer was big enough, so collecting must leave its size alone.
		EXPECT_EQ(a.items_allocated, c.count) << "grew although it fitted";
	}
}

TEST(CollectDisk, GrowsByDoublingAndRereads)
{
	// 10 reads and 20 writes, no discards: total_ios is 30.
	const std::string line = "   8       0 sda 10 0 80 1 20 0 160 2 0 3 4 0 0 0 0\n";
	const struct {
		const char *name;
		int lines_later;
		int32_t expect_allocated;
	} cases[] = {
		{"same devices", 2, 2},
		{"one device more", 3, 4},
		{"five devices more", 7, 8},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		fixture_root r;
		r.write("/proc/diskstats", line + line);
		// No /sys/block entry exists in this tree, so the lines are taken only because partitions
		// are wanted and the whole-disk test is left out.
		activity_desc &a = select_only(r, A_DISK, COLLECT_XDISK);
		ASSERT_EQ(a.items_allocated, 2);
		std::string later;
		for (int i = 0; i < c.lines_later; ++i) {
			std::string l = line;
			// Swaps the minor number in the six characters " 0 sda" for i, so that the order and
			// number of the records can be checked below.
			l.replace(l.find(" 0 sda"), 6, " " + std::to_string(i) + " sda");
			later += l;
		}
		// The file changes after the buffer was sized for two records, as when devices appear
		// between two samples.
		r.write("/proc/diskstats", later);
		collect_disk(&a);
		EXPECT_EQ(a.items, c.lines_later);
		// Doubling from 2: three lines need 4 slots, seven need 8 by way of 4.
		EXPECT_EQ(a.items_allocated, c.expect_allocated);
		for (int i = 0; i < a.items; ++i) {
			// Minors running from 0 without a gap show that reading again after growth neither
			// keeps old records twice nor loses one.
			EXPECT_EQ(field_int(disk_layout, &disks(a)[i], "dev_minor"), static_cast<uint64_t>(i));
			EXPECT_EQ(field_int(disk_layout, &disks(a)[i], "total_ios"), 30u);
		}
	}
}

TEST(CollectIo, SumsOverDevicesWithADeviceEntry)
{
	fixture_root r;
	r.copy_fixture("storage/basic");
	activity_desc &a = select_only(r, A_IO);
	collect_io(&a);
	// sda, sdb (idle, but its sectors count), sdc, cciss/c0d0 and the short
	// sdd line; not the partition sda1, nor dm-0 and loop0 (no device).
	const struct {
		const char *name;
		uint64_t value;
	} want[] = {
		{"read_ios", 4526 + 100 + 95 + 17},
		{"write_ios", 1820 + 4294967296ull + 3},
		{"discard_ios", 12},
		{"total_ios", 4526 + 100 + 95 + 17 + 1820 + 4294967296ull + 3 + 12},
		{"sectors_read", 377404 + 8 + 800 + 760 + 136},
		{"sectors_written", 61082 + 1600 + 24},
		{"sectors_discarded", 96},
	};
	for (const auto &w : want)
		EXPECT_EQ(field_int(io_layout, a.buffer, w.name), w.value) << w.name;
}

TEST(GetDeviceWwn, LinkNames)
{
	// 16 hex digits fill the first word and 32 fill both, split in the middle; names with 15, 17
	// or 20 digits are refused. The last component of the target must equal the device name
	// exactly, so neither xsda nor sda1 stands for sda, while the path before it may be relative
	// or absolute.
	const struct {
		const char *link;
		const char *target;
		const char *device;
		int ret;
		uint64_t wwn0, wwn1;
		uint32_t partition;
	} cases[] = {
		{"wwn-0x5000c500a1b2c3d4", "../../sda", "sda", 0, 0x5000c500a1b2c3d4, 0, 0},
		{"wwn-0x5000c500a1b2c3d4-part1", "../../sda1", "sda1", 0, 0x5000c500a1b2c3d4, 0, 1},
		{"wwn-0x5000c500a1b2c3d4-part12", "../../sda12", "sda12", 0, 0x5000c500a1b2c3d4, 0, 12},
		{"wwn-0x6001405abcdef0123456789abcdef012", "../../sdc", "sdc", 0, 0x6001405abcdef012,
		 0x3456789abcdef012, 0},
		{"wwn-0x6001405abcdef0123456789abcdef012-part3", "../../sdc3", "sdc3", 0,
		 0x6001405abcdef012, 0x3456789abcdef012, 3},
		{"wwn-0x6001405abcdef0123456789abcdef012", "/dev/sdc", "sdc", 0, 0x6001405abcdef012,
		 0x3456789abcdef012, 0},
		// Not WWN link names as udev makes them.
		{"wwn-0x5000c500a1b2c3d", "../../sda", "sda", -1, 0, 0, 0},
		{"wwn-0x5000c500a1b2c3d4e", "../../sda", "sda", -1, 0, 0, 0},
		{"wwn-0x0123456789abcdef0123", "../../sda", "sda", -1, 0, 0, 0},
		{"wwn-0x5000c500a1b2c3d4-partX", "../../sda1", "sda1", -1, 0, 0, 0},
		{"wwn-0xzzzzzzzzzzzzzzzz", "../../sda", "sda", -1, 0, 0, 0},
		{"scsi-35000c500a1b2c3d4", "../../sda", "sda", -1, 0, 0, 0},
		// Links to other devices.
		{"wwn-0x5000c500a1b2c3d4", "../../sdb", "sda", -1, 0, 0, 0},
		{"wwn-0x5000c500a1b2c3d4-part1", "../../sda1", "sda", -1, 0, 0, 0},
		{"wwn-0x5000c500a1b2c3d4", "../../xsda", "sda", -1, 0, 0, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.link) + " -> " + c.target + " for " + c.device);
		fixture_root r;
		r.symlink(c.target, std::string("/dev/disk/by-id/") + c.link);
		// Starting from all ones shows that a success really stores the zeros expected for the
		// second word and the partition.
		uint64_t wwn[2] = {~0ull, ~0ull};
		uint32_t partition = ~0u;
		ASSERT_EQ(get_device_wwn(c.device, wwn, &partition), c.ret);
		// The outputs are compared on success alone; a caller should not rely on them after -1.
		if (c.ret == 0) {
			EXPECT_EQ(wwn[0], c.wwn0);
			EXPECT_EQ(wwn[1], c.wwn1);
			EXPECT_EQ(partition, c.partition);
		}
	}
}

TEST(GetDeviceWwn, MissingDirectoryOrDanglingLink)
{
	uint64_t wwn[2];
	uint32_t partition;
	{
		fixture_root r;
		EXPECT_EQ(get_device_wwn("sda", wwn, &partition), -1);
	}
	{
		fixture_root r;
		r.mkdir("/dev/disk/by-id");
		// The name is a valid WWN name, but the entry is a plain file, so there is no link target
		// to compare with the device.
		r.write("/dev/disk/by-id/wwn-0x5000c500a1b2c3d4", "not a link");
		EXPECT_EQ(get_device_wwn("sda", wwn, &partition), -1);
	}
}

TEST(IsSysBlockDevice, SlashesBecomeBangs)
{
	fixture_root r;
	r.write("/sys/block/cciss!c0d0/device", "");
	r.write("/sys/block/dm-0/dev", "253:0\n");
	const struct {
		// With whole_disk the directory in /sys/block is enough; without it a device entry must be
		// there too. That is why dm-0 passes the first way and fails the second.
		const char *name;
		bool whole_disk;
		bool expect;
		const char *rewritten;
	} cases[] = {
		{"cciss/c0d0", true, true, "cciss!c0d0"},
		{"cciss/c0d0", false, true, "cciss!c0d0"},
		{"dm-0", true, true, "dm-0"},
		{"dm-0", false, false, "dm-0"},
		{"sda1", true, false, "sda1"},
		{"a/b/c", true, false, "a!b!c"},
	};
	for (const auto &c : cases) {
		// The function rewrites the name in place, so it gets a writable copy. The rewriting stays
		// even when the answer is false, as a/b/c shows.
		char name[128];
		std::snprintf(name, sizeof name, "%s", c.name);
		EXPECT_EQ(is_sys_block_device(name, c.whole_disk), c.expect) << c.name;
		EXPECT_STREQ(name, c.rewritten);
	}
}

TEST(CollectDisk, BadSourcesRecordNothing)
{
	// The explicit length keeps the text after the inner NUL; without it the string would end at
	// "sda".
	const std::string nul_line("   8 0 sda\0 5 0 40 1 5 0 40 1 0 1 1\n", 37);
	const struct {
		const char *name;
		bool present;
		std::string content;
		// The line cut at "18" still has a name, reads and the eighth column, so it counts as 1,
		// yet it is too short to be recorded. The one cut at "12" has no eighth column and counts
		// as 0.
		int32_t count; // the count looks at columns 3, 4 and 8 only
	} cases[] = {
		{"missing", false, "", 0},
		{"empty", true, "", 0},
		{"truncated mid-line", true, "   8       0 sda 4526 1203 377404 2270 18", 1},
		{"truncated early", true, "   8       0 sda 4526 12", 0},
		{"text for numbers", true, "   8 0 sda x y z w v u t s r q p o n m\n", 0},
		{"no name", true, "8 0\n", 0},
		{"NUL after the name", true, nul_line, 0},
		{"binary", true, std::string("\x01\x02\xff\xfe\n\0\0\n", 8), 0},
		{"overlong blank line", true, std::string(5000, ' ') + "\n", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		fixture_root r;
		// sda passes the test for a device entry, so a line that is left out was refused for its
		// content.
		r.write("/sys/block/sda/device", "");
		if (c.present)
			r.write("/proc/diskstats", c.content);
		EXPECT_EQ(count_disks(&activity(A_DISK)), c.count);
		disk_record d[2]{};
		EXPECT_EQ(read_diskstats(d, 2, true), 0);
		EXPECT_EQ(read_diskstats(d, 2, false), 0);
		activity_desc &io = activity(A_IO);
		io_record rec{};
		io.buffer = &rec;
		collect_io(&io);
		// The table outlives rec, so the pointer to it is taken out before rec goes out of scope.
		io.buffer = nullptr;
		for (const field_desc &f : io_layout.fields)
			EXPECT_EQ(field_int(io_layout, &rec, f.name), 0u) << f.name;
	}
}

TEST(CollectDisk, OverlongDeviceNameIsCutAndItsColumnsStillRead)
{
	fixture_root r;
	// Longer than the name buffer of the reader and the piece the count scans, which treat the
	// line differently: it is read but not counted.
	const std::string name(300, 'n');
	r.write("/proc/diskstats",
		"   9 1 " + name + " 11 0 88 1 22 0 176 2 0 3 4 5 0 40 6\n"
		"   9 2 md2 1 0 8 1 0 0 0 0 0 1 1\n");
	// The directory named by the cut name: the line is taken as a whole
	// disk and its columns are those after the whole name.
	r.write("/sys/block/" + name.substr(0, 127) + "/device", "");
	// md2 has a directory but no device entry: a whole disk for read_diskstats, left out of the
	// I/O sums.
	r.mkdir("/sys/block/md2");
	for (bool with_partitions : {false, true}) {
		SCOPED_TRACE(with_partitions);
		disk_record d[4]{};
		ASSERT_EQ(read_diskstats(d, 4, with_partitions), 2);
		EXPECT_EQ(field_int(disk_layout, &d[0], "dev_minor"), 1u);
		// 11 reads + 22 writes + 5 discards. Had the rest of the long name been taken for columns,
		// these numbers would have shifted.
		EXPECT_EQ(field_int(disk_layout, &d[0], "total_ios"), 38u);
		EXPECT_EQ(field_int(disk_layout, &d[0], "sectors_discarded"), 40u);
		EXPECT_EQ(field_int(disk_layout, &d[0], "discard_ms"), 6u);
		EXPECT_EQ(field_int(disk_layout, &d[1], "dev_minor"), 2u);
	}
	activity_desc &a = activity(A_DISK);
	EXPECT_EQ(count_disks(&a), 1) << "a 300-character name overflows the 255-character piece";
	io_record rec{};
	activity_desc &io = activity(A_IO);
	io.buffer = &rec;
	collect_io(&io);
	io.buffer = nullptr;
	// 12 would mean that the one read of md2 had been added too.
	EXPECT_EQ(field_int(io_layout, &rec, "read_ios"), 11u);
}

} // namespace

namespace {

TEST(ReadDiskstats, WhichLinesAreRecorded)
{
	const struct {
		const char *name;
		const char *line;
		int records;
		uint64_t total_ios;
	} cases[] = {
		{"discards only", "8 0 sda 0 0 0 0 0 0 0 0 0 0 0 3 0 24 1\n", 1, 3},
		{"discards only, past 2^32", "8 0 sda 0 0 0 0 0 0 0 0 0 0 0 99999999999 0 24 1\n", 1,
		 99999999999u},
		{"reads only", "8 0 sda 2 0 16 1 0 0 0 0 0 1 1\n", 1, 2},
		{"13 columns", "8 0 sda 2 0 16 1 0 0 0 0 0 1\n", 0, 0},
		{"idle", "8 0 sda 0 0 16 0 0 0 8 0 0 0 0 0 0 0 0\n", 0, 0},
		{"no line end", "8 0 sda 1 0 8 1 1 0 8 1 0 1 1", 1, 2},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		fixture_root r;
		r.mkdir("/sys/block/sda");
		r.write("/proc/diskstats", c.line);
		disk_record d[2]{};
		ASSERT_EQ(read_diskstats(d, 2, false), c.records);
		EXPECT_EQ(field_int(disk_layout, &d[0], "total_ios"), c.total_ios);
	}
}

} // namespace

namespace {

// The whole-disk test rewrites '/' in the name to '!', and the WWN is then
// looked up under the rewritten name; with partitions the name is used as
// read, and a name holding '/' is no link's last component.
TEST(ReadDiskstats, WwnIsLookedUpUnderTheNameAsTested)
{
	const struct {
		const char *name;
		bool with_partitions;
		uint64_t wwn0;
	} cases[] = {
		{"whole disks", false, 0x5000c500a1b2c3d4},
		{"with partitions", true, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		fixture_root r;
		r.mkdir("/sys/block/cciss!c0d0");
		// The link points to the name with '!', the form the whole-disk test leaves behind.
		r.symlink("../../cciss!c0d0", "/dev/disk/by-id/wwn-0x5000c500a1b2c3d4");
		r.write("/proc/diskstats", " 104 0 cciss/c0d0 95 0 760 12 3 0 24 1 0 12 13\n");
		disk_record d[2]{};
		ASSERT_EQ(read_diskstats(d, 2, c.with_partitions), 1);
		EXPECT_EQ(field_int(disk_layout, &d[0], "wwn_id[0]"), c.wwn0);
		// A failed WWN lookup does not drop the disk: its other fields are filled and the WWN is
		// 0.
		EXPECT_EQ(field_int(disk_layout, &d[0], "dev_major"), 104u);
	}
}

} // namespace
