// Pseudo-files that change between the samples of one run: `lorv 1 3` on a
// fixture /proc whose files are rewritten after the first and after the
// second record reached the file; each record must hold its own moment's
// values, so a source read once and kept for the later samples fails.
// One case per source read once a sample, each changing one line of its
// file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/fixture.h"
#include "tests/support/golden.h"

namespace {

struct source_case {
	const char *fixture;    // kmem, or machine (the golden runs' machine)
	const char *source;     // the file under /proc
	const char *line_start; // the line that changes begins so
	const char *line;       // its text, with %llu for the value
	const char *activity;
	size_t item;
	const char *field;
	unsigned long long values[3]; // at samples 1, 2 and 3
	unsigned long long plus = 0;  // what the record adds from other lines
};

const source_case cases[] = {
	{"kmem", "stat", "ctxt ", "ctxt %llu", "A_PCSW", 0, "context_switches", {1990473, 1995000, 2003000}},
	{"kmem", "meminfo", "MemFree:", "MemFree:         %llu kB", "A_MEMORY", 0, "mem_free", {1203400, 1100000, 1300000}},
	{"kmem", "vmstat", "pswpin ", "pswpin %llu", "A_SWAP", 0, "pswpin", {12, 40, 77}},
	{"kmem", "tty/driver/serial", "0: ", "0: uart:16550A port:000003F8 irq:4 tx:%llu rx:3 RTS|DTR", "A_SERIAL", 0,
	 "tx_count", {17, 500, 9000}},
	// The I/O totals add sdb's 310 reads to sda's (sda1 is a partition).
	{"machine", "diskstats", "   8       0 sda ",
	 "   8       0 sda %llu 1203 377404 2270 1820 1411 61082 3047 0 3060 5846 12 0 96 7 0 0", "A_IO", 0,
	 "read_ios", {4526, 5000, 6000}, 310},
	// lo, eth0, wlan0: eth0 is item 1.
	{"machine", "net/dev", "  eth0:",
	 "  eth0:6183645217 %llu    3    1    0     2          0        57  1782404    1908    5    6    7     4       1          9",
	 "A_NET_DEV", 1, "rx_packets", {4812751, 4900000, 5000000}},
	{"machine", "pressure/cpu", "some ", "some avg10=0.00 avg60=0.03 avg300=1.10 total=%llu", "A_PSI_CPU", 0,
	 "some_stall_us", {950, 1950, 2950}},
	{"machine", "pressure/io", "some ", "some avg10=1.50 avg60=0.25 avg300=0.05 total=%llu", "A_PSI_IO", 0,
	 "some_stall_us", {3000, 4000, 9000}},
	{"machine", "pressure/memory", "some ", "some avg10=2.05 avg60=0.00 avg300=0.00 total=%llu", "A_PSI_MEM", 0,
	 "some_stall_us", {4242, 5000, 6000}},
	// InReceives is the third value of the Ip: line.
	{"machine", "net/snmp", "Ip: 101 ",
	 "Ip: 101 102 %llu 104 105 106 107 108 109 110 111 112 113 114 115 116 117 118 119", "A_NET_IP", 0,
	 "InReceives", {103, 1000, 2000}},
	{"machine", "net/snmp6", "Ip6InReceives ", "Ip6InReceives                   \t%llu", "A_NET_IP6", 0,
	 "Ip6InReceives", {1001, 1500, 2500}},
	{"machine", "net/sockstat", "sockets: ", "sockets: used %llu", "A_NET_SOCK", 0, "sockets_used", {295, 300, 310}},
	{"machine", "net/sockstat6", "TCP6: ", "TCP6: inuse %llu", "A_NET_SOCK6", 0, "tcp6_in_use", {4, 7, 9}},
	{"machine", "net/rpc/nfs", "rpc ", "rpc %llu 2 1532", "A_NET_NFS", 0, "rpc_calls", {1530, 1600, 1700}},
	{"machine", "net/rpc/nfsd", "rpc ", "rpc %llu 0 0 0 0", "A_NET_NFSD", 0, "rpc_calls", {3072, 3100, 3200}},
	// Hexadecimal, processor 0's line (item 0 is the total row).
	{"machine", "net/softnet_stat", "0000010a ",
	 "%08llx 00000001 00000002 00000000 00000000 00000000 00000000 00000000 00000000 00000003 00000004 00000005 "
	 "00000000",
	 "A_NET_SOFT", 1, "packets_processed", {0x10a, 0x12c, 0x1000}},
	// Rows sum, 0, 1 and NMI for all, then for each processor: interrupt 0
	// on processor 0 is item 5.
	{"machine", "interrupts", "  0:", "  0: %10llu         20         30         40   IO-APIC   2-edge      timer",
	 "A_IRQ", 5, "irq_count", {10, 4000, 5000}},
};

// The file's text with the line that begins with start replaced.
std::string with_line(const std::string &text, const char *start, const std::string &line)
{
	std::string out;
	size_t at = 0;
	while (at < text.size()) {
		size_t nl = text.find('\n', at);
		std::string l = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
		out += (l.rfind(start, 0) == 0 ? line : l) + "\n";
		at = nl == std::string::npos ? text.size() : nl + 1;
	}
	return out;
}

// Rewrites the file in place (the same inode: the namespace sees it
// through a bind mount of the file).
void rewrite(const std::string &path, const std::string &text)
{
	std::ofstream(path, std::ios::trunc) << text;
}

off_t size_of(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

TEST(SourcesBetweenSamples, EachRecordHoldsItsOwnMoment)
{
	LORV_REQUIRE_NAMESPACES();
	for (const source_case &c : cases) {
		SCOPED_TRACE(c.source);
		const bool machine = std::string(c.fixture) == "machine";
		std::unique_ptr<golden::machine> m;
		fixture_root root;
		if (machine) {
			m = std::make_unique<golden::machine>();
			ASSERT_EQ(m->why_not(), "");
		} else {
			root.copy_fixture(c.fixture);
		}
		const std::string proc_file = std::string("/proc/") + c.source;
		const std::string path = machine ? m->host_path(proc_file) : root.host_path(proc_file);
		const std::string original = read_file(path);
		ASSERT_TRUE(original.rfind(c.line_start, 0) == 0 ||
			    original.find(std::string("\n") + c.line_start) != std::string::npos)
			<< "no line begins with \"" << c.line_start << "\"";
		auto text_at = [&](int k) {
			char line[512];
			std::snprintf(line, sizeof line, c.line, c.values[k]);
			return with_line(original, c.line_start, line);
		};
		rewrite(path, text_at(0));

		temp_dir out;
		std::string file = out.file("kx");
		run_result r;
		std::thread run([&] {
			if (machine)
				r = m->run({"lorv", "-S", "XALL", "1", "3", file});
			else
				r = run_isolated({"lorv", "-S", "-A_NET_SOFT", "1", "3", file},
						 {.mounts = {{root.host_path("/proc"), "/proc"}}, .timeout_seconds = 30});
		});
		// After each record reached the file (its size grew and then
		// stayed for a moment), the next moment's text.
		off_t seen = 0;
		for (int k = 1; k < 3; ++k) {
			auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
			off_t now;
			while ((now = size_of(file)) <= seen && std::chrono::steady_clock::now() < give_up)
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
			seen = size_of(file);
			rewrite(path, text_at(k));
		}
		run.join();
		ASSERT_EQ(r.status, 0) << r.err;

		nlohmann::json dump = dump_json(file);
		ASSERT_TRUE(dump.value("complete", false));
		std::vector<unsigned long long> got, want;
		for (const auto &rec : dump["records"])
			if (rec["type"] == "sample")
				got.push_back(rec["data"][c.activity][c.item][c.field].get<unsigned long long>());
		for (unsigned long long v : c.values)
			want.push_back(v + c.plus);
		EXPECT_EQ(got, want);
	}
}

} // namespace
