#include "collectors/kernel/cpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "registry/buffers.h"
#include "tests/support/fields.h"
#include "tests/support/fixture.h"

namespace {

const cpu_record &item(const activity_desc &a, int i)
{
	return static_cast<const cpu_record *>(a.buffer)[i];
}

TEST(CpuRecord, BytesMatchTheFileLayout)
{
	cpu_record c{};
	c.user = 0x0102030405060708;
	c.nice = 2;
	c.system = 3;
	c.idle = 4;
	c.iowait = 5;
	c.steal = 8;
	c.irq = 6;
	c.softirq = 7;
	c.guest = 9;
	c.guest_nice = 10;
	// In memory steal lies between iowait and irq, so its 8 stands before the 6 and the 7.
	// Different values per field reveal a swap, and the eight different bytes of user reveal a
	// wrong byte order.
	const unsigned char expected[80] = {
		0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 2, 0, 0, 0, 0, 0, 0, 0,
		3,    0,    0,    0,    0,    0,    0,    0,    4, 0, 0, 0, 0, 0, 0, 0,
		5,    0,    0,    0,    0,    0,    0,    0,    8, 0, 0, 0, 0, 0, 0, 0,
		6,    0,    0,    0,    0,    0,    0,    0,    7, 0, 0, 0, 0, 0, 0, 0,
		9,    0,    0,    0,    0,    0,    0,    0,    10, 0, 0, 0, 0, 0, 0, 0,
	};
	EXPECT_EQ(std::memcmp(&c, expected, sizeof expected), 0);

	pcsw_record p{};
	p.context_switches = 0x1122334455667788;
	p.processes_created = 0xdeadbeef;
	const unsigned char expected_pcsw[16] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
						 0xef, 0xbe, 0xad, 0xde, 0,    0,    0,    0};
	EXPECT_EQ(std::memcmp(&p, expected_pcsw, sizeof expected_pcsw), 0);
}

void sys_cpus(const fixture_root &r, int n)
{
	for (int i = 0; i < n; ++i)
		r.mkdir("/sys/devices/system/cpu/cpu" + std::to_string(i));
	// Names that start with cpu but carry no number: with n = 4 the count must stay 4, not become
	// 6.
	r.mkdir("/sys/devices/system/cpu/cpufreq");
	r.mkdir("/sys/devices/system/cpu/cpuidle");
}

// Field k of the line is base + k, so with base 1000 the sixth field, irq, reads 1006 and the
// eighth, steal, reads 1008.
std::string cpu_line(const std::string &label, int base)
{
	std::string s = label;
	for (int i = 1; i <= 10; ++i)
		s += " " + std::to_string(base + i);
	return s + "\n";
}

struct stat_case {
	const char *name;
	std::vector<int> online;  // processor lines present
	int sys_cpus;
	// The highest number online plus two, whatever gaps lie below it: {0, 1, 3} gives 5 and {0, 1,
	// 2} gives 4.
	int expect_items;
};

TEST(CollectCpu, ItemsFollowTheProcessorLines)
{
	const stat_case cases[] = {
		{"all online", {0, 1, 2, 3}, 4, 5},
		{"cpu2 offline", {0, 1, 3}, 4, 5},
		{"cpu3 offline", {0, 1, 2}, 4, 4},
		{"cpu7 on a 5-item buffer grows", {0, 7}, 4, 9},
	};
	for (const stat_case &c : cases) {
		SCOPED_TRACE(c.name);
		fixture_root r;
		sys_cpus(r, c.sys_cpus);
		std::string stat = cpu_line("cpu ", 1000);
		for (int n : c.online)
			stat += cpu_line("cpu" + std::to_string(n), 100 * (n + 1));
		stat += "intr 1 2 3\nctxt 5\n";
		r.write("/proc/stat", stat);

		allocate_activity_buffers();
		activity_desc &a = activity(A_CPU);
		// Four sysfs processors plus the totals. The cpu7 case relies on this start, since it has
		// to grow from 5 items to 9.
		ASSERT_EQ(a.items_allocated, 5);
		collect_cpu(&a);
		EXPECT_EQ(a.items, c.expect_items);
		EXPECT_EQ(field_int(cpu_layout, &item(a, 0), "user"), 1001u);
		EXPECT_EQ(field_int(cpu_layout, &item(a, 0), "steal"), 1008u);
		EXPECT_EQ(field_int(cpu_layout, &item(a, 0), "irq"), 1006u);
		for (int i = 1; i < a.items; ++i) {
			bool present = false;
			for (int n : c.online)
				present |= n + 1 == i;
			// Processor n was written with base 100 * (n + 1) and lands in item n + 1, so cpu3
			// shows 401 and 410 in item 4. An offline processor keeps its item, with zeros.
			uint64_t expect_user = present ? 100u * i + 1 : 0;
			uint64_t expect_guest_nice = present ? 100u * i + 10 : 0;
			EXPECT_EQ(field_int(cpu_layout, &item(a, i), "user"), expect_user) << i;
			EXPECT_EQ(field_int(cpu_layout, &item(a, i), "guest_nice"), expect_guest_nice) << i;
		}
		free_activity_buffers();
	}
}

