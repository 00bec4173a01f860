// Every definition of the reporter on files written by the project's
// writer, read by the real pym: the expected values are computed by hand
// in the comments.
#include "tests/pym/pym_support.h"

using namespace pymt;

namespace {

constexpr int64_t T0 = 1766484000; // 2025-12-23T10:00:00Z

// Samples 10 seconds apart by uptime; the time stamps jump (by 7 and 13
// seconds) to show that they do not make the length.
struct cpu_case {
	const char *name;
	// Deltas of user, nice, system, idle, iowait, steal, irq, softirq,
	// guest, guest_nice from the first sample (all 1000) to the second.
	uint64_t d[10];
	std::initializer_list<expect_value> want;
};

const char *cpu_fields[] = {"user",  "nice", "system",  "idle",  "iowait",
			    "steal", "irq",  "softirq", "guest", "guest_nice"};

TEST(PymDefinitions, CpuPercentages)
{
	// T = 50 + 10 + 10 + 160 + 10 + 0 + 5 + 5 = 250.
	// user = 100 (50 - 20) / 250 = 12, nice = 100 (10 - 2) / 250 = 3.2,
	// system 4, idle 64, iowait 4, steal 0, irq 2, softirq 2, guest 8,
	// guest_nice 0.8.
	cpu_case c{"busy",
		   {50, 10, 10, 160, 10, 0, 5, 5, 20, 2},
		   {{"user", 12},
		    {"nice", 3.2},
		    {"system", 4},
		    {"idle", 64},
		    {"iowait", 4},
		    {"steal", 0},
		    {"irq", 2},
		    {"softirq", 2},
		    {"guest", 8},
		    {"guest_nice", 0.8}}};
	temp_dir d;
	std::string f = d.file("cpu.kx");
	{
		kx_file k(f, {{A_CPU, 3}});
		for (int i = 0; i < 2; ++i)
			for (const char *n : cpu_fields)
				k.set(A_CPU, i, n, 1000);
		// Processor 1 (item 2) is offline: all zero in both records.
		k.sample(1000, T0);
		for (int i = 0; i < 2; ++i)
			for (size_t n = 0; n < 10; ++n)
				k.set(A_CPU, i, cpu_fields[n], 1000 + c.d[n]);
		k.sample(2000, T0 + 7);
	}
	pym_run r = run_pym({"--json", "-a", "cpu", "--cpus", "all", f});
	ASSERT_EQ(r.status, 0) << r.err;
	auto rows = of(r, "interval", "cpu");
	ASSERT_EQ(rows.size(), 3u) << r.out;
	EXPECT_EQ(rows[0]["item"], nlohmann::json({{"cpu", "all"}}));
	EXPECT_EQ(rows[0]["seconds"], 10.0);
	EXPECT_EQ(rows[0]["start"], "2025-12-23T10:00:00Z");
	EXPECT_EQ(rows[0]["end"], "2025-12-23T10:00:07Z");
	expect_values(rows[0]["values"], c.want, "all");
	EXPECT_EQ(rows[1]["item"], nlohmann::json({{"cpu", 0}}));
	expect_values(rows[1]["values"], c.want, "cpu 0");
	// The offline processor: every value null.
	EXPECT_EQ(rows[2]["item"], nlohmann::json({{"cpu", 1}}));
	EXPECT_EQ(rows[2].value("offline", false), true);
	for (const char *n : cpu_fields)
		EXPECT_TRUE(rows[2]["values"][n].is_null()) << n;
	expect_no_negative_or_nan(r);

	pym_run t = run_pym({"-a", "cpu", "--cpus", "1", f});
	ASSERT_EQ(t.status, 0) << t.err;
	EXPECT_NE(t.out.find("offline"), std::string::npos) << t.out;
	EXPECT_EQ(t.out.find("\n10:00:07  0 "), std::string::npos) << "--cpus 1 shows processor 0:\n"
								   << t.out;
}

// One counter of each class over 10 s: context_switches of A_PCSW is
// 64-bit, processes_created a long slot, rpc_calls of A_NET_NFS a 4-byte
// counter.
struct counter_case {
	const char *name;
	uint32_t id;
	const char *section, *field;
	uint64_t v1, v2;
	double rate; // per second over 10 s; NaN: none
};

TEST(PymDefinitions, CounterWrapSaturationAndReset)
{
	const counter_case cases[] = {
		{"64-bit plain", A_PCSW, "pcsw", "context_switches", 1000, 2000, 100},
		// A 64-bit counter that went down was reset: no value.
		{"64-bit reset", A_PCSW, "pcsw", "context_switches", 5000, 10, NONE},
		{"long slot plain", A_PCSW, "pcsw", "processes_created", 10, 60, 5},
		// A long slot holds 64 bits: 4294968296 - 4294967000 = 1296.
		{"long slot past 2^32", A_PCSW, "pcsw", "processes_created", 4294967000u, 4294968296u, 129.6},
		{"long slot above 2^32", A_PCSW, "pcsw", "processes_created", 3ull << 32, (3ull << 32) + 50,
		 5},
		// One that went down was reset, as a 64-bit counter.
		{"long slot reset", A_PCSW, "pcsw", "processes_created", 4294967000u, 200, NONE},
		// Exactly 4294967295 (no upper half) may be an older file's
		// saturated slot: no value.
		{"long slot saturated first", A_PCSW, "pcsw", "processes_created", 4294967295u, 4294967400u,
		 NONE},
		{"long slot saturated second", A_PCSW, "pcsw", "processes_created", 10, 4294967295u, NONE},
		{"4-byte plain", A_NET_NFS, "net_nfs", "rpc_calls", 10, 60, 5},
		// A 4-byte counter that went down wrapped once:
		// 200 + 2^32 - 4294967000 = 496.
		{"4-byte wrap", A_NET_NFS, "net_nfs", "rpc_calls", 4294967000u, 200, 49.6},
		{"4-byte saturated first", A_NET_NFS, "net_nfs", "rpc_calls", 4294967295u, 200, NONE},
		{"4-byte saturated second", A_NET_NFS, "net_nfs", "rpc_calls", 10, 4294967295u, NONE},
	};
	for (const counter_case &c : cases) {
		SCOPED_TRACE(c.name);
		temp_dir d;
		std::string f = d.file("c.kx");
		{
			kx_file k(f, {{A_CPU, 1}, {c.id}});
			k.set(c.id, 0, c.field, c.v1);
			k.sample(100, T0);
			k.set(c.id, 0, c.field, c.v2);
			k.sample(1100, T0 + 10);
		}
		pym_run r = run_pym({"--json", "-a", c.section, f});
		ASSERT_EQ(r.status, 0) << r.err;
		auto rows = of(r, "interval", c.section);
		ASSERT_EQ(rows.size(), 1u) << r.out;
		EXPECT_EQ(rows[0]["item"], nlohmann::json({{"index", 0}}));
		expect_values(rows[0]["values"], {{c.field, c.rate}}, c.name);
		expect_no_negative_or_nan(r);
	}
}

TEST(PymDefinitions, MemoryQueuePressureAndIo)
{
	temp_dir d;
	std::string f = d.file("m.kx");
	{
		kx_file k(f, {{A_CPU, 1}, {A_MEMORY}, {A_QUEUE}, {A_PSI_IO}, {A_IO}});
		k.set(A_MEMORY, 0, "mem_total", 1000).set(A_MEMORY, 0, "mem_available", 250);
		k.set(A_MEMORY, 0, "swap_total", 0).set(A_MEMORY, 0, "committed_as", 500);
		k.set(A_QUEUE, 0, "load_avg_1", 205).set(A_QUEUE, 0, "runnable_tasks", 3);
		k.set(A_PSI_IO, 0, "some_stall_us", 1000000).set(A_PSI_IO, 0, "full_stall_us", 1000000);
		k.sample(100, T0);
		k.set(A_PSI_IO, 0, "some_stall_us", 1500000).set(A_PSI_IO, 0, "full_stall_us", 1250000);
		k.set(A_PSI_IO, 0, "some_avg10", 123);
		k.set(A_IO, 0, "total_ios", 100).set(A_IO, 0, "read_ios", 60).set(A_IO, 0, "write_ios", 30);
		k.set(A_IO, 0, "discard_ios", 10).set(A_IO, 0, "sectors_read", 2048);
		k.set(A_IO, 0, "sectors_written", 1024).set(A_IO, 0, "sectors_discarded", 20);
		k.sample(1100, T0 + 10);
		// Without MemAvailable: used = 1000 - 100 - 50 - 150 = 700; swap
		// of 400 with 100 free: 300 used, 75 %; commit 500 / 1400.
		k.set(A_MEMORY, 0, "mem_available", 0).set(A_MEMORY, 0, "mem_free", 100);
		k.set(A_MEMORY, 0, "buffers", 50).set(A_MEMORY, 0, "cached", 150);
		k.set(A_MEMORY, 0, "swap_total", 400).set(A_MEMORY, 0, "swap_free", 100);
		k.sample(2100, T0 + 20);
	}
	pym_run r = run_pym({"--json", "-a", "mem,load,psi_io,io", f});
	ASSERT_EQ(r.status, 0) << r.err;
	auto mem = of(r, "interval", "memory");
	ASSERT_EQ(mem.size(), 2u) << r.out;
	// used 750 = 1000 - 250, 75 %; no swap: swap_used_pct null; commit 50 %.
	expect_values(mem[0]["values"],
		      {{"mem_total", 1000},
		       {"used", 750},
		       {"used_pct", 75},
		       {"swap_used", 0},
		       {"swap_used_pct", NONE},
		       {"commit_pct", 50}},
		      "memory 1");
	expect_values(mem[1]["values"],
		      {{"used", 700},
		       {"used_pct", 70},
		       {"swap_used", 300},
		       {"swap_used_pct", 75},
		       {"commit_pct", 100.0 * 500 / 1400}},
		      "memory 2");
	auto q = of(r, "interval", "queue");
	ASSERT_EQ(q.size(), 2u);
	expect_values(q[0]["values"], {{"load_1", 2.05}, {"runnable_tasks", 3}}, "queue");
	auto p = of(r, "interval", "psi_io");
	ASSERT_EQ(p.size(), 2u);
	// some: 500000 us in 10 s = 5 %; full: 250000 us = 2.5 %; avg10 1.23.
	expect_values(p[0]["values"], {{"some_pct", 5}, {"full_pct", 2.5}, {"some_avg10", 1.23}}, "psi_io");
	auto io = of(r, "interval", "io");
	ASSERT_EQ(io.size(), 2u);
	// 100 ios in 10 s; 2048 sectors = 1024 kB in 10 s.
	expect_values(io[0]["values"],
		      {{"tps", 10},
		       {"read_tps", 6},
		       {"write_tps", 3},
		       {"discard_tps", 1},
		       {"read_kBps", 102.4},
		       {"write_kBps", 51.2},
		       {"discard_kBps", 1}},
		      "io");
	// The averages: gauges as the mean of the interval values, rates from
	// the summed deltas (100 ios over 20 s).
	auto avg = of(r, "average", "memory");
	ASSERT_EQ(avg.size(), 1u);
	expect_values(avg[0]["values"], {{"used", 725}, {"used_pct", 72.5}}, "memory average");
	expect_values(avg[0]["min"], {{"used", 700}}, "memory min");
	expect_values(avg[0]["max"], {{"used", 750}}, "memory max");
	auto ioavg = of(r, "average", "io");
	ASSERT_EQ(ioavg.size(), 1u);
	expect_values(ioavg[0]["values"], {{"tps", 5}}, "io average");
	EXPECT_EQ(ioavg[0]["seconds"], 20.0);
	expect_no_negative_or_nan(r);
}

TEST(PymDefinitions, DiskValuesAndNames)
{
	temp_dir d;
	std::string f = d.file("d.kx");
	{
		kx_file k(f, {{A_CPU, 1}, {A_DISK, 2}});
		k.set(A_DISK, 0, "dev_major", 8).set(A_DISK, 0, "dev_minor", 0);
		k.set(A_DISK, 1, "dev_major", 8).set(A_DISK, 1, "dev_minor", 16);
		k.set(A_DISK, 0, "total_ios", 100);
		k.set(A_DISK, 1, "total_ios", 7).set(A_DISK, 1, "busy_ms", 4294967000u);
		k.sample(100, T0);
		k.set(A_DISK, 0, "total_ios", 200).set(A_DISK, 0, "sectors_read", 2000);
		k.set(A_DISK, 0, "sectors_written", 1000).set(A_DISK, 0, "read_ms", 300);
		k.set(A_DISK, 0, "write_ms", 200)
			.set(A_DISK, 0, "queue_ms", 2000)
			.set(A_DISK, 0, "busy_ms", 20000);
		// The second disk did nothing; its busy time wrapped: 296 + 4 ms = 300 ms.
		k.set(A_DISK, 1, "busy_ms", 4);
		k.sample(1100, T0 + 10);
	}
	set_host(f, "elsewhere");
	pym_run r = run_pym({"--json", "-a", "disk", f});
	ASSERT_EQ(r.status, 0) << r.err;
	auto rows = of(r, "interval", "disk");
	ASSERT_EQ(rows.size(), 2u) << r.out;
	// Another host: the names are numbered.
	EXPECT_EQ(rows[0]["item"], nlohmann::json({{"device", "dev8-0"}, {"major", 8}, {"minor", 0}}));
	EXPECT_EQ(rows[0]["host"], "elsewhere");
	// tps 100 / 10; 2000 sectors = 1000 kB / 10 s; req 3000 / 2 / 100;
	// await 500 ms / 100; queue 2000 / 10000; util 100 x 20000 / 10000
	// capped at 100.
	expect_values(rows[0]["values"],
		      {{"tps", 10},
		       {"read_kBps", 100},
		       {"write_kBps", 50},
		       {"discard_kBps", 0},
		       {"req_kB", 15},
		       {"await_ms", 5},
		       {"queue", 0.2},
		       {"util_pct", 100}},
		      "sda");
	EXPECT_EQ(rows[1]["item"]["device"], "dev8-16");
	expect_values(rows[1]["values"], {{"tps", 0}, {"req_kB", NONE}, {"await_ms", NONE}, {"util_pct", 3}},
		      "sdb");
	expect_no_negative_or_nan(r);
}

TEST(PymDefinitions, InterfacesMatchedByNameNotPosition)
{
	temp_dir d;
	std::string f = d.file("n.kx");
	{
		kx_file k(f, {{A_CPU, 1}, {A_NET_DEV, 3}});
		k.items(A_NET_DEV, 2);
		k.text(A_NET_DEV, 0, "interface", "eth0").text(A_NET_DEV, 1, "interface", "lo");
		k.set(A_NET_DEV, 0, "speed", 1000).set(A_NET_DEV, 0, "duplex", 2);
		k.set(A_NET_DEV, 1, "rx_bytes", 5000);
		k.sample(100, T0);
		// eth0 went away, lo moved to the front, eth1 came.
		k.text(A_NET_DEV, 0, "interface", "lo").set(A_NET_DEV, 0, "rx_bytes", 5000 + 10240);
		k.set(A_NET_DEV, 0, "speed", 0).set(A_NET_DEV, 0, "duplex", 0);
		k.set(A_NET_DEV, 0, "rx_packets", 100);
		k.text(A_NET_DEV, 1, "interface", "eth1").set(A_NET_DEV, 1, "rx_bytes", 1);
		k.set(A_NET_DEV, 1, "speed", 100).set(A_NET_DEV, 1, "duplex", 1);
		k.sample(1100, T0 + 10);
		// eth1 at half duplex: rx 1250000 + tx 0 bytes/s of 100 Mbit/s = 10 %.
		k.set(A_NET_DEV, 1, "rx_bytes", 1 + 12500000);
		k.sample(2100, T0 + 20);
	}
	pym_run r = run_pym({"--json", "-a", "net", f});
	ASSERT_EQ(r.status, 0) << r.err;
	auto rows = of(r, "interval", "net_dev");
	ASSERT_EQ(rows.size(), 5u) << r.out;
	// First interval: lo (matched by name), eth1 (new: no values), eth0 (gone: no values).
	EXPECT_EQ(rows[0]["item"], nlohmann::json({{"interface", "lo"}}));
	expect_values(rows[0]["values"], {{"rx_kBps", 1}, {"rx_pps", 10}, {"util_pct", NONE}}, "lo");
	EXPECT_EQ(rows[1]["item"], nlohmann::json({{"interface", "eth1"}}));
	expect_values(rows[1]["values"], {{"rx_kBps", NONE}, {"rx_pps", NONE}}, "eth1 appears");
	EXPECT_EQ(rows[2]["item"], nlohmann::json({{"interface", "eth0"}}));
	expect_values(rows[2]["values"], {{"rx_kBps", NONE}, {"tx_pps", NONE}}, "eth0 disappears");
	EXPECT_EQ(rows[4]["item"], nlohmann::json({{"interface", "eth1"}}));
	expect_values(rows[4]["values"], {{"util_pct", 10}, {"rx_kBps", 12500000.0 / 1024 / 10}},
		      "eth1 half");
	expect_no_negative_or_nan(r);
}

TEST(PymDefinitions, FullDuplexLinkAndFilesystems)
{
	temp_dir d;
	std::string f = d.file("l.kx");
	{
		kx_file k(f, {{A_CPU, 1}, {A_NET_DEV, 1}, {A_FS, 1}});
		k.text(A_NET_DEV, 0, "interface", "eth0").set(A_NET_DEV, 0, "speed", 1000);
		k.set(A_NET_DEV, 0, "duplex", 2);
		k.text(A_FS, 0, "mount_dir", "/srv").text(A_FS, 0, "device_name", "/dev/vdb");
		k.set(A_FS, 0, "size_bytes", 1000)
			.set(A_FS, 0, "free_bytes", 400)
			.set(A_FS, 0, "avail_bytes", 300);
		k.set(A_FS, 0, "inode_count", 100).set(A_FS, 0, "free_inodes", 25);
		k.sample(100, T0);
		// rx 125 MB and tx 25 MB in 10 s at full duplex: the larger, 12.5 MB/s
		// of 1000 Mbit/s = 10 %.
		k.set(A_NET_DEV, 0, "rx_bytes", 125000000).set(A_NET_DEV, 0, "tx_bytes", 25000000);
		k.sample(1100, T0 + 10);
	}
	pym_run r = run_pym({"--json", "-a", "net,fs", f});
	ASSERT_EQ(r.status, 0) << r.err;
	auto net = of(r, "interval", "net_dev");
	ASSERT_EQ(net.size(), 1u) << r.out;
	expect_values(net[0]["values"], {{"util_pct", 10}}, "eth0");
	auto fs = of(r, "interval", "fs");
	ASSERT_EQ(fs.size(), 1u) << r.out;
	EXPECT_EQ(fs[0]["item"], nlohmann::json({{"mount", "/srv"}}));
	// used 600 of 600 + 300; inodes 75 of 100.
	expect_values(fs[0]["values"],
		      {{"size_bytes", 1000}, {"used_pct", 100.0 * 600 / 900}, {"inodes_used_pct", 75}}, "fs");
}

} // namespace

