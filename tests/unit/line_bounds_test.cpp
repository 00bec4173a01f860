// Every line buffer of the collectors at its boundary.  Each line-size
// constant gets a pair of cases: a line that just fits the buffer, its
// last number ending at the final character, and the same line one
// character longer (one more blank in front of the number).  A buffer one
// byte too short loses the last digit of the first; one byte too long
// keeps the last digit of the second.
//
// Line buffers are read as fgets(buf, size) reads: size-1 characters a
// piece.  Files that are read whole at their start (one-line sysfs and
// procfs files) take size characters.  The continuation piece of the
// longer line (its last digit and the newline) matches nothing the
// collector looks for, so the number it keeps is the number without its
// last digit.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "collectors/common/paths.h"
#include "collectors/kernel/cpu.h"
#include "collectors/kernel/irq.h"
#include "collectors/kernel/ktables.h"
#include "collectors/kernel/softnet.h"
#include "collectors/net/net_dev.h"
#include "collectors/storage_power/disk.h"
#include "collectors/storage_power/fs.h"
#include "driver/run.h"
#include "registry/buffers.h"
#include "tests/support/fields.h"
#include "tests/support/fixture.h"

namespace {

struct bound_case {
	const char *constant;    // the buffer under test and where it lives
	size_t piece;            // characters one read takes
	const char *path;        // the pseudo-file that holds the line
	std::string head;        // text in front of the line
	std::string prefix;      // the line up to the padding
	std::string number;      // the last number, which ends the line
	bool newline = true;     // a newline after the line (not for whole reads)
	char pad = ' ';          // what fills the line up to its length
	uint32_t id = 0;         // the activity selected (0: none)
	std::function<void(const fixture_root &)> extra = {};
	// What the collector made of it, after the activity was sized and
	// (unless the observation calls a count function) collected.
	std::function<std::string(activity_desc &)> observe = {};
	std::string fits, longer;
	bool sys_cpus = true;    // /sys lists one processor (else /proc/stat is counted)
};

std::string field(activity_desc &a, int item, const char *name)
{
	a.collect(&a);
	return std::to_string(field_int(*a.layout, item_at(a, item), name));
}

std::string sub_field(activity_desc &a, int item, int sub, const char *name)
{
	a.collect(&a);
	return std::to_string(field_int(*a.layout, item_at(a, item, sub), name));
}

std::string text(activity_desc &a, int item, const char *name)
{
	a.collect(&a);
	return field_text(*a.layout, item_at(a, item), name);
}

const std::string DEV_HEAD =
	"Inter-|   Receive                                                |  Transmit\n"
	" face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
	"drop fifo colls carrier compressed\n";

void one_cpu(const fixture_root &r)
{
	r.mkdir("/sys/devices/system/cpu/cpu0");
}

const std::vector<bound_case> &cases()
{
	static const std::vector<bound_case> c = {
		{"DEV_LINE 256 (net_dev.cpp)", 255, PROC_NET_DEV, DEV_HEAD,
		 "  eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", "123456789", true, ' ', A_NET_DEV, {},
		 [](activity_desc &a) { return field(a, 0, "tx_compressed"); }, "123456789", "12345678"},
		// The count function counts pieces that hold a colon: one more
		// colon at the final character is a second piece only when the
		// line does not fit.
		{"DEV_COUNT_LINE 128 (net_dev.cpp)", 127, PROC_NET_DEV, DEV_HEAD, "  eth0: 1 2 3", ":", true, ' ',
		 A_NET_DEV, {}, [](activity_desc &) { return std::to_string(count_net_interfaces(nullptr)); }, "1",
		 "2"},
		{"LINK_FILE 4096 (net_dev.cpp, speed)", 4096, "/sys/class/net/eth0/speed", "", "", "1000", false,
		 ' ', A_NET_DEV,
		 [](const fixture_root &r) {
			 r.write(PROC_NET_DEV, DEV_HEAD + "  eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n");
			 r.write("/sys/class/net/eth0/duplex", "full\n");
		 },
		 [](activity_desc &a) { return field(a, 0, "speed"); }, "1000", "100"},
		{"SNMP_LINE 1024 (snmp.cpp)", 1023, PROC_NET_SNMP,
		 "Udp: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors\n", "Udp: 1 2 3", "123456789", true,
		 ' ', A_NET_UDP, {}, [](activity_desc &a) { return field(a, 0, "OutDatagrams"); }, "123456789",
		 "12345678"},
		{"SNMP6_LINE 128 (snmp6.cpp)", 127, PROC_NET_SNMP6, "Udp6NoPorts 5\n", "Udp6InDatagrams",
		 "123456789", true, ' ', A_NET_UDP6, {},
		 [](activity_desc &a) { return field(a, 0, "Udp6InDatagrams"); }, "123456789", "12345678"},
		{"FC_LINE 256 (fc_host.cpp)", 255, "/sys/class/fc_host/host0/statistics/rx_frames", "", "",
		 "0x1234abcd", true, ' ', A_NET_FC, {}, [](activity_desc &a) { return field(a, 0, "rx_frames"); },
		 std::to_string(0x1234abcd), std::to_string(0x1234abc)},
		{"RPC_LINE 256 (nfs.cpp)", 255, PROC_NET_RPC_NFS, "net 0 0 0 0\n", "rpc 100", "123456789", true, ' ',
		 A_NET_NFS, {}, [](activity_desc &a) { return field(a, 0, "rpc_retrans"); }, "123456789",
		 "12345678"},
		{"SOCKSTAT_LINE 96 (sockets.cpp)", 95, PROC_NET_SOCKSTAT, "sockets: used 7\n", "UDP: inuse",
		 "123456789", true, ' ', A_NET_SOCK, {}, [](activity_desc &a) { return field(a, 0, "udp_in_use"); },
		 "123456789", "12345678"},
		// The processor number of a /proc/stat line, with leading zeros.
		{"STAT_LINE 8192 (softnet.cpp)", 8191, PROC_STAT, "cpu  1 2 3 4\n", "cpu", "12", true, '0', 0, {},
		 [](activity_desc &) {
			 uint8_t map[NR_CPUS / 8] = {};
			 return std::to_string(read_online_cpus(map, NR_CPUS));
		 },
		 "14", "3"},
		// Thirteen columns name their processor (the last one); a line of
		// twelve takes the next listed processor, and so does the
		// continuation piece, whose one column is the first.
		{"SOFTNET_LINE 1024 (softnet.cpp)", 1023, PROC_NET_SOFTNET, "",
		 "00000010 00000002 00000003 00000000 00000000 00000000 00000000 00000000 00000000 00000004 "
		 "00000005 00000006",
		 "1", true, ' ', A_NET_SOFT,
		 [](const fixture_root &r) {
			 r.mkdir("/sys/devices/system/cpu/cpu1");
			 r.write(PROC_STAT, "cpu  1 2 3 4\ncpu0 1 2 3 4\ncpu1 1 2 3 4\n");
		 },
		 [](activity_desc &a) { return field(a, 2, "packets_processed"); }, "16", "1"},
		{"line_size(1) 139 (irq.cpp)", 138, PROC_INTERRUPTS, "           CPU0\n", "  0:", "123456789", true,
		 ' ', A_IRQ, one_cpu, [](activity_desc &a) { return sub_field(a, 1, 1, "irq_count"); }, "123456789",
		 "12345678"},
		{"MEM_LINE 128 (memory.cpp)", 127, PROC_MEMINFO, "MemFree: 5 kB\n", "MemTotal:", "123456789", true,
		 ' ', A_MEMORY, {}, [](activity_desc &a) { return field(a, 0, "mem_total"); }, "123456789",
		 "12345678"},
		{"STAT_LINE 8192 (ktables.cpp)", 8191, PROC_STAT, "cpu  1 2 3 4\n", "procs_blocked ", "123456789",
		 true, ' ', A_QUEUE,
		 [](const fixture_root &r) { r.write(PROC_LOADAVG, "0.52 1.07 2.05 3/612 4711\n"); },
		 [](activity_desc &a) { return field(a, 0, "blocked_tasks"); }, "123456789", "12345678"},
		{"SERIAL_LINE 256 (ktables.cpp)", 255, PROC_SERIAL, "serinfo:1.0 driver revision:\n",
		 "0: uart:16550A port:000003F8 irq:4 rx:5 tx:", "123456789", true, ' ', A_SERIAL, {},
		 [](activity_desc &a) { return field(a, 0, "tx_count"); }, "123456789", "12345678"},
		// Allocated minus free: free is the last number.
		{"SMALL_FILE 4096 (ktables.cpp, file-nr)", 4096, PROC_FILE_NR, "", "1000", "250", false, ' ',
		 A_KTABLES, {}, [](activity_desc &a) { return field(a, 0, "files_in_use"); }, "750", "975"},
		{"STAT_LINE 8192 (cpu.cpp)", 8191, PROC_STAT, "cpu  1 2 3 4 5 6 7 8 9 10\n",
		 "cpu0 1 2 3 4 5 6 7 8 9", "123456789", true, ' ', A_CPU, one_cpu,
		 [](activity_desc &a) { return field(a, 1, "guest_nice"); }, "123456789", "12345678"},
		// Without processors in /sys, their number comes from the cpu
		// lines of /proc/stat, read 15 characters at a time.
		{"STAT_PREFIX 16 (cpu.cpp, count_cpus)", 15, PROC_STAT, "cpu  1 2 3 4\n", "cpu", "12", true, '0', 0, {},
		 [](activity_desc &) { return std::to_string(count_cpus(nullptr)); }, "14", "3", false},
		// The hundredths end the line.
		{"UPTIME_LINE 128 (run.cpp)", 127, PROC_UPTIME, "", "", "1000.50", true, ' ', 0, {},
		 [](activity_desc &) { return std::to_string(read_uptime_cs()); }, "100050", "100005"},
		{"PRESSURE_LINE 8192 (pressure.cpp)", 8191, PROC_PRESSURE_CPU, "",
		 "some avg10=1.00 avg60=2.00 avg300=3.00 total=", "123456789", true, ' ', A_PSI_CPU, {},
		 [](activity_desc &a) { return field(a, 0, "some_stall_us"); }, "123456789", "12345678"},
		{"CPUINFO_LINE 1024 (cpufreq.cpp)", 1023, PROC_CPUINFO, "processor\t: 0\n", "cpu MHz\t:", "2400",
		 true, ' ', A_PWR_CPU, one_cpu, [](activity_desc &a) { return field(a, 1, "cpu_clock"); }, "240000",
		 "24000"},
		{"TIME_IN_STATE_LINE 128 (cpufreq.cpp)", 127, "/sys/devices/system/cpu/cpu0/cpufreq/stats/time_in_state",
		 "", "2400000", "123456789", true, ' ', A_PWR_FREQ, one_cpu,
		 [](activity_desc &a) { return sub_field(a, 1, 0, "state_time"); }, "123456789", "12345678"},
		{"USB_NUMBER 64 (usb.cpp, bMaxPower)", 64, "/sys/bus/usb/devices/1-1/bMaxPower", "", "", "500",
		 false, ' ', A_PWR_USB, {}, [](activity_desc &a) { return field(a, 0, "bMaxPower"); }, "500", "50"},
		// The strings drop the last character read (the newline of a
		// short one): 21 characters of text fit the 23-byte read.
		{"USB_MANUFACTURER_READ 23 (usb.cpp)", 22, "/sys/bus/usb/devices/1-1/manufacturer", "", "", "X", true,
		 'M', A_PWR_USB, {}, [](activity_desc &a) { return text(a, 0, "manufacturer"); },
		 std::string(21, 'M'), std::string(21, 'M')},
		{"USB_PRODUCT_READ 47 (usb.cpp)", 46, "/sys/bus/usb/devices/1-1/product", "", "", "X", true, 'P',
		 A_PWR_USB, {}, [](activity_desc &a) { return text(a, 0, "product"); }, std::string(45, 'P'),
		 std::string(45, 'P')},
		{"DISKSTATS_LINE 1024 (disk.cpp)", 1023, PROC_DISKSTATS, "",
		 "   8       0 sda 1 2 3 4 5 6 7 8 9 10 11 12 13 14", "123456789", true, ' ', A_DISK,
		 [](const fixture_root &r) { r.mkdir("/sys/block/sda"); },
		 [](activity_desc &a) { return field(a, 0, "discard_ms"); }, "123456789", "12345678"},
		// Counted when column 4 or column 8 is nonzero: only column 8 is.
		{"DISKSTATS_COUNT_LINE 256 (disk.cpp)", 255, PROC_DISKSTATS, "", "   8       0 sda 0 0 0 0", "5", true,
		 ' ', 0, [](const fixture_root &r) { r.mkdir("/sys/block/sda"); },
		 [](activity_desc &) { return std::to_string(count_disks(&activity(A_DISK))); }, "1", "0"},
		// The type ends the line: "autofs" is left out, "autof" is not.
		{"MTAB_LINE 512 (fs.cpp)", 511, ETC_MTAB, "", "/dev/lorv0 / ", "autofs", true, ' ', 0, {},
		 [](activity_desc &) { return std::to_string(count_filesystems(nullptr)); }, "0", "1"},
	};
	return c;
}

// The line of len characters: prefix, padding, number.
std::string line_of(const bound_case &c, size_t len)
{
	return c.prefix + std::string(len - c.prefix.size() - c.number.size(), c.pad) + c.number;
}

class LineBound : public ::testing::TestWithParam<size_t> {};

TEST_P(LineBound, FitsAndOneLonger)
{
	const bound_case &c = cases()[GetParam()];
	SCOPED_TRACE(c.constant);
	for (bool longer : {false, true}) {
		SCOPED_TRACE(longer ? "one character longer" : "just fits");
		fixture_root r;
		// A_CPU is always counted: one processor.
		if (c.sys_cpus)
			one_cpu(r);
		if (c.extra)
			c.extra(r);
		r.write(c.path, c.head + line_of(c, c.piece + (longer ? 1 : 0)) + (c.newline ? "\n" : ""));
		for (activity_desc &a : activity_table)
			a.options &= ~ACT_SELECTED;
		activity_desc *a = nullptr;
		if (c.id) {
			a = &activity(c.id);
			a->options |= ACT_SELECTED;
			a->collect_flags = 0;
			allocate_activity_buffers();
			ASSERT_TRUE(a->options & ACT_SELECTED) << "nothing to collect";
			clear_buffer(*a);
		}
		// The cases of count functions select no activity.
		activity_desc none{};
		EXPECT_EQ(c.observe(a ? *a : none), longer ? c.longer : c.fits);
	}
}

INSTANTIATE_TEST_SUITE_P(Collectors, LineBound, ::testing::Range<size_t>(0, cases().size()),
			 [](const ::testing::TestParamInfo<size_t> &i) {
				 std::string n = cases()[i.param].constant;
				 std::string out;
				 for (char ch : n)
					 if (std::isalnum(static_cast<unsigned char>(ch)))
						 out += ch;
				 return out;
			 });

} // namespace
