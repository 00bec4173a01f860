// lorv -S DISK,XDISK on a fixture machine: block devices with partitions
// and WWNs, the I/O totals and the filesystems of /etc/mtab, as written to
// the file and read back by lorvdump.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

using nlohmann::json;

// The first record of the given type.
const json *first_sample(const json &dump)
{
	for (const json &rec : dump["records"])
		if (rec["type"] == "sample")
			return &rec;
	return nullptr;
}

TEST(StorageEndToEnd, DisksIoTotalsAndFilesystems)
{
	LORV_REQUIRE_NAMESPACES();
	namespace fs = std::filesystem;
	std::error_code ec;
	const fs::path mtab_link = fs::read_symlink("/etc/mtab", ec);
	const bool mtab_is_link = !ec;
	if (mtab_is_link && mtab_link != "/proc/mounts" && mtab_link != "../proc/mounts")
		GTEST_SKIP() << "/etc/mtab points to " << mtab_link << ", which a fixture /proc cannot stand for";

	fixture_root r;
	r.copy_fixture("storage/basic");
	r.write("/proc/stat", "cpu  10 0 10 80 0 0 0 0 0 0\ncpu0 10 0 10 80 0 0 0 0 0 0\n"
			      "ctxt 100\nprocesses 10\n");
	r.write("/proc/uptime", "1000.00 900.00\n");
	r.mkdir("/sys/devices/system/cpu/cpu0");

	temp_dir t;
	for (const char *d : {"my disk", "bind", "auto", "auto4", "zero"})
		fs::create_directories(t.file(d));
	const std::string mtab = "/dev/lorv0 " + t.path() + "/my\\040disk tmpfs rw 0 0\n" +
				 "proc /proc proc rw,nosuid 0 0\n" +
				 "/dev/lorv0 " + t.path() + "/bind tmpfs rw 0 0\n" +
				 "/dev/lorv1 " + t.path() + "/auto autofs rw,fd=5 0 0\n" +
				 "/dev/lorv2 " + t.path() + "/auto4 autofs4 rw 0 0\n" +
				 "/dev/lorv3 " + t.path() + "/zero proc rw 0 0\n";
	r.write("/proc/mounts", mtab);
	r.write("/etc/mtab", mtab);
	r.write("/dev/null", "");

	std::vector<bind_mount> mounts = {
		{"/dev/null", r.host_path("/dev/null")},
		{r.host_path("/dev"), "/dev"},
		{r.host_path("/sys"), "/sys"},
		{r.host_path("/proc"), "/proc"},
	};
	if (!mtab_is_link)
		mounts.push_back({r.host_path("/etc/mtab"), "/etc/mtab"});

	// Filesystems of known size: tmpfs has every block free and uses one
	// inode for its root; procfs reports no blocks.
	const std::string out = t.file("out");
	run_result res = run_isolated(
		{"/bin/sh", "-c",
		 "mount -t tmpfs -o size=8m,nr_inodes=1000 lorv0 \"$1/my disk\" &&"
		 " mount -t tmpfs -o size=4m,nr_inodes=500 lorv2 \"$1/auto4\" &&"
		 " mount -t proc proc \"$1/zero\" &&"
		 " exec \"$2\" -S DISK,XDISK 1 2 \"$3\"",
		 "sh", t.path(), binary_path("lorv"), out},
		{.mounts = mounts});
	ASSERT_EQ(res.status, 0) << res.err;

	json dump = dump_json(out);
	ASSERT_TRUE(dump.is_object());
	EXPECT_EQ(dump["complete"], true);
	for (const char *name : {"A_DISK", "A_IO", "A_FS"}) {
		bool found = false;
		for (const json &a : dump["activities"])
			found |= a["name"] == name;
		EXPECT_TRUE(found) << name;
	}
	const json *sample = first_sample(dump);
	ASSERT_NE(sample, nullptr);
	const json &data = (*sample)["data"];

	// Partitions are recorded (XDISK); sdb never did I/O; sdd's line is
	// short.  Records follow /proc/diskstats.
	const struct {
		uint32_t major, minor;
		uint64_t total_ios, wwn0, wwn1;
		uint32_t partition;
		uint64_t sectors_discarded;
	} disks[] = {
		{8, 0, 6358, 0x5000c500a1b2c3d4, 0, 0, 96},
		{8, 1, 6239, 0x5000c500a1b2c3d4, 0, 1, 96},
		{8, 32, 4294967395ull, 0x6001405abcdef012, 0x3456789abcdef012, 0, 0},
		{253, 0, 500, 0, 0, 0, 0},
		{7, 0, 55, 0, 0, 0, 0},
		{104, 0, 98, 0, 0, 0, 0},
	};
	const json &d = data["A_DISK"];
	ASSERT_EQ(d.size(), std::size(disks)) << d.dump(1);
	for (size_t i = 0; i < std::size(disks); ++i) {
		SCOPED_TRACE(i);
		EXPECT_EQ(d[i]["dev_major"], disks[i].major);
		EXPECT_EQ(d[i]["dev_minor"], disks[i].minor);
		EXPECT_EQ(d[i]["total_ios"], disks[i].total_ios);
		EXPECT_EQ(d[i]["wwn_id[0]"], disks[i].wwn0);
		EXPECT_EQ(d[i]["wwn_id[1]"], disks[i].wwn1);
		EXPECT_EQ(d[i]["partition_nr"], disks[i].partition);
		EXPECT_EQ(d[i]["sectors_discarded"], disks[i].sectors_discarded);
	}

	ASSERT_EQ(data["A_IO"].size(), 1u);
	const json &io = data["A_IO"][0];
	EXPECT_EQ(io["read_ios"], 4738u);
	EXPECT_EQ(io["write_ios"], 4294969118ull);
	EXPECT_EQ(io["total_ios"], 4294973868ull);
	EXPECT_EQ(io["sectors_read"], 379108u);
	EXPECT_EQ(io["sectors_written"], 62706u);
	EXPECT_EQ(io["sectors_discarded"], 96u);

	// The bind entry of lorv0, the autofs trigger and the zero-block proc
	// mount are left out; autofs4 is not autofs.
	const json &f = data["A_FS"];
	ASSERT_EQ(f.size(), 2u) << f.dump(1);
	EXPECT_EQ(f[0]["device_name"], "/dev/lorv0");
	EXPECT_EQ(f[0]["mount_dir"], t.path() + "/my disk");
	EXPECT_EQ(f[0]["size_bytes"], 8u << 20);
	EXPECT_EQ(f[0]["free_bytes"], 8u << 20);
	EXPECT_EQ(f[0]["avail_bytes"], 8u << 20);
	EXPECT_EQ(f[0]["inode_count"], 1000u);
	EXPECT_EQ(f[0]["free_inodes"], 999u);
	EXPECT_EQ(f[1]["device_name"], "/dev/lorv2");
	EXPECT_EQ(f[1]["mount_dir"], t.path() + "/auto4");
	EXPECT_EQ(f[1]["size_bytes"], 4u << 20);
	EXPECT_EQ(f[1]["inode_count"], 500u);
}

} // namespace