namespace {

// Interrupts: items are processors, sub-items interrupts named in item 0
// only; an interrupt that moves between records is still itself.
TEST(PymDefinitions, InterruptsNamedByTheFirstItem)
{
	temp_dir d;
	std::string f = d.file("i.kx");
	{
		kx_file k(f, {{A_CPU, 2}, {A_IRQ, 2, 2}}, 2);
		// Item 0 (all processors) names sub-items 0 and 1.
		k.text(A_IRQ, 0, "irq_name", "timer", 0).text(A_IRQ, 0, "irq_name", "eth0", 1);
		for (int cpu = 0; cpu < 2; ++cpu)
			k.set(A_IRQ, cpu, "irq_count", 100, 0).set(A_IRQ, cpu, "irq_count", 10, 1);
		k.sample(100, T0);
		// The two interrupts swap places.
		k.text(A_IRQ, 0, "irq_name", "eth0", 0).text(A_IRQ, 0, "irq_name", "timer", 1);
		for (int cpu = 0; cpu < 2; ++cpu)
			k.set(A_IRQ, cpu, "irq_count", 60, 0).set(A_IRQ, cpu, "irq_count", 600, 1);
		k.sample(1100, T0 + 10);
	}
	pym_run r = run_pym({"--json", "-a", "irq", "--cpus", "all", f});
	ASSERT_EQ(r.status, 0) << r.err;
	auto rows = of(r, "interval", "irq");
	ASSERT_EQ(rows.size(), 4u) << r.out;
	// eth0: 10 -> 60 in 10 s; timer: 100 -> 600.
	EXPECT_EQ(rows[0]["item"], nlohmann::json({{"cpu", "all"}, {"irq_name", "eth0"}}));
	expect_values(rows[0]["values"], {{"irq_count", 5}}, "all eth0");
	EXPECT_EQ(rows[1]["item"], nlohmann::json({{"cpu", "all"}, {"irq_name", "timer"}}));
	expect_values(rows[1]["values"], {{"irq_count", 50}}, "all timer");
	EXPECT_EQ(rows[3]["item"], nlohmann::json({{"cpu", 0}, {"irq_name", "timer"}}));
	expect_values(rows[3]["values"], {{"irq_count", 50}}, "cpu 0 timer");
}

} // namespace
