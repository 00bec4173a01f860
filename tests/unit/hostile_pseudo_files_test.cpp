// Hostile pseudo-files: every collector of the table on sources that are
// huge, binary, shrinking between the count and the collection, dangling
// links, or much larger than any real machine's.  Nothing may crash, hang
// or read out of bounds (the sanitizer build checks the last), and no
// activity may claim more items than its buffer holds.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "collectors/common/paths.h"
#include "driver/options.h"
#include "registry/activity.h"
#include "registry/buffers.h"
#include "tests/support/fixture.h"

namespace {

const char *const line_sources[] = {
	PROC_STAT, PROC_UPTIME, PROC_INTERRUPTS, PROC_MEMINFO, PROC_VMSTAT, PROC_LOADAVG,
	PROC_DISKSTATS, PROC_CPUINFO, PROC_SERIAL, PROC_DENTRY_STATE, PROC_FILE_NR, PROC_INODE_STATE,
	PROC_PTY_NR, PROC_NET_DEV, PROC_NET_SNMP, PROC_NET_SNMP6, PROC_NET_SOCKSTAT, PROC_NET_SOCKSTAT6,
	PROC_NET_RPC_NFS, PROC_NET_RPC_NFSD, PROC_NET_SOFTNET, PROC_PRESSURE_CPU, PROC_PRESSURE_IO,
	PROC_PRESSURE_MEMORY, ETC_MTAB,
};

// Every activity selected (-S XALL), counted and sized.
void count_everything()
{
	for (activity_desc &a : activity_table) {
		a.options |= ACT_SELECTED;
		if (a.id == A_DISK || a.id == A_FS)
			a.collect_flags |= COLLECT_XDISK;
	}
	allocate_activity_buffers();
}

// One pass of the sampling loop's collection over the selected activities.
void collect_everything()
{
	for (activity_desc &a : activity_table) {
		if (a.items > 0 && a.buffer) {
			int64_t bytes = activity_buffer_bytes(a, a.items_allocated);
			if (bytes > 0)
				std::memset(a.buffer, 0, static_cast<size_t>(bytes));
		}
	}
	for (activity_desc &a : activity_table)
		if (a.options & ACT_SELECTED)
			a.collect(&a);
}

void expect_items_within_buffers()
{
	for (const activity_desc &a : activity_table) {
		if (a.options & ACT_SELECTED) {
			EXPECT_LE(a.items, a.items_allocated) << a.name;
		}
	}
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long max_rss_kb()
{
	rusage u{};
	getrusage(RUSAGE_SELF, &u);
	return u.ru_maxrss;
}

struct junk_case {
	const char *name;
	std::string content;
};

std::string binary_junk()
{
	std::string s;
	uint32_t x = 12345;
	for (int i = 0; i < 200000; ++i) {
		x = x * 1103515245 + 12345;
		s.push_back(static_cast<char>(x >> 16));
	}
	return s;
}

} // namespace

// The same content in every line-oriented source at once, on top of the
// fixture trees (so that the directories the collectors walk exist).
TEST(HostilePseudoFiles, JunkInEverySource)
{
	const std::vector<junk_case> cases = {
		{"a 3 MB line", "cpu  " + std::string(3 << 20, '7') + "\n"},
		{"3 MB without a newline", std::string(3 << 20, 'x')},
		{"NUL bytes", std::string("cpu\0 1 2 3\0\0\n\0eth0: 1 2\n", 24) + std::string(5000, '\0')},
		{"binary junk", binary_junk()},
		{"numbers too large", "cpu  99999999999999999999999 -1 +5 0x10 1e9\nMemTotal: 18446744073709551616 kB\n"
				      "eth0: 99999999999999999999 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"},
		{"empty", ""},
	};
	for (const junk_case &c : cases) {
		SCOPED_TRACE(c.name);
		fixture_root r;
		for (const char *f : {"kirq", "kmem", "netdev", "storage/basic"})
			r.copy_fixture(f);
		for (const char *path : line_sources)
			r.write(path, c.content);
		count_everything();
		collect_everything();
		expect_items_within_buffers();
	}
}

// Counted while large, collected after it shrank (and the reverse): the
// collection reads what is there and stays inside the buffer.
TEST(HostilePseudoFiles, SourceShrinksOrGrowsBetweenCountAndCollection)
{
	auto many = [](const char *fmt, int n) {
		std::string s;
		char line[256];
		for (int i = 0; i < n; ++i) {
			std::snprintf(line, sizeof line, fmt, i, i);
			s += line;
		}
		return s;
	};
	std::string cpus = "cpu  1 2 3 4 5 6 7 8 9 10\n" + many("cpu%d 1 2 3 4 5 6 7 8 9 %d\n", 64) +
			   "intr 100 1 2\nctxt 5\nprocesses 7\n";
	std::string irqs = "  " + many("CPU%d %.0d", 64) + "\n" + many("%3d: 1 2 3 4 5 6 7 8 9 %d IO-APIC x\n", 40);
	std::string devs = "Inter-|   Receive\n face |bytes\n" +
			   many("eth%d: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 %d\n", 100);
	std::string disks = many("   8       %d sd%d 1 2 3 4 5 6 7 8 9 10 11\n", 100);
	std::string softnet = many("%08x %08x 0 0 0 0 0 0 0 0 0\n", 64);
	struct shape {
		const char *path;
		std::string large, small;
	};
	const std::vector<shape> shapes = {
		{PROC_STAT, cpus, "cpu  1 2 3 4\ncpu0 1 2 3 4\n"},
		{PROC_INTERRUPTS, irqs, "  CPU0\n  0: 5 x\n"},
		{PROC_NET_DEV, devs, "a\nb\n"},
		{PROC_DISKSTATS, disks, "   8 0 sda 1 2 3 4 5 6 7 8 9 10 11\n"},
		{PROC_NET_SOFTNET, softnet, "00000001 00000002\n"},
	};
	for (bool shrink : {true, false}) {
		SCOPED_TRACE(shrink ? "shrinks" : "grows");
		fixture_root r;
		r.copy_fixture("kirq");
		for (const shape &s : shapes)
			r.write(s.path, shrink ? s.large : s.small);
		count_everything();
		for (const shape &s : shapes)
			r.write(s.path, shrink ? s.small : s.large);
		collect_everything();
		expect_items_within_buffers();
		collect_everything();
		expect_items_within_buffers();
	}
}

TEST(HostilePseudoFiles, DanglingInterfaceLinks)
{
	fixture_root r;
	r.copy_fixture("kirq");
	r.copy_fixture("netdev");
	for (const char *name : {"eth0", "wlan0", "lo", "ghost"}) {
		r.remove(std::string("/sys/class/net/") + name);
		r.symlink(std::string("../../devices/virtual/net/missing-") + name, std::string("/sys/class/net/") + name);
	}
	r.symlink("loop", "/sys/class/net/loop");
	r.symlink("self", "/sys/class/net/self/self");
	count_everything();
	collect_everything();
	expect_items_within_buffers();
}

// Large machines: timed (and, for the processors, the memory taken).
TEST(HostilePseudoFiles, HugeSourcesStayFast)
{
	fixture_root r;
	r.copy_fixture("kirq");
	r.copy_fixture("storage/basic");
	{
		// 10,000 by-id links, of which a few name disks of diskstats.
		for (int i = 0; i < 10000; ++i) {
			char name[128];
			std::snprintf(name, sizeof name, "/dev/disk/by-id/%s-%05d", i % 3 ? "ata-disk" : "wwn-0x5000c500a1b2c3d4", i);
			r.symlink(i % 2 ? "../../sda" : "../../sdz", name);
		}
	}
	{
		std::string mtab;
		char line[256];
		for (int i = 0; i < 100000; ++i) {
			std::snprintf(line, sizeof line, "/dev/sd%c%d /mnt/m\\040%d ext4 rw,relatime 0 0\n", 'a' + i % 26, i, i);
			mtab += line;
		}
		r.write(ETC_MTAB, mtab);
	}
	{
		std::string stat = "cpu  1 2 3 4 5 6 7 8 9 10\n", irq = "     ";
		char line[128];
		for (int i = 0; i < 8192; ++i) {
			std::snprintf(line, sizeof line, "cpu%d 1 2 3 4 5 6 7 8 9 %d\n", i, i);
			stat += line;
			std::snprintf(line, sizeof line, "CPU%-7d ", i);
			irq += line;
		}
		stat += "intr 1000 1 2 3\nctxt 99\nbtime 1\nprocesses 5\nprocs_running 1\nprocs_blocked 0\n";
		irq += "\n";
		for (int n = 0; n < 16; ++n) {
			irq += std::to_string(n) + ":";
			for (int i = 0; i < 8192; ++i)
				irq += " 7";
			irq += "  IO-APIC  timer\n";
		}
		// Processors counted from /proc/stat alone.
		r.remove(SYS_CPU_DIR);
		r.write(PROC_STAT, stat);
		r.write(PROC_INTERRUPTS, irq);
		r.write(PROC_NET_SOFTNET, "00000001 00000002 0 0 0 0 0 0 0 0 0\n");
	}
	long rss_before = max_rss_kb();
	auto t0 = std::chrono::steady_clock::now();
	count_everything();
	double count_s = seconds_since(t0);
	t0 = std::chrono::steady_clock::now();
	collect_everything();
	double collect_s = seconds_since(t0);
	long rss_after = max_rss_kb();
	expect_items_within_buffers();
	EXPECT_EQ(activity(A_CPU).items_initial, 8193);
	RecordProperty("count_ms", static_cast<int>(count_s * 1000));
	RecordProperty("collect_ms", static_cast<int>(collect_s * 1000));
	RecordProperty("rss_growth_kb", static_cast<int>(rss_after - rss_before));
	// Generous bounds that still catch a quadratic walk or a per-line
	// allocation that is never released.
	EXPECT_LT(count_s, 10.0);
	EXPECT_LT(collect_s, 10.0);
	EXPECT_LT(rss_after - rss_before, 512 * 1024);
}
