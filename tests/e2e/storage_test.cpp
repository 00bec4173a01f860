// lorv -S DISK,XDISK on a fixture machine: block devices with partitions
// and WWNs, the I/O totals and the filesystems of /etc/mtab, as written to
// the file and read back by lorvdump.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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

// The forms /etc/mtab takes: Debian's link into the process's own mount
// table, the older link to /proc/mounts, and a file of its own.  Each is
// laid out in the namespace over the host's /etc (an overlay whose upper
// layer holds only mtab), so every form runs whatever the host has.
enum class mtab_form { self_link, proc_link, file };

struct mtab_case {
	mtab_form form;
	const char *name;
};

const mtab_case mtab_cases[] = {
	{mtab_form::self_link, "LinkToProcSelfMounts"},
	{mtab_form::proc_link, "LinkToProcMounts"},
	{mtab_form::file, "FileOfItsOwn"},
};

// The shell words that put the overlay with this /etc/mtab in place (to
// run before anything reads it), and the fixture's part: its /proc
// stands for both links (/proc/self/mounts leads to its mounts).
std::string etc_with_mtab(const temp_dir &t, const fixture_root &r, mtab_form form, const std::string &mtab)
{
	namespace fs = std::filesystem;
	const std::string upper = t.file("etc-upper"), work = t.file("etc-work");
	fs::create_directories(upper);
	fs::create_directories(work);
	switch (form) {
	case mtab_form::self_link:
		fs::create_symlink("../proc/self/mounts", upper + "/mtab");
		break;
	case mtab_form::proc_link:
		fs::create_symlink("/proc/mounts", upper + "/mtab");
		break;
	case mtab_form::file: {
		std::FILE *f = std::fopen((upper + "/mtab").c_str(), "w");
		if (f) {
			std::fputs(mtab.c_str(), f);
			std::fclose(f);
		}
		break;
	}
	}
	r.write("/proc/mounts", mtab);
	r.symlink("../mounts", "/proc/self/mounts");
	// The form is checked in place, so that a host whose /etc/mtab
	// already had it does not pass for one that ran the others.
	const std::string check = form == mtab_form::file ? "[ -f /etc/mtab ] && [ ! -L /etc/mtab ]"
				  : form == mtab_form::self_link
					  ? "[ \"$(readlink /etc/mtab)\" = ../proc/self/mounts ]"
					  : "[ \"$(readlink /etc/mtab)\" = /proc/mounts ]";
	return "mount -t overlay -o lowerdir=/etc,upperdir=" + upper + ",workdir=" + work + " lorv-etc /etc && " +
	       check + " && ";
}

class StorageEndToEnd : public ::testing::TestWithParam<mtab_case> {};

