// The parsers of the shared sources, fed strings: /proc/stat, /proc/net/dev,
// /proc/diskstats, /proc/meminfo, /proc/vmstat and the pressure files.
// Expected values are worked out by hand from the kernel's column order;
// several cases pin the line-piece rule (each collector's fgets size) that
// decides how a long line splits, since collectors that share one read of
// a source still split it each with their own size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "collectors/kernel/cpu.h"
#include "collectors/kernel/ktables.h"
#include "collectors/kernel/memory.h"
#include "collectors/kernel/pressure.h"
#include "collectors/kernel/softnet.h"
#include "collectors/net/net_dev.h"
#include "collectors/storage_power/disk.h"
#include "tests/support/fixture.h"

namespace {

// ---- /proc/stat ----

struct cpu_case {
	const char *name;
	std::string text;
	int capacity;
	// One more than the highest item filled, or -1 when a processor does not fit.
	int result;
	// user and steal of the items 0..3 (steal shows the column order)
	uint64_t user[4];
	uint64_t steal[4];
};

TEST(ParseCpuStat, ItemsFromTheProcessorLines)
{
	// Item 0 holds the totals and processor N goes to item N + 1. With cpu0 and cpu2 present,
	// items 0, 1 and 3 are filled, item 2 stays zero and the result is 4. Processor 3 would need
	// item 4, which a buffer of four lacks, so the result is -1 although the earlier items are
	// kept. In the last case "intr " and 8186 nines make exactly 8191 characters, so "cpu1 6"
	// starts the next piece.
	const cpu_case cases[] = {
		{"ten columns", "cpu  1 2 3 4 5 6 7 8 9 10\ncpu0 11 12 13 14 15 16 17 18 19 20\n", 4, 2,
		 {1, 11, 0, 0}, {8, 18, 0, 0}},
		{"eight columns", "cpu  1 2 3 4 5 6 7 8\n", 4, 1, {1, 0, 0, 0}, {8, 0, 0, 0}},
		{"offline processor leaves a hole", "cpu  5 0 0 0\ncpu0 2\ncpu2 3\n", 4, 4, {5, 2, 0, 3},
		 {0, 0, 0, 0}},
		{"processor beyond the buffer", "cpu  5\ncpu0 2\ncpu3 3\n", 4, -1, {5, 2, 0, 0}, {0, 0, 0, 0}},
		{"capacity one stops after the totals", "cpu  5\ncpu0 2\n", 1, 1, {5, 0, 0, 0},
		 {0, 0, 0, 0}},
		{"no cpu line", "intr 1 2\nctxt 3\n", 4, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
		{"no line end", "cpu  3 2 1", 4, 1, {3, 0, 0, 0}, {0, 0, 0, 0}},
		{"line without a number names no item", "cpu  1\ncpux 9\ncpu1 4\n", 4, 3, {1, 0, 4, 0},
		 {0, 0, 0, 0}},
		// 8191 characters are one piece: the rest of that line, "cpu1 6",
		// is a piece of its own and reads as a processor line.
		{"8192-byte pieces", "cpu  1\nintr " + std::string(8186, '9') + "cpu1 6\n", 4, 3,
		 {1, 0, 6, 0}, {0, 0, 0, 0}},
	};
	for (const cpu_case &c : cases) {
		SCOPED_TRACE(c.name);
		// Starts at zero so that holes and columns absent from the text can be checked as 0.
		cpu_record buf[4]{};
		EXPECT_EQ(parse_cpu_stat(c.text, buf, c.capacity), c.result);
		// Goes over all four items whatever the result, so a -1 case also shows what was stored
		// before the failure.
		for (int i = 0; i < 4; ++i) {
			EXPECT_EQ(buf[i].user, c.user[i]) << i;
			EXPECT_EQ(buf[i].steal, c.steal[i]) << i;
		}
	}
}

TEST(ParseCpuStat, ColumnsGoToTheirFields)
{
	cpu_record buf[2]{};
	ASSERT_EQ(parse_cpu_stat("cpu  1 2 3 4 5 6 7 8 9 10\n", buf, 2), 1);
	const cpu_record &c = buf[0];
	// Listed in the kernel's column order. The text holds 1 to 10, so a swapped pair of columns
	// shows up as a wrong number.
	const uint64_t got[] = {c.user, c.nice,  c.system, c.idle,  c.iowait,
				c.irq,	c.softirq, c.steal, c.guest, c.guest_nice};
	for (uint64_t i = 0; i < 10; ++i)
		EXPECT_EQ(got[i], i + 1) << i;
}

TEST(ParseStatLines, ContextSwitchesProcessesAndBlockedTasks)
{
	const struct {
		const char *name;
		const char *text;
		uint64_t ctxt;
		uint64_t processes;
		uint64_t blocked;
	} cases[] = {
		{"all present", "cpu  1\nctxt 123456789012\nprocesses 4242\nprocs_blocked 7\n", 123456789012u,
		 4242, 7},
		// 99999999999 = 0x17_4876e7ff: both halves of the long slot.
		{"processes keep 64 bits", "processes 99999999999\n", 0, 99999999999u, 0},
		{"the last ctxt wins, the first procs_blocked",
		 "ctxt 1\nctxt 2\nprocs_blocked 3\nprocs_blocked 4\n", 2, 0, 3},
		{"keys end with their blank", "ctxtx 5\nprocesses_x 6\nprocs_blockedx 7\n", 0, 0, 0},
		{"empty", "", 0, 0, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		pcsw_record r{};
		parse_pcsw(c.text, r);
		EXPECT_EQ(r.context_switches, c.ctxt);
		EXPECT_EQ(r.processes_created, static_cast<uint32_t>(c.processes));
		EXPECT_EQ(r.processes_created_hi, static_cast<uint32_t>(c.processes >> 32));
		EXPECT_EQ(parse_procs_blocked(c.text), c.blocked);
	}
}

// Processor N sets bit N of the map, so 0, 1 and 3 give 1 + 2 + 8 = 0x0b. The result is the
// highest number plus 2, here 5, the same count as the totals item and processors 0 to 3 take in
// parse_cpu_stat. Without a processor line it is 0. A number equal to the limit gives -1, and the
// bits set before it remain.
TEST(ParseOnlineCpus, MapAndHighestProcessor)
{
	const struct {
		const char *name;
		const char *text;
		int32_t limit;
		int result;
		uint8_t map0;
	} cases[] = {
		{"0, 1 and 3 listed", "cpu  1\ncpu0 1\ncpu1 1\ncpu3 1\nintr 5\n", 8, 5, 0x0b},
		{"a processor at the limit", "cpu0 1\ncpu3 1\n", 3, -1, 0x01},
		{"no processor line", "cpu  1\nctxt 2\n", 8, 0, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		uint8_t map[2]{};
		EXPECT_EQ(parse_online_cpus(c.text, map, c.limit), c.result);
		EXPECT_EQ(map[0], c.map0);
	}
}

// ---- /proc/net/dev ----

const std::string DEV_HEAD =
	"Inter-|   Receive                                                |  Transmit\n"
	" face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
	"drop fifo colls carrier compressed\n";

TEST(ParseNetDev, CountersGoToTheirFields)
{
	// One line feeds two records: net_dev takes bytes, packets, compressed and multicast, net_edev
	// the errors and drops. The numbers are chosen so that nearly every column equals its
	// position.
	std::string text = DEV_HEAD + "    lo: 100 2 3 4 5 6 7 8 900 10 11 12 13 14 15 16\n";
	net_dev_record d[1]{};
	ASSERT_EQ(parse_net_dev(text, d, 1), 1);
	EXPECT_STREQ(d[0].interface, "lo");
	EXPECT_EQ(d[0].rx_bytes, 100u);
	EXPECT_EQ(d[0].rx_packets, 2u);
	EXPECT_EQ(d[0].rx_compressed, 7u);
	EXPECT_EQ(d[0].rx_multicast, 8u);
	EXPECT_EQ(d[0].tx_bytes, 900u);
	EXPECT_EQ(d[0].tx_packets, 10u);
	EXPECT_EQ(d[0].tx_compressed, 16u);
	// Speed and duplex are not in this text, so the parser leaves them at zero.
	EXPECT_EQ(d[0].speed, 0u);
	EXPECT_EQ(d[0].duplex, 0u);

	net_edev_record e[1]{};
	ASSERT_EQ(parse_net_edev(text, e, 1), 1);
	EXPECT_STREQ(e[0].interface, "lo");
	const uint64_t got[] = {e[0].rx_errs, e[0].rx_drop, e[0].rx_fifo, e[0].rx_frame, e[0].tx_errs,
				e[0].tx_drop, e[0].tx_fifo, e[0].tx_colls, e[0].tx_carrier};
	// Columns 3 to 6 are the receive side and 11 to 15 the transmit side; the columns between them
	// belong to the other record.
	const uint64_t want[] = {3, 4, 5, 6, 11, 12, 13, 14, 15};
	for (size_t i = 0; i < 9; ++i)
		EXPECT_EQ(got[i], want[i]) << i;
}

TEST(ParseNetDev, InterfaceLinesAndNames)
{
	// A line counts as an interface when it holds a colon, which the two heading lines do not.
	// When the buffer is full the result is -1 and the records already written stay. In the long
	// line "eth0:" and 250 blanks fill exactly 255 characters, so "tail:" opens the next piece.
	const struct {
		const char *name;
		std::string text;
		int capacity;
		int result;
		std::vector<std::string> names;
		int32_t count; // the count function's, over 127-character pieces
	} cases[] = {
		{"headings only", DEV_HEAD, 4, 0, {}, 0},
		{"kernel order", DEV_HEAD + "  eth0: 1\n    lo: 2\n", 4, 2, {"eth0", "lo"}, 2},
		{"one more than the buffer", DEV_HEAD + "  eth0: 1\n    lo: 2\n", 1, -1, {"eth0"}, 2},
		{"fifteen characters stay whole", "abcdefghijklmno: 1\n", 2, 1, {"abcdefghijklmno"}, 1},
		{"sixteen are cut to fifteen", "abcdefghijklmnop: 1\n", 2, 1, {"abcdefghijklmno"}, 1},
		{"a blank name still counts", "   : 1 2\n", 2, 1, {""}, 1},
		// 255 characters a piece: the continuation is a line of its own,
		// and holding a colon, an interface.
		{"a 300-character line", "eth0:" + std::string(250, ' ') + "tail: 5\n", 3, 2,
		 {"eth0", "tail"}, 2},
		// The count reads 127 characters a piece: two pieces hold a colon
		// where the collector sees one line.
		{"pieces of 127 for the count", "a: " + std::string(130, 'x') + ":\n", 3, 1, {"a"}, 2},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		net_dev_record d[4]{};
		EXPECT_EQ(parse_net_dev(c.text, d, c.capacity), c.result);
		// Checks the names that were stored, also when the result is -1.
		for (size_t i = 0; i < c.names.size(); ++i)
			EXPECT_EQ(std::string(d[i].interface), c.names[i]) << i;
		net_edev_record e[4]{};
		EXPECT_EQ(parse_net_edev(c.text, e, c.capacity), c.result);
		for (size_t i = 0; i < c.names.size(); ++i)
			EXPECT_EQ(std::string(e[i].interface), c.names[i]) << i;
		// The count has no capacity, so it still gives 2 where the parsers give up with -1.
		EXPECT_EQ(parse_interface_count(c.text), c.count);
	}
}

// ---- /proc/diskstats ----

// The disk parsers consult /sys/block and /dev/disk/by-id: an empty root
// (or one with the few entries a case needs) keeps the host's out.
TEST(ParseDiskstats, ColumnsGoToTheirFields)
{
	fixture_root r;
	disk_record d[1]{};
	ASSERT_EQ(parse_diskstats("   8       0 sda 4526 1203 377404 2270 1820 1411 61082 3047 0 3060 5846 "
				  "10 0 80 5 9 9\n",
				  d, 1, true),
		  1);
	// Reads, writes and discards are added together. The merged counts 1203 and 1411 are not part
	// of the total.
	EXPECT_EQ(d[0].total_ios, 4526u + 1820u + 10u);
	EXPECT_EQ(d[0].sectors_read, 377404u);
	EXPECT_EQ(d[0].sectors_written, 61082u);
	EXPECT_EQ(d[0].sectors_discarded, 80u);
	EXPECT_EQ(d[0].read_ms, 2270u);
	EXPECT_EQ(d[0].write_ms, 3047u);
	EXPECT_EQ(d[0].busy_ms, 3060u);
	EXPECT_EQ(d[0].queue_ms, 5846u);
	EXPECT_EQ(d[0].dev_major, 8u);
	EXPECT_EQ(d[0].dev_minor, 0u);
	EXPECT_EQ(d[0].discard_ms, 5u);
	// Nothing under this empty root supplies an identifier, so it stays zero.
	EXPECT_EQ(d[0].wwn_id[0], 0u);
	EXPECT_EQ(d[0].partition_nr, 0u);
	EXPECT_EQ(d[0].sectors_read_hi | d[0].sectors_written_hi | d[0].sectors_discarded_hi, 0u);
}

TEST(ParseDiskstats, WhichLinesAreRecordedAndCounted)
{
	const std::string sda = "   8 0 sda 2 0 16 1 3 0 24 1 0 2 2\n";
	const struct {
		const char *name;
		std::string text;
		bool with_partitions;
		int capacity;
		int result;
		// Compared only when a record was stored.
		uint32_t first_minor;
		int32_t count; // count_disks over 255-character pieces
	} cases[] = {
		{"whole disk", sda, false, 2, 1, 0, 1},
		{"partition without its partitions bit", "   8 1 sda1 2 0 16 1 0 0 0 0 0 1 1\n", false, 2, 0, 0,
		 0},
		{"partition with it", "   8 1 sda1 2 0 16 1 0 0 0 0 0 1 1\n", true, 2, 1, 1, 1},
		{"13 columns", "   8 0 sda 2 0 16 1 0 0 0 0 0 1\n", false, 2, 0, 0, 1},
		{"no I/O at all", "   8 0 sda 0 0 16 0 0 0 8 0 0 0 0 0 0 0 0\n", false, 2, 0, 0, 0},
		{"one more than the buffer", sda + "   8 16 sdb 1 0 8 1 0 0 0 0 0 1 1\n", false, 1, -1, 0, 2},
		{"no line end", "   8 0 sda 1 0 8 1 1 0 8 1 0 1 1", false, 2, 1, 0, 1},
		// The count with partitions takes every 255-character piece.
		{"a long line counts twice with partitions",
		 "   8 0 sda 2 0 16 1 3 0 24 1 0 2 2" + std::string(300, ' ') + "\n", true, 2, 1, 0, 2},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		fixture_root r;
		// A name with an entry here is a whole disk. There is none for sda1, so its line is passed
		// over unless partitions are asked for.
		r.mkdir("/sys/block/sda");
		r.mkdir("/sys/block/sdb");
		disk_record d[2]{};
		EXPECT_EQ(parse_diskstats(c.text, d, c.capacity, c.with_partitions), c.result);
		if (c.result > 0) {
			EXPECT_EQ(d[0].dev_minor, c.first_minor);
		}
		EXPECT_EQ(parse_disk_count(c.text, c.with_partitions), c.count);
	}
}

TEST(ParseIo, SumsOverDevicesWithADeviceEntry)
{
	fixture_root r;
	// The device entry decides what is summed: loop0 has a directory without one, and sda1 has no
	// directory at all, so neither its line nor the 99s of loop0 may show in the sums.
	r.mkdir("/sys/block/sda/device");
	r.mkdir("/sys/block/sdb/device");
	r.mkdir("/sys/block/loop0");
	r.mkdir("/sys/block/sdd/device");
	// Idle devices, with a device entry or without one, add zeros.
	const std::string text =
		"   8  0 sda 10 1 100 5 20 2 200 6 0 7 8 3 0 30 1\n"
		"   8  1 sda1 10 1 100 5 20 2 200 6 0 7 8 3 0 30 1\n"
		"   8 16 sdb 1 0 11 1 2 0 22 1 0 1 1\n"
		"   7  0 loop0 99 0 99 0 99 0 99 0 0 0 0\n"
		"   7  1 loop1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
		"   8 48 sdd 0 0 0 0 0 0 0 0 0 0 0\n"
		"   8 32 sdc 1 0 8\n";
	io_record io{};
	parse_io(text, io);
	// Sda gives reads, writes and discards, sdb only reads and writes because its line ends before
	// the discard columns. The sectors read are 100 + 11 = 111.
	EXPECT_EQ(io.total_ios, (10u + 20u + 3u) + (1u + 2u));
	EXPECT_EQ(io.read_ios, 11u);
	EXPECT_EQ(io.write_ios, 22u);
	EXPECT_EQ(io.sectors_read, 111u);
	EXPECT_EQ(io.sectors_written, 222u);
	EXPECT_EQ(io.discard_ios, 3u);
	EXPECT_EQ(io.sectors_discarded, 30u);
}

// ---- /proc/meminfo, /proc/vmstat, pressure ----

TEST(ParseMemorySources, KeysWithTheirFinalCharacter)
{
	const std::string meminfo = "MemTotal:       16331712 kB\nActive(anon):     917852 kB\n"
				    "Active:          1000 kB\nHugePages_Total:       4\n"
				    "HugePages_Free:        3\nHugepagesize:       2048 kB\n";
	memory_record m{};
	parse_meminfo(meminfo, m);
	EXPECT_EQ(m.mem_total, 16331712u);
	EXPECT_EQ(m.active, 1000u);
	EXPECT_EQ(m.mem_available, 0u);
	huge_record h{};
	parse_huge(meminfo, h);
	EXPECT_EQ(h.huge_total_kb, 8192u);
	EXPECT_EQ(h.huge_free_kb, 6144u);

	const std::string vmstat = "pswpin 3\npswpout 99999999999\npgfree 5\npgfreex 6\n"
				   "pgsteal_kswapd 10\npgsteal_direct 5\npgsteal_khugepaged 1\n"
				   "pgscan_direct_throttle 2\npgscan_direct 4\n";
	swap_record s{};
	parse_swap(vmstat, s);
	EXPECT_EQ(s.pswpin, 3u);
	EXPECT_EQ(s.pswpout, 1215752191u); // 99999999999 = 0x17_4876e7ff
	EXPECT_EQ(s.pswpout_hi, 23u);
	page_record p{};
	parse_page(vmstat, p);
	EXPECT_EQ(p.pgfree, 5u);
	EXPECT_EQ(p.pgsteal, 16u);
	EXPECT_EQ(p.pgscan_direct, 6u);
	EXPECT_EQ(p.pgscan_kswapd, 0u);
}

TEST(ParsePressureLine, SomeAndFull)
{
	const char text[] = "some avg10=1.23 avg60=0.03 avg300=2.05 total=950\n"
			    "full avg10=0.00 avg60=0.00 avg300=0.00\n";
	// Averages are stored in hundredths, so 1.23 becomes 123 and 0.03 becomes 3.
	pressure_values v{};
	ASSERT_EQ(parse_pressure_line(text, &v, "some"), 1);
	EXPECT_EQ(v.avg10, 123u);
	EXPECT_EQ(v.avg60, 3u);
	EXPECT_EQ(v.avg300, 205u);
	EXPECT_EQ(v.stall_total, 950u);
	pressure_values f{};
	EXPECT_EQ(parse_pressure_line(text, &f, "full"), 0); // no total=
}

} // namespace
