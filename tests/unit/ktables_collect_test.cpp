// The kernel-table, run-queue and serial-line collectors on fixture files.
#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <string>
#include <vector>

#include "collectors/kernel/ktables.h"
#include "tests/unit/memory_fields.h"

namespace {

using kmem_test::bytes;
using kmem_test::collector_case;
using kmem_test::field_values;
using kmem_test::repeat;

std::string fixture_file(const char *rel)
{
	return read_file(std::string(LORV_SOURCE_DIR) + "/tests/fixtures/kmem/" + rel);
}

class KernelTableCollector : public testing::TestWithParam<collector_case> {};

TEST_P(KernelTableCollector, FillsTheRecordFromItsSources)
{
	kmem_test::run_collector_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Ktables, KernelTableCollector,
    testing::Values(
	collector_case{"full",
		       A_KTABLES,
		       {{"/proc/sys/fs/dentry-state", fixture_file("proc/sys/fs/dentry-state")},
			{"/proc/sys/fs/file-nr", fixture_file("proc/sys/fs/file-nr")},
			{"/proc/sys/fs/inode-state", fixture_file("proc/sys/fs/inode-state")},
			{"/proc/sys/kernel/pty/nr", fixture_file("proc/sys/kernel/pty/nr")}},
		       {{"idle_dentries", 39211},
			{"files_in_use", 1184},
			{"inodes_in_use", 51042},
			{"pty_count", 3}}},
	collector_case{"missing", A_KTABLES, {}, {}},
	collector_case{"empty",
		       A_KTABLES,
		       {{"/proc/sys/fs/dentry-state", ""},
			{"/proc/sys/fs/file-nr", ""},
			{"/proc/sys/fs/inode-state", ""},
			{"/proc/sys/kernel/pty/nr", ""}},
		       {}},
	// One number where two are needed gives 0, not the first number.
	collector_case{"one_number_each",
		       A_KTABLES,
		       {{"/proc/sys/fs/dentry-state", "48521\n"},
			{"/proc/sys/fs/file-nr", "1184\n"},
			{"/proc/sys/fs/inode-state", "52344 x\n"},
			{"/proc/sys/kernel/pty/nr", "3 9\n"}},
		       {{"pty_count", 3}}},
	// The files are scanned as streams: a blank matches a newline too.
	collector_case{"numbers_on_several_lines",
		       A_KTABLES,
		       {{"/proc/sys/fs/dentry-state", "7\n\n8\n"},
			{"/proc/sys/fs/file-nr", "1184\n0\n"},
			{"/proc/sys/fs/inode-state", "  10\t 4"}},
		       {{"idle_dentries", 8}, {"files_in_use", 1184}, {"inodes_in_use", 6}}},
	collector_case{"garbage_and_nul",
		       A_KTABLES,
		       {{"/proc/sys/fs/dentry-state", "a 5\n"},
			{"/proc/sys/fs/file-nr", bytes("12\0 0\n")},
			{"/proc/sys/fs/inode-state", "-\n"},
			{"/proc/sys/kernel/pty/nr", "\xff"}},
		       {}},
	collector_case{"sixty_four_bits",
		       A_KTABLES,
		       {{"/proc/sys/fs/file-nr", "18446744073709551615 5 1\n"},
			{"/proc/sys/kernel/pty/nr", "4294967296\n"}},
		       {{"files_in_use", 18446744073709551610ull}, {"pty_count", 4294967296ull}}}),
    kmem_test::case_name);

// /proc/stat with a procs_blocked line.
std::string stat_with_blocked(const char *blocked)
{
	return std::string("cpu  1 2 3 4 5 6 7 8 9 10\nintr 5 0 1\nprocs_running 3\n") + blocked +
	       "softirq 1 0\n";
}

INSTANTIATE_TEST_SUITE_P(
    Queue, KernelTableCollector,
    testing::Values(
	collector_case{"full",
		       A_QUEUE,
		       {{"/proc/loadavg", "0.52 1.07 2.05 3/612 4711\n"},
			{"/proc/stat", stat_with_blocked("procs_blocked 2\n")}},
		       {{"load_avg_1", 52},
			{"load_avg_5", 107},
			{"load_avg_15", 205},
			{"runnable_tasks", 2},
			{"task_count", 612},
			{"blocked_tasks", 2}}},
	// An idle queue is not decremented below zero.
	collector_case{"zero_runnable",
		       A_QUEUE,
		       {{"/proc/loadavg", "0.00 0.00 0.00 0/97 1\n"},
			{"/proc/stat", stat_with_blocked("procs_blocked 0\n")}},
		       {{"task_count", 97}}},
	// The last number is not needed; 64-bit task counts are kept whole.
	collector_case{"without_last_pid_and_large_counts",
		       A_QUEUE,
		       {{"/proc/loadavg", "12.00 3.99 0.01 5000000001/5000000002"}},
		       {{"load_avg_1", 1200},
			{"load_avg_5", 399},
			{"load_avg_15", 1},
			{"runnable_tasks", 5000000000ull},
			{"task_count", 5000000002ull}}},
	collector_case{"no_stat",
		       A_QUEUE,
		       {{"/proc/loadavg", "1.50 0.25 0.00 2/10 99\n"}},
		       {{"load_avg_1", 150}, {"load_avg_5", 25}, {"runnable_tasks", 1}, {"task_count", 10}}},
	// Only a line that begins with the key and its blank counts, and the
	// first such line.
	collector_case{"blocked_key_exact_and_first",
		       A_QUEUE,
		       {{"/proc/loadavg", "0.00 0.00 0.00 1/10 99\n"},
			{"/proc/stat", stat_with_blocked(" procs_blocked 8\nprocs_blockedx 9\nprocs_blocked 4\n"
							 "procs_blocked 5\n")}},
		       {{"task_count", 10}, {"blocked_tasks", 4}}},
	// /proc/stat is read in pieces of 8191 characters: a key right after
	// 8191 characters of a long intr line starts a piece of its own.
	collector_case{"stat_split_at_8191",
		       A_QUEUE,
		       {{"/proc/loadavg", "0.00 0.00 0.00 1/10 99\n"},
			{"/proc/stat", "intr " + repeat('1', 8186) + "procs_blocked 6\n"}},
		       {{"task_count", 10}, {"blocked_tasks", 6}}},
	// Fewer than eight numbers leave the whole record zero, and /proc/stat
	// is not read.
	collector_case{"truncated_loadavg",
		       A_QUEUE,
		       {{"/proc/loadavg", "0.52 1.07 2.05 3/"},
			{"/proc/stat", stat_with_blocked("procs_blocked 2\n")}},
		       {}},
	collector_case{"garbage_loadavg",
		       A_QUEUE,
		       {{"/proc/loadavg", bytes("0.52 1.07\0 2.05 3/612 4711\n")},
			{"/proc/stat", stat_with_blocked("procs_blocked 2\n")}},
		       {}},
	collector_case{"empty_loadavg", A_QUEUE, {{"/proc/loadavg", ""}}, {}},
	collector_case{"missing", A_QUEUE, {{"/proc/stat", stat_with_blocked("procs_blocked 2\n")}}, {}}),
    kmem_test::case_name);

// Serial lines: the file, the count function's answer and the records.
struct serial_case {
	const char *label;
	const char *file; // nullptr: no such file
	std::string content;
	int32_t count;
	std::vector<field_values> records;
};

void PrintTo(const serial_case &c, std::ostream *os)
{
	*os << c.label;
}

std::string serial_name(const testing::TestParamInfo<serial_case> &info)
{
	return info.param.label;
}

const std::string SPLIT_LINE = [] {
	std::string head = "4: uart:16550A port:000002E8 irq:3 tx:1 rx:2 ";
	return head + repeat('.', 255 - head.size()) + "fe:7 tx:8\n";
}();

class SerialCollector : public testing::TestWithParam<serial_case> {};

TEST_P(SerialCollector, CountsAndRecordsTheLinesWithCounters)
{
	const serial_case &c = GetParam();
	fixture_root root;
	if (c.file)
		root.write(c.file, c.content);
	EXPECT_EQ(count_serial_lines(&activity(A_SERIAL)), c.count);

	for (int capacity : {1, 2, 64}) {
		SCOPED_TRACE(capacity);
		activity_desc &a = kmem_test::with_buffer(A_SERIAL, capacity);
		a.collect(&a);
		ASSERT_EQ(a.items, static_cast<int32_t>(c.records.size()));
		ASSERT_GE(a.items_allocated, a.items);
		const auto *r = static_cast<const serial_record *>(a.buffer);
		for (size_t i = 0; i < c.records.size(); ++i)
			kmem_test::expect_record(serial_layout, &r[i], c.records[i]);
	}
}

INSTANTIATE_TEST_SUITE_P(
	Serial, SerialCollector,
	testing::Values(
		serial_case{"fixture",
			    "/proc/tty/driver/serial",
			    fixture_file("proc/tty/driver/serial"),
			    2,
			    {{{"line_nr", 0}, {"tx_count", 17}, {"rx_count", 3}},
			     {{"line_nr", 2},
			      {"tx_count", 2048},
			      {"rx_count", 1024},
			      {"frame_errors", 1},
			      {"parity_errors", 2},
			      {"break_count", 3},
			      {"overrun_errors", 4}}}},
		// The second and third lines each give a record; the buffer grows
		// for them at the smaller capacities.
		serial_case{"several_lines",
			    "/proc/tty/driver/serial",
			    "serinfo:1.0 driver revision:\n"
			    "0: uart:16550A port:000003F8 irq:4 tx:17 rx:3 RTS|DTR\n"
			    "1: uart:unknown port:000002F8 irq:3\n"
			    "2: uart:16550A port:000003E8 irq:4 tx:5 rx:6 oe:1\n"
			    "3: uart:16550A port:000002E8 irq:3 tx:0 rx:0 brk:9\n",
			    3,
			    {{{"line_nr", 0}, {"tx_count", 17}, {"rx_count", 3}},
			     {{"line_nr", 2}, {"tx_count", 5}, {"rx_count", 6}, {"overrun_errors", 1}},
			     {{"line_nr", 3}, {"break_count", 9}}}},
		// Lines are read in pieces of 255 characters; a second piece with
		// tx: of its own is a record of its own.
		serial_case{"line_longer_than_the_buffer",
			    "/proc/tty/driver/serial",
			    SPLIT_LINE,
			    2,
			    {{{"line_nr", 4}, {"tx_count", 1}, {"rx_count", 2}},
			     {{"tx_count", 8}, {"frame_errors", 7}}}},
		serial_case{
			"garbage_numbers",
			"/proc/tty/driver/serial",
			"x: uart:16550A tx:abc rx:5 fe:-1 pe:99999999999\n",
			1,
			// 4-byte counters keep the low 32 bits: -1 is 2^32-1,
			// 99999999999 = 0x17_4876e7ff is 0x4876e7ff.
			{{{"rx_count", 5}, {"frame_errors", 4294967295u}, {"parity_errors", 1215752191u}}}},
		serial_case{"nul_hides_the_key",
			    "/proc/tty/driver/serial",
			    bytes("0: uart:16550A\0 tx:17 rx:3\n1: uart:16550A tx:4\n"),
			    1,
			    {{{"line_nr", 1}, {"tx_count", 4}}}},
		serial_case{"no_uart",
			    "/proc/tty/driver/serial",
			    "serinfo:1.0 driver revision:\n0: uart:unknown port:000003F8 irq:4\n",
			    0,
			    {}},
		serial_case{"empty", "/proc/tty/driver/serial", "", 0, {}},
		serial_case{"missing", nullptr, "", 0, {}}),
	serial_name);

TEST(SerialCount, IsBoundedAt65536)
{
	fixture_root root;
	std::string many;
	for (int i = 0; i < 65537; ++i)
		many += "tx:1\n";
	root.write("/proc/tty/driver/serial", many);
	EXPECT_EQ(count_serial_lines(&activity(A_SERIAL)), 65536);
}

// The buffer doubles until every line fits, and the records are in file
// order after the re-reads.
TEST(SerialCollector, GrowsUntilEveryLineFits)
{
	fixture_root root;
	std::string text = "serinfo:1.0 driver revision:\n";
	for (int i = 0; i < 9; ++i)
		text += std::to_string(i) + ": uart:16550A port:000003F8 irq:4 tx:" + std::to_string(100 + i) +
			" rx:" + std::to_string(i) + "\n";
	root.write("/proc/tty/driver/serial", text);
	activity_desc &a = kmem_test::with_buffer(A_SERIAL, 1);
	a.collect(&a);
	ASSERT_EQ(a.items, 9);
	EXPECT_EQ(a.items_allocated, 16);
	const auto *r = static_cast<const serial_record *>(a.buffer);
	for (int i = 0; i < 9; ++i)
		kmem_test::expect_record(serial_layout, &r[i],
					 {{"line_nr", static_cast<uint64_t>(i)},
					  {"tx_count", static_cast<uint64_t>(100 + i)},
					  {"rx_count", static_cast<uint64_t>(i)}});
}

} // namespace

namespace {

// lorv takes LC_NUMERIC from the environment; the load averages keep their
// decimal point under a locale whose decimal sign is a comma.
TEST(QueueCollector, LoadIsReadTheSameUnderACommaLocale)
{
	const char *old = std::setlocale(LC_NUMERIC, nullptr);
	std::string saved = old ? old : "C";
	if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
		GTEST_SKIP() << "no de_DE.UTF-8 locale";
	kmem_test::run_collector_case({"comma_locale",
				       A_QUEUE,
				       {{"/proc/loadavg", "0.52 1.07 2.05 3/612 4711\n"}},
				       {{"load_avg_1", 52},
					{"load_avg_5", 107},
					{"load_avg_15", 205},
					{"runnable_tasks", 2},
					{"task_count", 612}}});
	std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
