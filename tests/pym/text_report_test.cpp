// The readable report's tables: a header and a unit line over each
// section's intervals, the columns chosen by -o or by default, binary
// prefixes with --human, the summary's times of the extremes, the psi
// table, colours and the repeated header.  Every expected line is written
// here by hand from the counters and gauges the file holds: a time in 8
// columns, two spaces, the item in 10, then each figure after a space,
// right-aligned in max(9, its name's length) (10 for a rate with
// --human).
#include <fmt/format.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "tests/pym/pym_support.h"

using namespace pymt;

namespace {

constexpr int64_t T0 = 1766484000; // 2025-12-23T10:00:00Z

struct cell {
	std::string text;
	size_t width;
};

std::string line(const std::string &lead, const std::string &item, std::initializer_list<cell> cells)
{
	std::string s = fmt::format("{:<8}  {:<10}", lead, item);
	for (const cell &c : cells)
		s += fmt::format(" {:>{}}", c.text, c.width);
	while (!s.empty() && s.back() == ' ')
		s.pop_back();
	return s + "\n";
}

// A line without its end, for a line that goes on.
std::string start_of(std::string l)
{
	l.pop_back();
	return l;
}

// The line with its last figure in a colour.
std::string coloured(std::string l, const std::string &figure, const std::string &colour)
{
	size_t at = l.rfind(figure);
	return l.substr(0, at) + colour + figure + "\033[0m" + l.substr(at + figure.size());
}

// The report without its first line (the series: host, kernel, file).
std::string body(const std::string &out)
{
	size_t nl = out.find('\n');
	return nl == std::string::npos ? out : out.substr(nl + 1);
}

// Memory in kB at the end of each interval: total, available, buffers,
// cached, committed; no swap.
struct memory_at {
	uint64_t total, available, buffers, cached, committed;
};

std::string memory_file(temp_dir &d, std::initializer_list<memory_at> samples, int64_t start = T0)
{
	std::string f = d.file("mem.kx");
	kx_file k(f, {{A_CPU, 1}, {A_MEMORY, 1}});
	int i = 0;
	for (const memory_at &m : samples) {
		k.set(A_MEMORY, 0, "mem_total", m.total).set(A_MEMORY, 0, "mem_available", m.available);
		k.set(A_MEMORY, 0, "mem_free", m.available / 2).set(A_MEMORY, 0, "buffers", m.buffers);
		k.set(A_MEMORY, 0, "cached", m.cached).set(A_MEMORY, 0, "committed_as", m.committed);
		k.sample(100 + 1000 * static_cast<uint64_t>(i), start + 10 * i);
		++i;
	}
	return f;
}

// Two intervals: used 2000000 and 3000000 kB of 8000000 (25 % and
// 37.5 %), buffers 100000 then 100001 kB (their mean 100000.5 shown whole,
// half away from zero), committed 4000000 of 8000000 (50 %).
std::string two_intervals(temp_dir &d)
{
	return memory_file(d, {{8000000, 6000000, 100000, 1000000, 4000000},
			       {8000000, 6000000, 100000, 1000000, 4000000},
			       {8000000, 5000000, 100001, 1000000, 4000000}});
}

TEST(PymTextReport, OneItemUnderOneHeaderWithUnits)
{
	temp_dir d;
	std::string f = two_intervals(d);
	pym_run r = run_pym({"-a", "mem", "--utc", f});
	ASSERT_EQ(r.status, 0) << r.err;
	// The default columns: used used_pct mem_available buffers cached
	// swap_used_pct commit_pct.
	std::string want =
		"10:00:10  memory          used  used_pct mem_available   buffers    cached swap_used_pct commit_pct\n" +
		line("", "", {{"kB", 9}, {"%", 9}, {"kB", 13}, {"kB", 9}, {"kB", 9}, {"%", 13}, {"%", 10}}) +
		line("10:00:10", "",
		     {{"2000000", 9}, {"25.00", 9}, {"6000000", 13}, {"100000", 9}, {"1000000", 9}, {"-", 13},
		      {"50.00", 10}}) +
		line("10:00:20", "",
		     {{"3000000", 9}, {"37.50", 9}, {"5000000", 13}, {"100001", 9}, {"1000000", 9}, {"-", 13},
		      {"50.00", 10}}) +
		line("Average:", "",
		     {{"2500000", 9}, {"31.25", 9}, {"5500000", 13}, {"100001", 9}, {"1000000", 9}, {"-", 13},
		      {"50.00", 10}});
	EXPECT_EQ(body(r.out), want) << r.out;
	// Every line within a terminal of 100 columns.
	std::istringstream in(body(r.out));
	for (std::string l; std::getline(in, l);)
		EXPECT_LE(l.size(), 100u) << l;
}

TEST(PymTextReport, HumanSizes)
{
	temp_dir d;
	std::string f = two_intervals(d);
	for (const char *flag : {"-h", "--human"}) {
		SCOPED_TRACE(flag);
		pym_run r = run_pym({flag, "-a", "mem", "-o", "used,used_pct,buffers,cached", "--utc", f});
		ASSERT_EQ(r.status, 0) << r.err;
		// 2000000 kB = 2048000000 B = 1.907 GiB; 100000 kB = 97.66 MiB;
		// 1000000 kB = 976.6 MiB (no tenths from 100 on); 3000000 kB =
		// 2.861 GiB; 100001 kB = 97.657 MiB.  Sizes carry their unit: the
		// unit line names only the others.
		std::string want = "10:00:10  memory          used  used_pct   buffers    cached\n" +
				   line("", "", {{"", 9}, {"%", 9}}) +
				   line("10:00:10", "", {{"1.9 GiB", 9}, {"25.00", 9}, {"97.7 MiB", 9}, {"977 MiB", 9}}) +
				   line("10:00:20", "", {{"2.9 GiB", 9}, {"37.50", 9}, {"97.7 MiB", 9}, {"977 MiB", 9}}) +
				   line("Average:", "", {{"2.4 GiB", 9}, {"31.25", 9}, {"97.7 MiB", 9}, {"977 MiB", 9}});
		EXPECT_EQ(body(r.out), want) << r.out;
	}
	pym_run help = run_pym({"--help"});
	EXPECT_EQ(help.status, 0);
	EXPECT_NE(help.out.find("-h,--human"), std::string::npos) << help.out;
}

// Two interfaces over two intervals of 10 s: eth0 receives 1000 packets
// and 1024000 bytes and sends 500 and 512000 an interval (100 and 50 /s,
// 100 and 50 kB/s); lo is idle; neither has a speed (no utilisation).
std::string interfaces_file(temp_dir &d)
{
	std::string f = d.file("net.kx");
	kx_file k(f, {{A_CPU, 1}, {A_NET_DEV, 2}});
	k.text(A_NET_DEV, 0, "interface", "eth0").text(A_NET_DEV, 1, "interface", "lo");
	for (uint64_t i = 0; i < 3; ++i) {
		k.set(A_NET_DEV, 0, "rx_packets", 1000 * i).set(A_NET_DEV, 0, "tx_packets", 500 * i);
		k.set(A_NET_DEV, 0, "rx_bytes", 1024000 * i).set(A_NET_DEV, 0, "tx_bytes", 512000 * i);
		k.sample(100 + 1000 * i, T0 + 10 * static_cast<int64_t>(i));
	}
	return f;
}

TEST(PymTextReport, ManyItemsInOneTable)
{
	temp_dir d;
	std::string f = interfaces_file(d);
	pym_run r = run_pym({"-a", "net", "--utc", f});
	ASSERT_EQ(r.status, 0) << r.err;
	auto eth0 = [](const char *lead) {
		return line(lead, "eth0", {{"100.00", 9}, {"50.00", 9}, {"100.00", 9}, {"50.00", 9}, {"-", 9}});
	};
	auto lo = [](const char *lead) {
		return line(lead, "lo", {{"0.00", 9}, {"0.00", 9}, {"0.00", 9}, {"0.00", 9}, {"-", 9}});
	};
	std::string want = "10:00:10  net_dev       rx_pps    tx_pps   rx_kBps   tx_kBps  util_pct\n" +
			   line("", "", {{"/s", 9}, {"/s", 9}, {"kB/s", 9}, {"kB/s", 9}, {"%", 9}}) +
			   eth0("10:00:10") + lo("10:00:10") + eth0("10:00:20") + lo("10:00:20") + eth0("Average:") +
			   lo("Average:");
	EXPECT_EQ(body(r.out), want) << r.out;

	// Rates with --human: 102400 B/s is 100 KiB/s, 51200 B/s 50.0 KiB/s,
	// in columns of 10.
	pym_run h = run_pym({"-h", "-a", "net", "-o", "rx_kBps,tx_kBps", "--utc", f});
	ASSERT_EQ(h.status, 0) << h.err;
	EXPECT_NE(h.out.find(line("10:00:20", "eth0", {{"100 KiB/s", 10}, {"50.0 KiB/s", 10}})), std::string::npos)
		<< h.out;
	EXPECT_NE(h.out.find(line("10:00:20", "lo", {{"0 B/s", 10}, {"0 B/s", 10}})), std::string::npos) << h.out;
}

struct columns_case {
	std::vector<std::string> args;
	int status;
	std::string want; // in the output (or the message for a bad one)
};

TEST(PymTextReport, ColumnsChosen)
{
	temp_dir d;
	std::string f = two_intervals(d);
	const columns_case cases[] = {
		{{"-o", "used_pct,mem_available"}, 0,
		 line("10:00:20", "", {{"37.50", 9}, {"5000000", 13}})},
		{{"-o", "mem:used_pct"}, 0, line("10:00:20", "", {{"37.50", 9}})},
		{{"-o", "memory:mem_total,used"}, 0, line("10:00:20", "", {{"8000000", 9}, {"3000000", 9}})},
		// Every column: the recorded gauges first (mem_free is half
		// mem_available here).
		{{"-o", "all"}, 0, "10:00:10  memory      mem_free   buffers    cached mem_total"},
		{{"-o", "mem:all"}, 0, start_of(line("10:00:20", "", {{"2500000", 9}, {"100001", 9}, {"1000000", 9}, {"8000000", 9}}))},
		{{"-o", "used_pct,bogus"}, 2, "pym: -o: unknown column \"bogus\"\n"},
		{{"-o", "disk:used_pct"}, 2, "pym: -o: section disk has no column \"used_pct\"\n"},
		{{"-o", "nosuch:used"}, 2, "pym: -o: unknown section \"nosuch\"\n"},
	};
	for (const columns_case &c : cases) {
		std::vector<std::string> args = {"-a", "mem", "--utc"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		args.push_back(f);
		SCOPED_TRACE(c.args[1]);
		pym_run r = run_pym(args);
		EXPECT_EQ(r.status, c.status) << r.err;
		const std::string &where = c.status ? r.err : r.out;
		EXPECT_NE(where.find(c.want), std::string::npos) << where;
	}
	// The default columns shape the text alone: JSON keeps every value
	// unless -o is given.
	pym_run j = run_pym({"--json", "-a", "mem", f});
	ASSERT_FALSE(of(j, "interval", "memory").empty()) << j.out;
	const nlohmann::json first = of(j, "interval", "memory")[0];
	EXPECT_TRUE(first["values"].contains("mem_total")) << first.dump();
	EXPECT_EQ(first["units"]["mem_total"], "kB") << first.dump();
	EXPECT_EQ(first["units"]["used_pct"], "%") << first.dump();
	// The units on the first line of a section only.
	EXPECT_FALSE(of(j, "interval", "memory")[1].contains("units"));
	pym_run jo = run_pym({"--json", "-a", "mem", "-o", "used_pct", f});
	const nlohmann::json o = of(jo, "interval", "memory")[0];
	EXPECT_EQ(o["values"], nlohmann::json({{"used_pct", 25.0}})) << o.dump();
	EXPECT_EQ(o["units"], nlohmann::json({{"used_pct", "%"}})) << o.dump();
}

TEST(PymTextReport, SummaryGivesTheTimesOfTheExtremes)
{
	temp_dir d;
	// used_pct at the ends of the intervals: 25 (10:00:10), 12.5
	// (10:00:20), 37.5 (10:00:30), 12.5 again (10:00:40: the first
	// occurrence holds); used 2000000, 1000000, 3000000, 1000000 kB.
	std::string f = memory_file(d, {{8000000, 6000000, 1, 1, 0},
					{8000000, 6000000, 1, 1, 0},
					{8000000, 7000000, 1, 1, 0},
					{8000000, 5000000, 1, 1, 0},
					{8000000, 7000000, 1, 1, 0}});
	pym_run r = run_pym({"--summary", "-a", "mem", "-o", "used,used_pct", "--utc", f});
	ASSERT_EQ(r.status, 0) << r.err;
	std::string want = "          memory          used  used_pct\n" + line("", "", {{"kB", 9}, {"%", 9}}) +
			   line("Average:", "", {{"1750000", 9}, {"21.88", 9}}) +
			   line("Minimum:", "", {{"1000000", 9}, {"12.50", 9}}) +
			   line("  at", "", {{"10:00:20", 9}, {"10:00:20", 9}}) +
			   line("Maximum:", "", {{"3000000", 9}, {"37.50", 9}}) +
			   line("  at", "", {{"10:00:30", 9}, {"10:00:30", 9}});
	EXPECT_EQ(body(r.out), want) << r.out;
	// 21.875 % shows as 21.88 (half away from zero).

	// Over midnight (samples at 23:59:40, 23:59:50, 00:00:00): the
	// maximum (00:00:00) is on the next day, the minimum (23:59:50) on
	// the day the window starts.
	const int64_t midnight = T0 + 14 * 3600; // 2025-12-24T00:00:00Z
	temp_dir d2;
	std::string m = memory_file(d2, {{8000000, 6000000, 1, 1, 0},
					 {8000000, 6000000, 1, 1, 0},
					 {8000000, 5000000, 1, 1, 0}},
				    midnight - 20);
	pym_run n = run_pym({"--summary", "-a", "mem", "-o", "used_pct", "--utc", m});
	ASSERT_EQ(n.status, 0) << n.err;
	EXPECT_EQ(body(n.out), "          memory      used_pct\n" + line("", "", {{"%", 9}}) +
				       line("Average:", "", {{"31.25", 9}}) + line("Minimum:", "", {{"25.00", 9}}) +
				       line("  at", "", {{"23:59:50", 9}}) + line("Maximum:", "", {{"37.50", 9}}) +
				       line("  at", "", {{"00:00:00", 9}}) + line("  on", "", {{"12-24", 9}}))
		<< n.out;

	pym_run j = run_pym({"--json", "--summary", "-a", "mem", f});
	auto avg = of(j, "average", "memory");
	ASSERT_EQ(avg.size(), 1u) << j.out;
	EXPECT_EQ(avg[0]["min_at"]["used_pct"], "2025-12-23T10:00:20Z") << avg[0].dump();
	EXPECT_EQ(avg[0]["max_at"]["used_pct"], "2025-12-23T10:00:30Z") << avg[0].dump();
}

// Pressure over intervals of 10 s: stalls in microseconds of the interval.
TEST(PymTextReport, PressureInOneTable)
{
	temp_dir d;
	std::string f = d.file("psi.kx");
	{
		kx_file k(f, {{A_CPU, 1}, {A_PSI_CPU, 1}, {A_PSI_IO, 1}, {A_PSI_MEM, 1}});
		for (uint64_t i = 0; i < 3; ++i) {
			// cpu some 500000 us of 10 s: 5 %; io some 2000000: 20 %,
			// full 1000000: 10 %; mem some 100000: 1 %, full 0.
			k.set(A_PSI_CPU, 0, "some_stall_us", 500000 * i);
			k.set(A_PSI_IO, 0, "some_stall_us", 2000000 * i).set(A_PSI_IO, 0, "full_stall_us", 1000000 * i);
			k.set(A_PSI_MEM, 0, "some_stall_us", 100000 * i);
			k.sample(100 + 1000 * i, T0 + 10 * static_cast<int64_t>(i));
		}
	}
	pym_run r = run_pym({"-a", "psi", "--utc", f});
	ASSERT_EQ(r.status, 0) << r.err;
	auto values = [](const char *lead) {
		return line(lead, "", {{"5.00", 9}, {"20.00", 9}, {"10.00", 9}, {"1.00", 9}, {"0.00", 9}});
	};
	std::string want = "10:00:10  psi         cpu_some   io_some   io_full  mem_some  mem_full\n" +
			   line("", "", {{"%", 9}, {"%", 9}, {"%", 9}, {"%", 9}, {"%", 9}}) + values("10:00:10") +
			   values("10:00:20") + values("Average:");
	EXPECT_EQ(body(r.out), want) << r.out;
	// Columns chosen for a pressure section: each section its own table.
	pym_run o = run_pym({"-a", "psi", "-o", "psi_io:full_pct", "--utc", f});
	EXPECT_NE(o.out.find(line("10:00:20", "", {{"10.00", 9}})), std::string::npos) << o.out;
	EXPECT_NE(o.out.find("  psi_cpu "), std::string::npos) << o.out;
}

// Processors: all, 0 and 1 over two intervals of 100 ticks each; idle
// 5, 20 and 50 ticks of 100 (busy 95, 80 and 50 %).
std::string processors_file(temp_dir &d)
{
	std::string f = d.file("cpu.kx");
	kx_file k(f, {{A_CPU, 3}}, 3);
	const uint64_t idle[] = {5, 20, 50};
	for (uint64_t i = 0; i < 3; ++i) {
		for (int c = 0; c < 3; ++c) {
			k.set(A_CPU, c, "idle", idle[c] * i);
			k.set(A_CPU, c, "user", (100 - idle[c]) * i);
		}
		k.sample(100 + 100 * i, T0 + static_cast<int64_t>(i));
	}
	return f;
}

const std::string red = "\033[31m", yellow = "\033[33m";

struct colour_case {
	std::vector<std::string> args;
	std::vector<std::string> env;
	bool coloured;
};

TEST(PymTextReport, ColourPastThresholds)
{
	temp_dir d;
	std::string f = processors_file(d);
	const colour_case cases[] = {
		{{"--color=always"}, {}, true},
		{{"--color", "always"}, {"NO_COLOR=1"}, true}, // asked for in so many words
		{{"--color=never"}, {}, false},
		{{}, {}, false}, // auto: the output is no terminal
		{{"--color=auto"}, {}, false},
	};
	for (const colour_case &c : cases) {
		std::vector<std::string> args = {"-a", "cpu", "--cpus", "all", "-o", "user,idle", "--utc"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		args.push_back(f);
		SCOPED_TRACE(c.args.empty() ? "default" : c.args[0]);
		pym_run r = run_pym(args, c.env);
		ASSERT_EQ(r.status, 0) << r.err;
		// Only the figure's characters: its blanks stay outside, so the
		// columns line up as without colour.
		std::string busy95 = line("10:00:02", "all", {{"95.00", 9}, {"5.00", 9}});
		std::string busy80 = line("10:00:02", "0", {{"80.00", 9}, {"20.00", 9}});
		std::string calm = line("10:00:02", "1", {{"50.00", 9}, {"50.00", 9}});
		if (c.coloured) {
			EXPECT_NE(r.out.find(coloured(busy95, "5.00", red)), std::string::npos) << r.out;
			EXPECT_NE(r.out.find(coloured(busy80, "20.00", yellow)), std::string::npos) << r.out;
		} else {
			EXPECT_EQ(r.out.find('\033'), std::string::npos) << r.out;
			EXPECT_NE(r.out.find(busy95), std::string::npos) << r.out;
			EXPECT_NE(r.out.find(busy80), std::string::npos) << r.out;
		}
		EXPECT_NE(r.out.find(calm), std::string::npos) << r.out;
	}
	pym_run bad = run_pym({"--color=sometimes", f});
	EXPECT_EQ(bad.status, 2);
}

TEST(PymTextReport, HeaderRepeatedEveryNLines)
{
	temp_dir d;
	std::string f = processors_file(d);
	struct header_case {
		std::vector<std::string> args;
		size_t headers;
	};
	// Six rows (three processors, two intervals) and three averages: a
	// header of two lines and two rows in every four lines; none repeated
	// without a terminal unless asked.
	const header_case cases[] = {
		{{"--header-every", "4"}, 5},
		{{"--header-every", "5"}, 3},
		{{"--header-every", "0"}, 1},
		{{}, 1},
	};
	for (const header_case &c : cases) {
		std::vector<std::string> args = {"-a", "cpu", "--cpus", "all", "--utc"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		args.push_back(f);
		pym_run r = run_pym(args);
		ASSERT_EQ(r.status, 0) << r.err;
		size_t n = 0;
		for (size_t at = r.out.find("  cpu        "); at != std::string::npos;
		     at = r.out.find("  cpu        ", at + 1))
			++n;
		EXPECT_EQ(n, c.headers) << (c.args.empty() ? "default" : c.args[1]) << "\n" << r.out;
	}
}

TEST(PymTextReport, SectionsOneAfterAnother)
{
	temp_dir d;
	std::string f = d.file("two.kx");
	{
		kx_file k(f, {{A_CPU, 1}, {A_MEMORY, 1}}, 1);
		for (uint64_t i = 0; i < 4; ++i) {
			k.set(A_CPU, 0, "user", 50 * i).set(A_CPU, 0, "idle", 50 * i);
			k.set(A_MEMORY, 0, "mem_total", 1000).set(A_MEMORY, 0, "mem_available", 900 - 100 * i);
			k.sample(100 + 100 * i, T0 + static_cast<int64_t>(i));
		}
	}
	// A file: each section one table over the three intervals.
	pym_run r = run_pym({"-a", "cpu,mem", "-o", "user,used_pct", "--utc", f});
	ASSERT_EQ(r.status, 0) << r.err;
	std::string cpu = "10:00:01  cpu             user\n" + line("", "", {{"%", 9}}) +
			  line("10:00:01", "all", {{"50.00", 9}}) + line("10:00:02", "all", {{"50.00", 9}}) +
			  line("10:00:03", "all", {{"50.00", 9}}) + line("Average:", "all", {{"50.00", 9}});
	// used_pct: 100 - available / 10 (20, 30, 40 %).
	std::string mem = "10:00:01  memory      used_pct\n" + line("", "", {{"%", 9}}) +
			  line("10:00:01", "", {{"20.00", 9}}) + line("10:00:02", "", {{"30.00", 9}}) +
			  line("10:00:03", "", {{"40.00", 9}}) + line("Average:", "", {{"30.00", 9}});
	EXPECT_EQ(body(r.out), cpu + "\n" + mem) << r.out;

	// A stream cannot wait: each interval's sections as they come.
	run_options o;
	o.stdin_data = read_file(f);
	o.env = {"TZ=UTC0"};
	run_result s = run_isolated({"pym", "-a", "cpu,mem", "-o", "user,used_pct", "--utc", "-"}, o);
	ASSERT_EQ(s.status, 0) << s.err;
	std::string interval2 = "10:00:02  cpu             user\n" + line("", "", {{"%", 9}}) +
				line("10:00:02", "all", {{"50.00", 9}}) + "10:00:02  memory      used_pct\n" +
				line("", "", {{"%", 9}}) + line("10:00:02", "", {{"30.00", 9}});
	EXPECT_NE(s.out.find(interval2), std::string::npos) << s.out;
}

// ---------------------------------------------------------------------
// A real terminal: the header's default period is its height, colours are
// on unless NO_COLOR says otherwise.

std::string shell(const std::string &cmd)
{
	std::string out;
	FILE *p = popen(cmd.c_str(), "r");
	if (!p)
		return out;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, p)) > 0)
		out.append(buf, n);
	pclose(p);
	return out;
}

// Runs pym in a detached tmux window of 100 x height; its screen and
// history with their escapes once it has ended.
std::string in_terminal(temp_dir &d, int height, const std::string &env, const std::string &args)
{
	std::string sock = d.file("tmux");
	std::string cmd = fmt::format("env TZ=UTC0 {} {} {}; echo pym-ended; sleep 60", env, binary_path("pym"), args);
	shell(fmt::format("tmux -S '{}' -f /dev/null new-session -d -s t -x 100 -y {} \"{}\" 2>&1", sock, height,
			  cmd));
	std::string screen;
	for (int i = 0; i < 200; ++i) {
		screen = shell(fmt::format("tmux -S '{}' capture-pane -p -e -S -200 -t t", sock));
		if (screen.find("pym-ended") != std::string::npos)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	shell(fmt::format("tmux -S '{}' kill-server >/dev/null 2>&1", sock));
	return screen;
}

TEST(PymTextReport, InATerminal)
{
	ASSERT_EQ(shell("command -v tmux >/dev/null 2>&1 && echo yes"), "yes\n")
		<< "tmux is missing: install it (tools/install-deps.sh --tests)";
	temp_dir d;
	std::string f = processors_file(d);
	// Twelve lines: six rows of two intervals, three averages, a header of
	// two lines and the title; in a terminal of 6 lines the header comes
	// back every 6 lines.
	std::string s = in_terminal(d, 6, "", "-a cpu --cpus all -o user,idle --utc " + f);
	size_t n = 0;
	for (size_t at = s.find("  cpu        "); at != std::string::npos; at = s.find("  cpu        ", at + 1))
		++n;
	EXPECT_EQ(n, 3u) << s;
	// tmux gives the colour back as it draws it (yellow: 33, red: 31).
	EXPECT_NE(s.find("\033[31m5.00"), std::string::npos) << s;
	std::string plain_screen = in_terminal(d, 6, "NO_COLOR=1", "-a cpu --cpus all -o user,idle --utc " + f);
	EXPECT_NE(plain_screen.find("pym-ended"), std::string::npos) << plain_screen;
	EXPECT_EQ(plain_screen.find("\033[31m"), std::string::npos) << plain_screen;
	EXPECT_EQ(plain_screen.find("\033[33m"), std::string::npos) << plain_screen;
}

} // namespace
