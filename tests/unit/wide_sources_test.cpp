// The column reader and the parsers of the sources that grow with the
// machine (/proc/stat, /proc/net/softnet_stat, /proc/diskstats,
// /proc/net/dev) on odd input: zeros, silence, lines cut short, numbers
// past 2^32 and 2^64, older kernels' missing columns and a newer kernel's
// extra one.  Expected values are worked out by hand from the kernel's
// column order and the conversions' rules (64 bits saturated at 2^64-1, a
// 4-byte counter's low 32 bits, the device numbers saturated at 2^32-1).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "collectors/common/scan.h"
#include "collectors/kernel/cpu.h"
#include "collectors/kernel/softnet.h"
#include "collectors/net/net_dev.h"
#include "collectors/storage_power/disk.h"
#include "tests/support/fixture.h"

namespace {

constexpr uint64_t MAX64 = UINT64_MAX;

uint64_t long_slot(uint32_t low, uint32_t high)
{
	return static_cast<uint64_t>(high) << 32 | low;
}

// ---- the column reader ----

struct columns_case {
	const char *name;
	std::string text;
	int base;
	int count;
	int result;
	std::vector<uint64_t> values; // the first result values
	size_t pos;                   // where the reader stopped
};

TEST(ScanU64Columns, ReadsAsOneConversionPerColumn)
{
	const columns_case cases[] = {
		{"three columns", "1 2 3", 10, 3, 3, {1, 2, 3}, 5},
		{"stops at count", "1 2 3 4", 10, 2, 2, {1, 2}, 3},
		{"any white space", "\t5\n 6\v7\f8\r9", 10, 5, 5, {5, 6, 7, 8, 9}, 11},
		{"empty input", "", 10, 3, -1, {}, 0},
		{"blanks only", "   \n", 10, 3, -1, {}, 0},
		{"no number first", "x 1", 10, 3, 0, {}, 0},
		{"stops at text", "1 2 x 4", 10, 4, 2, {1, 2}, 3},
		{"stops at a comma", "1,2", 10, 2, 1, {1}, 1},
		{"leading zeros", "0009 000", 10, 2, 2, {9, 0}, 8},
		{"past 2^32", "4294967296 4294967301", 10, 2, 2, {4294967296ull, 4294967301ull}, 21},
		{"20 digits below 2^64", "12345678901234567890", 10, 1, 1, {12345678901234567890ull}, 20},
		{"2^64-1 exactly", "18446744073709551615", 10, 1, 1, {MAX64}, 20},
		{"2^64 saturates", "18446744073709551616 1", 10, 2, 2, {MAX64, 1}, 22},
		{"far past 2^64", "99999999999999999999999999", 10, 1, 1, {MAX64}, 26},
		{"a sign as strtoull takes it", "+7 -1", 10, 2, 2, {7, MAX64}, 5},
		{"a sign without digits", "+ 1", 10, 2, 0, {}, 0},
		{"no blank needed between a number and a sign", "5-3", 10, 2, 2,
		 {5, 0ull - 3}, 3},
		{"hexadecimal, eight digits", "0000000a ffffffff DEADBEEF", 16, 3, 3,
		 {10, 0xffffffffull, 0xdeadbeefull}, 26},
		{"hexadecimal, short and long", "a 123456789abcdef0", 16, 2, 2, {10, 0x123456789abcdef0ull}, 18},
		{"hexadecimal with 0x", "0x1f 0X20", 16, 2, 2, {0x1f, 0x20}, 9},
		{"0x without a digit is a zero", "0x", 16, 2, 1, {0}, 1},
		{"eight characters, not all digits", "0000000g", 16, 2, 1, {0}, 7},
		{"nine hexadecimal digits", "100000005", 16, 1, 1, {0x100000005ull}, 9},
		{"sixteen f", "ffffffffffffffff", 16, 1, 1, {MAX64}, 16},
		{"seventeen hexadecimal digits saturate", "10000000000000005", 16, 1, 1, {MAX64}, 17},
		{"decimal digits end at a hexadecimal one", "12a", 10, 2, 1, {12}, 2},
	};
	for (const columns_case &c : cases) {
		SCOPED_TRACE(c.name);
		uint64_t out[8] = {};
		size_t pos = 0;
		EXPECT_EQ(scan_u64_columns(c.text, &pos, out, c.count, c.base), c.result);
		for (size_t i = 0; i < c.values.size(); ++i)
			EXPECT_EQ(out[i], c.values[i]) << i;
		EXPECT_EQ(pos, c.pos);
	}
}

TEST(ScanU64Columns, NeverReadsPastTheView)
{
	// The view ends inside a longer number: the digits after it are not
	// part of the column, in either base and whatever the block size.
	const char text[] = "12345678 0000000a99";
	uint64_t out[2] = {};
	size_t pos = 0;
	EXPECT_EQ(scan_u64_columns(std::string_view(text, 4), &pos, out, 2), 1);
	EXPECT_EQ(out[0], 1234u);
	pos = 0;
	EXPECT_EQ(scan_u64_columns(std::string_view(text + 9, 7), &pos, out, 2, 16), 1);
	EXPECT_EQ(out[0], 0u);
	pos = 0;
	EXPECT_EQ(scan_u64_columns(std::string_view(text + 9, 8), &pos, out, 2, 16), 1);
	EXPECT_EQ(out[0], 10u);
}

TEST(ScanWord, TheNextBlankDelimitedWord)
{
	std::string_view w;
	size_t pos = 0;
	ASSERT_TRUE(scan_word("  sda 1", &pos, &w));
	EXPECT_EQ(w, "sda");
	EXPECT_EQ(pos, 5u);
	ASSERT_TRUE(scan_word("  sda 1", &pos, &w));
	EXPECT_EQ(w, "1");
	EXPECT_FALSE(scan_word("  sda 1", &pos, &w));
	EXPECT_EQ(pos, 7u);
	pos = 0;
	EXPECT_FALSE(scan_word(" \t\n", &pos, &w));
	EXPECT_EQ(pos, 0u);
}

// ---- /proc/stat ----

struct stat_case {
	const char *name;
	std::string text;
	int result;
	int item;           // the item looked at
	uint64_t values[10]; // its user .. guest_nice
};

TEST(ParseCpuStat, OddLines)
{
	const stat_case cases[] = {
		{"silence", "", 0, 0, {}},
		{"zeros", "cpu  0 0 0 0 0 0 0 0 0 0\ncpu0 0 0 0 0 0 0 0 0 0 0\n", 2, 1, {}},
		{"four columns of an old kernel", "cpu  1 2 3 4\n", 1, 0, {1, 2, 3, 4}},
		{"an eleventh column of a newer kernel", "cpu0 1 2 3 4 5 6 7 8 9 10 11\n", 2, 1,
		 {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
		{"past 2^32 and 2^64", "cpu1 4294967296 99999999999999999999 18446744073709551615\n", 3, 2,
		 {4294967296ull, MAX64, MAX64}},
		{"cut in a number, no line end", "cpu0 12 3", 2, 1, {12, 3}},
		{"a processor line without columns", "cpu2\n", 4, 3, {}},
		{"a NUL ends the line", std::string("cpu0 5\0 7\n", 10), 2, 1, {5}},
		{"columns cut by text", "cpu0 5 x 7\n", 2, 1, {5}},
		{"one blank after the totals' key", "cpu 7 8\n", 1, 0, {7, 8}},
		{"a tab before the processor number", "cpu\t1 9\n", 3, 2, {9}},
	};
	for (const stat_case &c : cases) {
		SCOPED_TRACE(c.name);
		cpu_record buf[4]{};
		EXPECT_EQ(parse_cpu_stat(c.text, buf, 4), c.result);
		const cpu_record &r = buf[c.item];
		const uint64_t got[] = {r.user, r.nice,	   r.system, r.idle,  r.iowait,
					r.irq,	r.softirq, r.steal,  r.guest, r.guest_nice};
		for (int i = 0; i < 10; ++i)
			EXPECT_EQ(got[i], c.values[i]) << i;
	}
}

// ---- /proc/net/softnet_stat ----

const std::string SOFTNET_13 =
	"0000000a 00000001 00000002 00000000 00000000 00000000 00000000 00000000 00000000 "
	"00000003 00000004 00000005 00000001\n";

struct softnet_case {
	const char *name;
	std::string text;
	int item;
	uint32_t values[6]; // processed, dropped, squeeze, rps, flow limit, backlog
};

TEST(ParseSoftnetStat, OddLines)
{
	const softnet_case cases[] = {
		{"thirteen columns name their processor", SOFTNET_13, 2, {10, 1, 2, 3, 4, 5}},
		{"a fourteenth column of a newer kernel", SOFTNET_13.substr(0, SOFTNET_13.size() - 1) + " 0000ffff\n",
		 2, {10, 1, 2, 3, 4, 5}},
		{"eleven columns of an older kernel: the first listed processor",
		 "00000010 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
		 "00000006 00000007\n",
		 1, {16, 0, 0, 6, 7, 0}},
		{"three columns", "00000010 00000001 00000002\n", 1, {16, 1, 2, 0, 0, 0}},
		{"cut in a column, no line end", "0000000a 0000", 1, {10, 0, 0, 0, 0, 0}},
		{"a counter past 2^32 keeps its low 32 bits", "100000005 1ffffffff\n", 1,
		 {5, 0xffffffffu, 0, 0, 0, 0}},
		{"text instead of numbers", "zzzz\n", 1, {}},
		{"silence", "", 1, {}},
	};
	for (const softnet_case &c : cases) {
		SCOPED_TRACE(c.name);
		softnet_record buf[4]{};
		uint8_t map[1] = {0x3}; // processors 0 and 1 listed in /proc/stat
		EXPECT_EQ(parse_softnet_stat(c.text, buf, 4, map), 1);
		const softnet_record &r = buf[c.item];
		const uint32_t got[] = {r.packets_processed, r.packets_dropped, r.squeeze_count,
					r.rps_received,	     r.flow_limit_hits, r.backlog_length};
		for (int i = 0; i < 6; ++i)
			EXPECT_EQ(got[i], c.values[i]) << i;
	}
}

// ---- /proc/diskstats ----

struct diskstats_case {
	const char *name;
	std::string text;
	int result;
	uint64_t total_ios;
	uint64_t sectors_read, sectors_written, sectors_discarded;
	uint32_t read_ms, queue_ms, discard_ms;
	uint32_t major;
};

TEST(ParseDiskstats, OddLines)
{
	const diskstats_case cases[] = {
		{"14 columns of a kernel without discards", "   8 0 sda 1 0 2 3 4 0 5 6 0 7 8\n", 1, 5, 2, 5, 0,
		 3, 8, 0, 8},
		{"flush counts and one more column of a newer kernel",
		 "   8 0 sda 1 0 2 3 4 0 5 6 0 7 8 9 0 10 11 12 13 14\n", 1, 14, 2, 5, 10, 3, 8, 11, 8},
		{"sectors past 2^32 and 2^64, a counter past 2^32",
		 "   8 0 sda 1 0 5000000000 4294967301 1 0 99999999999999999999999 0 0 0 0\n", 1, 2,
		 5000000000ull, MAX64, 0, 5, 0, 0, 8},
		{"I/O counts summed past 2^32", "   8 0 sda 3000000000 0 0 0 3000000000 0 0 0 0 0 0\n", 1,
		 6000000000ull, 0, 0, 0, 0, 0, 0, 8},
		{"a major number past 2^32 saturates", "4294967296 0 sda 1 0 0 0 0 0 0 0 0 0 0\n", 1, 1, 0, 0, 0,
		 0, 0, 0, 4294967295u},
		{"partition line of an old kernel (four statistics)", "   8 1 sda1 1 2 3 4\n", 0, 0, 0, 0, 0, 0, 0, 0, 0},
		{"cut after the name", "   8 0 sda\n", 0, 0, 0, 0, 0, 0, 0, 0, 0},
		{"no name", "   8 0\n", 0, 0, 0, 0, 0, 0, 0, 0, 0},
		{"a minor that is no number", "   8 x sda 1 0 0 0 0 0 0 0 0 0 0\n", 0, 0, 0, 0, 0, 0, 0, 0, 0},
		{"zeros", "   8 0 sda 0 0 0 0 0 0 0 0 0 0 0\n", 0, 0, 0, 0, 0, 0, 0, 0, 0},
		{"silence", "", 0, 0, 0, 0, 0, 0, 0, 0, 0},
	};
	for (const diskstats_case &c : cases) {
		SCOPED_TRACE(c.name);
		fixture_root r;
		disk_record d[2]{};
		ASSERT_EQ(parse_diskstats(c.text, d, 2, true), c.result);
		if (c.result < 1)
			continue;
		EXPECT_EQ(d[0].total_ios, c.total_ios);
		EXPECT_EQ(long_slot(d[0].sectors_read, d[0].sectors_read_hi), c.sectors_read);
		EXPECT_EQ(long_slot(d[0].sectors_written, d[0].sectors_written_hi), c.sectors_written);
		EXPECT_EQ(long_slot(d[0].sectors_discarded, d[0].sectors_discarded_hi), c.sectors_discarded);
		EXPECT_EQ(d[0].read_ms, c.read_ms);
		EXPECT_EQ(d[0].queue_ms, c.queue_ms);
		EXPECT_EQ(d[0].discard_ms, c.discard_ms);
		EXPECT_EQ(d[0].dev_major, c.major);
	}
}

TEST(ParseIo, OddLinesAndSumsPast2To32)
{
	fixture_root r;
	r.mkdir("/sys/block/sda/device");
	r.mkdir("/sys/block/sdb/device");
	r.mkdir("/sys/block/sdc/device");
	// sda and sdb each past 2^32 sectors read; sdc has only the columns
	// up to the sectors written (an older kernel's shortest disk line);
	// a fourth line is cut before them and adds nothing.
	const std::string text = "   8 0 sda 1 0 3000000000 0 2 0 10 0 0 0 0 4 0 7\n"
				 "   8 16 sdb 1 0 3000000000 0 2 0 20 0 0 0 0 0 0 0 0 0 0 99\n"
				 "   8 32 sdc 5 0 1 0 6 0 2\n"
				 "   8 48 sdc 5 0 1 0 6 0\n";
	io_record io{};
	parse_io(text, io);
	EXPECT_EQ(io.read_ios, 7u);
	EXPECT_EQ(io.write_ios, 10u);
	EXPECT_EQ(io.sectors_read, 6000000001ull);
	EXPECT_EQ(io.sectors_written, 32u);
	EXPECT_EQ(io.discard_ios, 4u);
	EXPECT_EQ(io.sectors_discarded, 7u);
	EXPECT_EQ(io.total_ios, 21u);
}

// ---- /proc/net/dev ----

TEST(ParseNetDev, OddLines)
{
	const std::string text = "Inter-|   Receive\n face |bytes\n"
				 "  eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n"
				 "    lo: 5 6\n"
				 "  big0: 99999999999999999999 4294967296 x 1\n"
				 "  nil0:\n";
	net_dev_record dev[4]{};
	ASSERT_EQ(parse_net_dev(text, dev, 4), 4);
	// A seventeenth column of a newer kernel is not read.
	EXPECT_EQ(dev[0].rx_bytes, 1u);
	EXPECT_EQ(dev[0].rx_packets, 2u);
	EXPECT_EQ(dev[0].rx_compressed, 7u);
	EXPECT_EQ(dev[0].rx_multicast, 8u);
	EXPECT_EQ(dev[0].tx_bytes, 9u);
	EXPECT_EQ(dev[0].tx_packets, 10u);
	EXPECT_EQ(dev[0].tx_compressed, 16u);
	// A short line fills its columns, the rest stay zero.
	EXPECT_EQ(dev[1].rx_bytes, 5u);
	EXPECT_EQ(dev[1].rx_packets, 6u);
	EXPECT_EQ(dev[1].tx_bytes, 0u);
	EXPECT_EQ(dev[1].tx_compressed, 0u);
	EXPECT_EQ(dev[2].rx_bytes, MAX64);
	EXPECT_EQ(dev[2].rx_packets, 4294967296ull);
	EXPECT_EQ(dev[2].rx_compressed, 0u);
	EXPECT_STREQ(dev[3].interface, "nil0");
	EXPECT_EQ(dev[3].rx_bytes, 0u);

	net_edev_record edev[4]{};
	ASSERT_EQ(parse_net_edev(text, edev, 4), 4);
	const uint64_t got[] = {edev[0].rx_errs, edev[0].rx_drop,  edev[0].rx_fifo,
				edev[0].rx_frame, edev[0].tx_errs, edev[0].tx_drop,
				edev[0].tx_fifo,  edev[0].tx_colls, edev[0].tx_carrier};
	const uint64_t want[] = {3, 4, 5, 6, 11, 12, 13, 14, 15};
	for (int i = 0; i < 9; ++i)
		EXPECT_EQ(got[i], want[i]) << i;
	EXPECT_EQ(edev[1].rx_errs, 0u);
	EXPECT_EQ(edev[2].rx_errs, 0u); // the line stops at its third column
}

} // namespace