TEST(CollectCpu, ShortTotalsLineAndCapacityOne)
{
	fixture_root r;
	r.write("/proc/stat", "cpu  1 2 3 4 5 6 7 8\ncpu0 9 9 9 9 9 9 9 9 9 9\n");
	cpu_record buf[4];
	// Filled with ones, so that a zero guest proves the reader cleared the fields which a line of
	// eight numbers lacks.
	std::memset(buf, 0xff, sizeof buf);
	EXPECT_EQ(read_cpu_stat(buf, 4), 2);
	EXPECT_EQ(field_int(cpu_layout, &buf[0], "steal"), 8u);
	EXPECT_EQ(field_int(cpu_layout, &buf[0], "guest"), 0u);
	EXPECT_EQ(field_int(cpu_layout, &buf[0], "guest_nice"), 0u);

	cpu_record one[1];
	EXPECT_EQ(read_cpu_stat(one, 1), 1);
	EXPECT_EQ(field_int(cpu_layout, &one[0], "user"), 1u);
}

TEST(CollectCpu, MalformedAndHugeLinesLeaveZeros)
{
	fixture_root r;
	std::string stat = "cpu  x y z\ncpufoo 1 2\ncpu-3 1 1\ncpu0 " + std::string(20000, '7') +
			   "\ncpu1 5\ncpu8192 1\ncpu2147483647 1\ncpu99999999999 1\n";
	r.write("/proc/stat", stat);
	cpu_record buf[4];
	// cpu1 is the highest usable number, hence 3. Names without a valid number and numbers from
	// 8192 up are skipped, while the 20000 digits of cpu0 saturate.
	EXPECT_EQ(read_cpu_stat(buf, 4), 3);
	EXPECT_EQ(field_int(cpu_layout, &buf[0], "user"), 0u);
	EXPECT_EQ(field_int(cpu_layout, &buf[1], "user"), UINT64_MAX);
	EXPECT_EQ(field_int(cpu_layout, &buf[2], "user"), 5u);
	EXPECT_EQ(field_int(cpu_layout, &buf[2], "nice"), 0u);
}

TEST(CollectPcsw, ContextSwitchesAndProcessesIn64Bits)
{
	struct pcsw_case {
		const char *stat;
		uint64_t ctxt;
		uint64_t processes;
	} cases[] = {
		{"ctxt 123456789012\nprocesses 4242\n", 123456789012u, 4242},
		// A long slot holds the full value; above 2^64-1 it saturates.
		{"processes 99999999999\n", 0, 99999999999u},
		{"processes 18446744073709551616\n", 0, 18446744073709551615u},
		{"ctxtx 5\nprocesses\n", 0, 0},
		{"", 0, 0},
	};
	for (const pcsw_case &c : cases) {
		SCOPED_TRACE(c.stat);
		fixture_root r;
		r.write("/proc/stat", c.stat);
		pcsw_record rec{};
		activity_desc a{};
		a.buffer = &rec;
		collect_pcsw(&a);
		EXPECT_EQ(field_int(pcsw_layout, &rec, "context_switches"), c.ctxt);
		EXPECT_EQ(field_int(pcsw_layout, &rec, "processes_created"), c.processes);
	}
	fixture_root none;
	pcsw_record rec{};
	activity_desc a{};
	a.buffer = &rec;
	collect_pcsw(&a);
	EXPECT_EQ(rec.context_switches, 0u);
}

TEST(CountCpus, SysfsThenProcStatFallback)
{
	{
		fixture_root r;
		sys_cpus(r, 4);
		EXPECT_EQ(count_sys_cpus(), 4);
		EXPECT_EQ(count_cpus(&activity(A_CPU)), 5);
	}
	{
		fixture_root r;
		r.write("/proc/stat", "cpu  1\ncpu0 1\ncpu5 " + std::string(100, '1') + "\ncpu2 1\n");
		// Without sysfs the highest number decides, not the number of lines: cpu5 gives 5 + 2 = 7,
		// and the later cpu2 does not lower it.
		EXPECT_EQ(count_cpus(&activity(A_CPU)), 7);
	}
	{
		fixture_root r;
		EXPECT_EXIT(count_cpus(&activity(A_CPU)), testing::ExitedWithCode(1),
			    "^Cannot open /proc/stat: ");
	}
}

TEST(CountCpus, LimitOf8192Processors)
{
	{
		fixture_root r;
		r.write("/proc/stat", "cpu8191 1\n");
		EXPECT_EQ(count_cpus(&activity(A_CPU)), 8193);
	}
	{
		fixture_root r;
		r.write("/proc/stat", "cpu8192 1\n");
		// Counting ends the run on a number that read_cpu_stat merely skips.
		EXPECT_EXIT(count_cpus(&activity(A_CPU)), testing::ExitedWithCode(1),
			    "^Cannot handle so many processors!\n");
	}
}

TEST(CollectCpu, MissingStatExitsWithTwo)
{
	fixture_root r;
	cpu_record buf[2];
	// Status 2 while collecting, against 1 from count_cpus for the same missing file.
	EXPECT_EXIT(read_cpu_stat(buf, 2), testing::ExitedWithCode(2), "^Cannot open /proc/stat: ");
}

} // namespace
