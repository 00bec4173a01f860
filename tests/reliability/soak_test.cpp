// Soak: the sampling steps of the run (clear the buffers, stamp the
// header, collect every selected activity, write the record) repeated in
// process without the alarm, with the records going to /dev/null.  Open
// descriptors and resident memory must be the same at the end as after
// the first samples.  Fewer samples under the sanitizers, where each one
// costs several times more; there resident memory is not compared (see
// expect_steady) and LeakSanitizer checks for leaks at exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <string>

#include "collectors/common/paths.h"
#include "datafile/datafile.h"
#include "driver/options.h"
#include "driver/run.h"
#include "registry/activity.h"
#include "registry/buffers.h"
#include "tests/support/fixture.h"

namespace {

constexpr int SOAK_SAMPLES = LORV_SANITIZED ? 10000 : 100000;
constexpr int WARM_UP = 100;

int open_fds()
{
	int n = 0;
	if (DIR *d = opendir("/proc/self/fd")) {
		while (dirent *e = readdir(d))
			n += e->d_name[0] != '.';
		closedir(d);
	}
	return n;
}

long resident_kb()
{
	std::ifstream in("/proc/self/statm");
	long size = 0, resident = 0;
	in >> size >> resident;
	return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void take_sample(int fd)
{
	collect_sample(REC_SAMPLE);
	write_sample(fd, lock_policy::none);
}

struct soak_figures {
	int fds_warm, fds_end;
	long rss_warm, rss_end;
};

soak_figures soak(int samples)
{
	int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
	soak_figures f{};
	for (int i = 0; i < samples; ++i) {
		take_sample(fd);
		if (i + 1 == WARM_UP) {
			f.fds_warm = open_fds();
			f.rss_warm = resident_kb();
		}
	}
	f.fds_end = open_fds();
	f.rss_end = resident_kb();
	close(fd);
	return f;
}

void expect_steady(const soak_figures &f, int samples)
{
	::testing::Test::RecordProperty("samples", samples);
	::testing::Test::RecordProperty("rss_warm_kb", static_cast<int>(f.rss_warm));
	::testing::Test::RecordProperty("rss_end_kb", static_cast<int>(f.rss_end));
	EXPECT_EQ(f.fds_end, f.fds_warm);
	// Under the sanitizers freed blocks wait in a quarantine and resident
	// memory grows with every allocation made and freed; there the leak
	// checker at exit stands in for this comparison.
	if (LORV_SANITIZED)
		return;
	// A few pages of allocator slack; a leak of one small block per sample
	// would be megabytes.
	EXPECT_LE(f.rss_end - f.rss_warm, 256) << "resident memory grew from " << f.rss_warm << " kB to "
						<< f.rss_end << " kB";
}

} // namespace

// The default set on this machine's own /proc and /sys.
TEST(Soak, DefaultSetOnTheLiveSystem)
{
	reset_activity_table();
	reset_run_options();
	allocate_activity_buffers();
	soak_figures f = soak(SOAK_SAMPLES);
	expect_steady(f, SOAK_SAMPLES);
	reset_activity_table();
}

// Every activity on a fixture tree made of all the fixture scenarios, with
// many interfaces, disks and filesystems.
TEST(Soak, EveryActivityOnALargeFixture)
{
	fixture_root r;
	for (const char *f : {"kirq", "kmem", "netdev", "storage/basic"})
		r.copy_fixture(f);
	std::string dev = "Inter-|   Receive\n face |bytes\n", disks, mtab;
	char line[256];
	for (int i = 0; i < 64; ++i) {
		std::snprintf(line, sizeof line, "eth%d: %d 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", i, i);
		dev += line;
		std::snprintf(line, sizeof line, "   8 %d sd%c%c 1 2 3 4 5 6 7 8 9 10 11\n", i, 'a' + i / 26, 'a' + i % 26);
		disks += line;
		std::snprintf(line, sizeof line, "/dev/sd%d /mnt/d%d ext4 rw 0 0\n", i, i);
		mtab += line;
	}
	r.write(PROC_NET_DEV, dev);
	r.write(PROC_DISKSTATS, disks);
	r.write(ETC_MTAB, mtab + "proc /proc proc rw 0 0\n");
	for (activity_desc &a : activity_table) {
		a.options |= ACT_SELECTED;
		if (a.id == A_DISK || a.id == A_FS)
			a.collect_flags |= COLLECT_XDISK;
	}
	allocate_activity_buffers();
	int samples = SOAK_SAMPLES / 10;
	soak_figures f = soak(samples);
	expect_steady(f, samples);
}
