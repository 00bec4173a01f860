// The sample's snapshot of its sources, the line source over bytes, and
// the by-id links read once per sample.
#include "collectors/common/snapshot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "collectors/common/reader.h"
#include "collectors/kernel/cpu.h"
#include "collectors/storage_power/disk.h"
#include "registry/buffers.h"
#include "tests/support/fixture.h"

namespace {

std::string text_of(source s)
{
	return std::string(take_source(s).text);
}

TEST(SourceSnapshot, OneReadPerScopeAndAfreshOutsideOne)
{
	fixture_root r;
	r.write("/proc/stat", "first\n");
	{
		source_snapshot_scope sample;
		EXPECT_EQ(text_of(source::stat), "first\n");
		r.write("/proc/stat", "second\n");
		// The same sample sees the bytes of its first read.
		EXPECT_EQ(text_of(source::stat), "first\n");
		{
			// A nested scope (a counting pass inside a sample)
			// keeps the sample's snapshot.
			source_snapshot_scope inner;
			EXPECT_EQ(text_of(source::stat), "first\n");
		}
		EXPECT_EQ(text_of(source::stat), "first\n");
	}
	// Outside a scope every take reads the file.
	EXPECT_EQ(text_of(source::stat), "second\n");
	r.write("/proc/stat", "third\n");
	EXPECT_EQ(text_of(source::stat), "third\n");
	{
		// A new sample reads again.
		source_snapshot_scope sample;
		EXPECT_EQ(text_of(source::stat), "third\n");
	}
}

TEST(SourceSnapshot, MissingFileKeepsItsErrorAndSourcesAreSeparate)
{
	fixture_root r;
	r.write("/proc/meminfo", "MemTotal: 1 kB\n");
	source_snapshot_scope sample;
	source_bytes stat = take_source(source::stat);
	EXPECT_FALSE(stat.opened);
	EXPECT_EQ(stat.error, ENOENT);
	EXPECT_TRUE(stat.text.empty());
	// Still missing for the next collector of the sample, even once the
	// file exists.
	r.write("/proc/stat", "cpu  1\n");
	EXPECT_FALSE(take_source(source::stat).opened);
	source_bytes mem = take_source(source::meminfo);
	EXPECT_TRUE(mem.opened);
	EXPECT_EQ(mem.text, "MemTotal: 1 kB\n");
	// An empty file is opened and empty.
	r.write("/proc/vmstat", "");
	source_bytes vm = take_source(source::vmstat);
	EXPECT_TRUE(vm.opened);
	EXPECT_TRUE(vm.text.empty());
}

TEST(SourceSnapshot, LargeSourcesAreReadWholeAndByPath)
{
	fixture_root r;
	std::string big;
	for (int i = 0; i < 40000; ++i)
		big += "cpu" + std::to_string(i) + " 1 2 3\n";
	r.write("/proc/stat", big);
	r.write("/proc/pressure/io", "some x\n");
	r.write("/proc/loadavg", "0.00 0.01 0.05 1/2 3\n");
	source_snapshot_scope sample;
	EXPECT_EQ(take_source(source::stat).text, big);
	EXPECT_EQ(take_source_path("/proc/stat").text, big);
	EXPECT_EQ(take_source_path("/proc/pressure/io").text, "some x\n");
	// A path that is no shared source is read at every take.
	EXPECT_EQ(take_source_path("/proc/loadavg").text, "0.00 0.01 0.05 1/2 3\n");
	r.write("/proc/loadavg", "9\n");
	EXPECT_EQ(take_source_path("/proc/loadavg").text, "9\n");
	EXPECT_FALSE(take_source_path("/proc/none").opened);
}

// The collectors of one sample share the bytes: A_CPU grows its buffer and
// parses the same bytes again, and A_PCSW sees them too.
TEST(SourceSnapshot, CollectorsOfASampleShareOneRead)
{
	fixture_root r;
	r.mkdir("/sys/devices/system/cpu/cpu0");
	r.write("/proc/stat", "cpu  1\ncpu0 2\ncpu5 3\nctxt 10\n");
	allocate_activity_buffers();
	activity_desc &cpu = activity(A_CPU);
	ASSERT_EQ(cpu.items_allocated, 2);
	{
		source_snapshot_scope sample;
		collect_cpu(&cpu);
		r.write("/proc/stat", "cpu  1\nctxt 20\n");
		pcsw_record p{};
		parse_pcsw(take_source(source::stat).text, p);
		EXPECT_EQ(p.context_switches, 10u);
	}
	EXPECT_EQ(cpu.items, 7);
	EXPECT_GE(cpu.items_allocated, 7);
	free_activity_buffers();
}

// line_source gives the pieces line_reader gives from a file of the same
// bytes, for every line size the collectors use and a few odd ones.
TEST(LineSource, SamePiecesAsTheFileReader)
{
	std::string mixed = "short\n\n" + std::string(300, 'a') + "\n" + std::string(9000, 'b') +
			    "\nnul\0inside\n" + "no end";
	mixed[mixed.find("nul") + 3] = '\0';
	const std::vector<std::string> contents = {"", "\n", "x", "ab\ncd\n", mixed};
	for (const std::string &content : contents) {
		for (size_t size : {2, 3, 16, 96, 128, 256, 1024, 8192}) {
			SCOPED_TRACE(std::to_string(size) + " on " + std::to_string(content.size()) + " bytes");
			fixture_root r;
			r.write("/proc/x", content);
			line_reader file("/proc/x");
			line_source bytes(content);
			std::string_view a, b;
			bool nl_a, nl_b;
			int n = 0;
			for (;;) {
				bool more_a = file.next(size, a, nl_a);
				bool more_b = bytes.next(size, b, nl_b);
				ASSERT_EQ(more_a, more_b) << n;
				if (!more_a)
					break;
				ASSERT_EQ(a, b) << n;
				ASSERT_EQ(nl_a, nl_b) << n;
				++n;
			}
		}
	}
}

// ---- /dev/disk/by-id, once per sample ----

TEST(ByIdLinks, OnePassPerSampleForAllDisks)
{
	fixture_root r;
	r.symlink("../../sda", "/dev/disk/by-id/wwn-0x5000c500a1b2c3d4");
	uint64_t wwn[2];
	uint32_t part;
	{
		source_snapshot_scope sample;
		ASSERT_EQ(get_device_wwn("sda", wwn, &part), 0);
		EXPECT_EQ(wwn[0], 0x5000c500a1b2c3d4u);
		// A link made during the sample is seen by the next one.
		r.symlink("../../sdb", "/dev/disk/by-id/wwn-0x5000c500a1b2c3d5");
		EXPECT_EQ(get_device_wwn("sdb", wwn, &part), -1);
	}
	{
		source_snapshot_scope sample;
		ASSERT_EQ(get_device_wwn("sdb", wwn, &part), 0);
		EXPECT_EQ(wwn[0], 0x5000c500a1b2c3d5u);
	}
	// Outside a sample the directory is read at every call.
	r.remove("/dev/disk/by-id/wwn-0x5000c500a1b2c3d4");
	EXPECT_EQ(get_device_wwn("sda", wwn, &part), -1);
}

// Several links to one device: a name that does not decode is passed over
// for the next link to the same device.
TEST(ByIdLinks, AllLinksOfADeviceAreTried)
{
	fixture_root r;
	r.symlink("../../sda", "/dev/disk/by-id/wwn-0xnothexnothexnoth");
	r.symlink("../../sda", "/dev/disk/by-id/wwn-0x123");
	r.symlink("../../sda", "/dev/disk/by-id/ata-DISK_1");
	r.symlink("../../sda1", "/dev/disk/by-id/wwn-0x5000c500a1b2c3d4-part1");
	r.symlink("../../sda", "/dev/disk/by-id/wwn-0x600a0b800011223344556677889900aa");
	r.symlink("../../sd", "/dev/disk/by-id/wwn-0x5000c500a1b2c3d9");
	source_snapshot_scope sample;
	uint64_t wwn[2];
	uint32_t part;
	ASSERT_EQ(get_device_wwn("sda", wwn, &part), 0);
	EXPECT_EQ(wwn[0], 0x600a0b8000112233u);
	EXPECT_EQ(wwn[1], 0x44556677889900aau);
	EXPECT_EQ(part, 0u);
	ASSERT_EQ(get_device_wwn("sda1", wwn, &part), 0);
	EXPECT_EQ(wwn[0], 0x5000c500a1b2c3d4u);
	EXPECT_EQ(part, 1u);
	EXPECT_EQ(get_device_wwn("s", wwn, &part), -1);
	EXPECT_EQ(get_device_wwn("sdb", wwn, &part), -1);
	EXPECT_EQ(get_device_wwn("", wwn, &part), -1);
}

// Many disks with four links each: every disk and partition gets its own
// WWN, as the names say.
TEST(ByIdLinks, ManyDisksEachFindTheirOwn)
{
	fixture_root r;
	constexpr int DISKS = 300;
	std::string diskstats;
	for (int d = 0; d < DISKS; ++d) {
		std::string n = "sd" + std::to_string(d);
		char w[32];
		std::snprintf(w, sizeof w, "wwn-0x5000c500%08x", 0xa0000000u + static_cast<unsigned>(d));
		r.symlink("../../" + n, std::string("/dev/disk/by-id/") + w);
		r.symlink("../../" + n + "p1", std::string("/dev/disk/by-id/") + w + "-part1");
		r.symlink("../../" + n, "/dev/disk/by-id/ata-D_" + std::to_string(d));
		r.symlink("../../" + n + "p1", "/dev/disk/by-id/ata-D_" + std::to_string(d) + "-part1");
		diskstats += "8 " + std::to_string(2 * d) + " " + n + " 1 0 8 1 1 0 8 1 0 1 1\n";
		diskstats += "8 " + std::to_string(2 * d + 1) + " " + n + "p1 1 0 8 1 1 0 8 1 0 1 1\n";
	}
	source_snapshot_scope sample;
	std::vector<disk_record> d(2 * DISKS);
	ASSERT_EQ(parse_diskstats(diskstats, d.data(), 2 * DISKS, true), 2 * DISKS);
	for (int i = 0; i < 2 * DISKS; ++i) {
		EXPECT_EQ(d[i].wwn_id[0], 0x5000c500a0000000u + static_cast<unsigned>(i / 2)) << i;
		EXPECT_EQ(d[i].partition_nr, static_cast<uint32_t>(i % 2)) << i;
	}
}

} // namespace