TEST_P(StorageEndToEnd, DisksIoTotalsAndFilesystems)
{
	LORV_REQUIRE_NAMESPACES();
	namespace fs = std::filesystem;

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
	const std::string etc = etc_with_mtab(t, r, GetParam().form, mtab);
	r.write("/dev/null", "");

	std::vector<bind_mount> mounts = {
		{"/dev/null", r.host_path("/dev/null")},
		{r.host_path("/dev"), "/dev"},
		{r.host_path("/sys"), "/sys"},
		{r.host_path("/proc"), "/proc"},
	};

	// Filesystems of known size: tmpfs has every block free and uses one
	// inode for its root; procfs reports no blocks.
	const std::string out = t.file("out");
	run_result res = run_isolated(
		{"/bin/sh", "-c",
		 etc + "mount -t tmpfs -o size=8m,nr_inodes=1000 lorv0 \"$1/my disk\" &&"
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
		// 100 reads and 4294967296 writes, added whole.
		{8, 32, 4294967396ull, 0x6001405abcdef012, 0x3456789abcdef012, 0, 0},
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
	// 1820 + 4294967296 + 3 writes; 4738 reads and 12 discards besides.
	EXPECT_EQ(io["write_ios"], 4294969119ull);
	EXPECT_EQ(io["total_ios"], 4294973869ull);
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

// Free and available bytes differ where the filesystem keeps blocks for
// root: an ext2 image made with 5 % reserved, mounted from a loop device in
// the namespace.  Each field is compared with its own statvfs member as
// stat -f reports it there (f_blocks, f_bfree, f_bavail times f_frsize;
// f_files, f_ffree).
TEST(StorageFilesystems, ReservedBlocksKeepFreeAndAvailableApart)
{
	LORV_REQUIRE_NAMESPACES();
	namespace fs = std::filesystem;
	temp_dir t;
	const std::string image = t.file("ext2.img");
	{
		std::FILE *f = std::fopen(image.c_str(), "w");
		ASSERT_NE(f, nullptr);
		ASSERT_EQ(ftruncate(fileno(f), 4 << 20), 0);
		std::fclose(f);
	}
	std::string mke2fs = "/usr/sbin/mke2fs";
	if (access(mke2fs.c_str(), X_OK) != 0)
		mke2fs = "/sbin/mke2fs";
	run_result mk = run_isolated({mke2fs, "-q", "-F", "-t", "ext2", "-m", "5", "-b", "1024", "-N", "128", image});
	ASSERT_EQ(mk.status, 0) << "mke2fs (e2fsprogs, tools/install-deps.sh): " << mk.err;
	fs::create_directories(t.file("ext2"));

	fixture_root r;
	r.write("/proc/stat", "cpu  10 0 10 80 0 0 0 0 0 0\ncpu0 10 0 10 80 0 0 0 0 0 0\n");
	r.write("/proc/uptime", "1000.00 900.00\n");
	r.mkdir("/sys/devices/system/cpu/cpu0");
	const std::string mtab = "/dev/loop-lorv " + t.path() + "/ext2 ext2 rw 0 0\n";
	const std::string etc = etc_with_mtab(t, r, mtab_form::self_link, mtab);

	const std::string out = t.file("out"), st = t.file("statvfs");
	run_result res = run_isolated(
		{"/bin/sh", "-c",
		 etc + "mount -o loop \"$1\" \"$2\" && stat -f -c '%b %f %a %S %c %d' \"$2\" > \"$3\" &&"
		       " exec \"$4\" -S A_FS 1 1 \"$5\"",
		 "sh", image, t.file("ext2"), st, binary_path("lorv"), out},
		{.mounts = {{r.host_path("/proc"), "/proc"},
			    {r.host_path("/sys/devices/system/cpu"), "/sys/devices/system/cpu"}}});
	ASSERT_EQ(res.status, 0) << res.err;

	unsigned long long blocks = 0, bfree = 0, bavail = 0, frsize = 0, files = 0, ffree = 0;
	ASSERT_EQ(std::sscanf(read_file(st).c_str(), "%llu %llu %llu %llu %llu %llu", &blocks, &bfree, &bavail,
			      &frsize, &files, &ffree),
		  6)
		<< read_file(st);
	// The case is only worth its name when the two differ.
	ASSERT_LT(bavail, bfree);

	json dump = dump_json(out);
	ASSERT_TRUE(dump.is_object());
	const json *sample = first_sample(dump);
	ASSERT_NE(sample, nullptr);
	const json &f = (*sample)["data"]["A_FS"];
	ASSERT_EQ(f.size(), 1u) << f.dump(1);
	EXPECT_EQ(f[0]["mount_dir"], t.path() + "/ext2");
	EXPECT_EQ(f[0]["size_bytes"], blocks * frsize);
	EXPECT_EQ(f[0]["free_bytes"], bfree * frsize);
	EXPECT_EQ(f[0]["avail_bytes"], bavail * frsize);
	EXPECT_EQ(f[0]["inode_count"], files);
	EXPECT_EQ(f[0]["free_inodes"], ffree);
}

INSTANTIATE_TEST_SUITE_P(EtcMtab, StorageEndToEnd, ::testing::ValuesIn(mtab_cases),
			 [](const ::testing::TestParamInfo<mtab_case> &i) { return std::string(i.param.name); });

} // namespace
