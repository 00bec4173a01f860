// Series, windows, buckets, inputs and --compare: which intervals a report
// is made of.
#include <sys/stat.h>

#include "tests/pym/pym_support.h"

using namespace pymt;

namespace {

// Writes small data files with known counters, runs pym on them and checks which intervals,
// restarts and averages come out. write_points turns a list of points into a file, run_pym
// collects the JSON lines, of picks those of one type and section, and rates reduces them to plain
// numbers. Uptime counts hundredths of a second: 1000 switches between uptimes 100 and 1100 are
// 100 per second. Timestamps place the intervals in windows and buckets.
constexpr int64_t T0 = 1766484000; // 2025-12-23T10:00:00Z, a multiple of 60

// Within a series the uptime gains 100 for each second of the timestamp. A break shows as an
// uptime that falls while the timestamp still rises.
struct point {
	uint64_t uptime_cs;
	int64_t timestamp;
	uint64_t context_switches;
	char mark = 0; // 'r': a restart record before this sample; 'l': REC_LAST_SAMPLE then a head
};

// A file of A_PCSW samples.
void write_points(const std::string &path, std::initializer_list<point> points)
{
	kx_file k(path, {{A_CPU, 1}, {A_PCSW}});
	for (const point &p : points) {
		// The order of records matters: a restart goes before the sample it announces, a repeated
		// head after the sample that closes the day.
		if (p.mark == 'r')
			k.restart();
		k.set(A_PCSW, 0, "context_switches", p.context_switches);
		k.sample(p.uptime_cs, p.timestamp, p.mark == 'l' ? REC_LAST_SAMPLE : REC_SAMPLE);
		if (p.mark == 'l')
			k.head();
	}
}

std::vector<double> rates(const pym_run &r)
{
	std::vector<double> v;
	for (const nlohmann::json &j : of(r, "interval", "pcsw"))
		v.push_back(j["values"]["context_switches"].is_null()
				    ? -1
				    : j["values"]["context_switches"].get<double>());
	return v;
}

// The average covers only the seconds inside the series; the gap across a break adds neither
// switches nor time.
struct series_case {
	const char *name;
	std::initializer_list<point> points;
	std::vector<double> intervals; // context switches per second
	size_t restarts;
	double average;
};

TEST(PymSeries, IntervalsNeverCrossABreak)
{
	const series_case cases[] = {
		{"one series",
		 {{100, T0, 0}, {1100, T0 + 10, 1000}, {2100, T0 + 20, 4000}},
		 {100, 300},
		 0,
		 200},
		// A reboot: the restart record, then an uptime from zero.  The
		// average is from the summed deltas, the restart skipped: 4000 / 20.
		{"restart in the middle",
		 {{100, T0, 0}, {1100, T0 + 10, 1000}, {50, T0 + 30, 5, 'r'}, {1050, T0 + 40, 3005}},
		 {100, 300},
		 1,
		 200},
		// No restart record, but the uptime goes back.
		{"decreasing uptime",
		 {{5000, T0, 0}, {6000, T0 + 10, 1000}, {100, T0 + 30, 5}, {1100, T0 + 40, 3005}},
		 {100, 300},
		 1,
		 200},
		// The head a stream repeats after its last sample of a day does not
		// end the series.
		{"day change of a stream",
		 {{100, T0, 0}, {1100, T0 + 10, 1000, 'l'}, {2100, T0 + 20, 4000}},
		 {100, 300},
		 0,
		 200},
	};
	for (const series_case &c : cases) {
		SCOPED_TRACE(c.name);
		temp_dir d;
		std::string f = d.file("s.kx");
		write_points(f, c.points);
		pym_run r = run_pym({"--json", "-a", "pcsw", f});
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(rates(r), c.intervals) << r.out;
		EXPECT_EQ(of(r, "restart").size(), c.restarts) << r.out;
		auto avg = of(r, "average", "pcsw");
		ASSERT_EQ(avg.size(), 1u);
		expect_values(avg[0]["values"], {{"context_switches", c.average}}, c.name);
		pym_run t = run_pym({"-a", "pcsw", f});
		EXPECT_EQ(t.out.find(" restart\n") != std::string::npos, c.restarts > 0) << t.out;
	}
}

TEST(PymSeries, ConcatenatedHeadsOfTwoHostsAreTwoSeries)
{
	temp_dir d;
	std::string a = d.file("a.kx"), b = d.file("b.kx"), both = d.file("both.kx");
	write_points(a, {{100, T0, 0}, {1100, T0 + 10, 1000}});
	write_points(b, {{100, T0 + 20, 0}, {1100, T0 + 30, 5000}});
	// The host name is patched into the head at the start of each file, so this has to come before
	// the two are joined; in the joined file beta's head no longer sits at offset 0.
	set_host(a, "alpha");
	set_host(b, "beta");
	std::string bytes = read_file(a) + read_file(b);
	dft::spit(both, bytes);
	pym_run r = run_pym({"--json", "-a", "pcsw", both});
	ASSERT_EQ(r.status, 0) << r.err;
	auto rows = of(r, "interval", "pcsw");
	ASSERT_EQ(rows.size(), 2u) << r.out;
	EXPECT_EQ(rows[0]["host"], "alpha");
	EXPECT_EQ(rows[1]["host"], "beta");
	// The change of host is reported as one restart line, like a break within one host.
	EXPECT_EQ(of(r, "restart").size(), 1u);
	// One average per host.
	auto avg = of(r, "average", "pcsw");
	ASSERT_EQ(avg.size(), 2u);
	// 5000 / 10. Had the hosts been summed together, the average would be 6000 / 20 = 300.
	expect_values(avg[1]["values"], {{"context_switches", 500}}, "beta");
	pym_run t = run_pym({"-a", "pcsw", both});
	EXPECT_NE(t.out.find("# alpha"), std::string::npos) << t.out;
	EXPECT_NE(t.out.find("# beta"), std::string::npos) << t.out;
}

TEST(PymSeries, EveryBucketsSumTheirIntervals)
{
	temp_dir d;
	std::string f = d.file("e.kx");
	// Intervals end at +5, +10 (bucket +10) and +15, +20 (bucket +20).
	write_points(f, {{100, T0, 0},
			 {600, T0 + 5, 50},
			 {1100, T0 + 10, 200},
			 {1600, T0 + 15, 300},
			 {2100, T0 + 20, 600}});
	pym_run r = run_pym({"--json", "-a", "pcsw", "--every", "10", f});
	ASSERT_EQ(r.status, 0) << r.err;
	auto rows = of(r, "interval", "pcsw");
	ASSERT_EQ(rows.size(), 2u) << r.out;
	// (50 + 150) / 10 and (100 + 300) / 10.
	expect_values(rows[0]["values"], {{"context_switches", 20}}, "bucket 1");
	expect_values(rows[1]["values"], {{"context_switches", 40}}, "bucket 2");
	EXPECT_EQ(rows[0]["end"], "2025-12-23T10:00:10Z");
	EXPECT_EQ(rows[0]["start"], "2025-12-23T10:00:00Z");
	EXPECT_EQ(rows[1]["end"], "2025-12-23T10:00:20Z");
	EXPECT_EQ(rows[0]["seconds"], 10.0);
}

// Eleven samples a minute apart, 10:00Z to 10:10Z; TZ one hour east.
struct window_case {
	const char *name;
	std::vector<std::string> args;
};

TEST(PymWindows, EveryTimeFormSelectsTheSameWindow)
{
	temp_dir d;
	std::string f = d.file("w.kx");
	{
		kx_file k(f, {{A_CPU, 1}, {A_PCSW}});
		for (int i = 0; i <= 10; ++i) {
			k.set(A_PCSW, 0, "context_switches", static_cast<uint64_t>(i) * 600);
			k.sample(100 + static_cast<uint64_t>(i) * 6000, T0 + i * 60);
		}
	}
	const window_case cases[] = {
		{"seconds", {"--since", std::to_string(T0 + 120), "--until", std::to_string(T0 + 300)}},
		{"ISO 8601 Z", {"--since", "2025-12-23T10:02:00Z", "--until", "2025-12-23T10:05Z"}},
		{"offset", {"--since", "2025-12-23T12:02+02:00", "--until", "2025-12-23T12:05:00+0200"}},
		{"local ISO 8601", {"--since", "2025-12-23T11:02", "--until", "2025-12-23 11:05:00"}},
		{"time of day", {"--since", "11:02", "--until", "11:05:00"}},
		{"back from the last record", {"--since", "-8m", "--until", "-300s"}},
	};
	for (const window_case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<std::string> args{"--json", "-a", "pcsw"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		args.push_back(f);
		pym_run r = run_pym(args, {"TZ=CET-1"});
		ASSERT_EQ(r.status, 0) << r.err;
		auto rows = of(r, "interval", "pcsw");
		ASSERT_EQ(rows.size(), 3u) << r.out;
		EXPECT_EQ(rows[0]["start"], "2025-12-23T10:02:00Z");
		EXPECT_EQ(rows[2]["end"], "2025-12-23T10:05:00Z");
		auto avg = of(r, "average", "pcsw");
		ASSERT_EQ(avg.size(), 1u);
		EXPECT_EQ(avg[0]["start"], "2025-12-23T10:02:00Z");
		EXPECT_EQ(avg[0]["seconds"], 180.0);
	}
	// Text times follow TZ, or UTC with --utc.
	pym_run local = run_pym({"-a", "pcsw", "--since", "11:09", f}, {"TZ=CET-1"});
	EXPECT_NE(local.out.find("\n11:10:00  "), std::string::npos) << local.out;
	pym_run utc = run_pym({"-a", "pcsw", "--utc", "--since", "10:09", f}, {"TZ=CET-1"});
	EXPECT_NE(utc.out.find("\n10:10:00  "), std::string::npos) << utc.out;
	pym_run bad = run_pym({"-a", "pcsw", "--since", "25:99", f});
	EXPECT_EQ(bad.status, 2);
	EXPECT_NE(bad.err.find("25:99"), std::string::npos);
}

TEST(PymInputs, DirectoryOfTwoDays)
{
	temp_dir d;
	std::string y = d.file("kx20251222"), t = d.file("kx23");
	write_points(y, {{100, T0 - 86400, 0}, {1100, T0 - 86390, 1000}, {2100, T0 - 86380, 2000}});
	set_created(y, T0 - 86400);
	write_points(t, {{100, T0, 0}, {1100, T0 + 10, 3000}});
	set_created(t, T0);
	dft::spit(d.file("notes.txt"), "not a daily file");
	pym_run r = run_pym({"--json", "-a", "pcsw", "--since", "2025-12-22T00:00Z", "--until",
			     "2025-12-24T00:00Z", d.path()});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(rates(r), (std::vector<double>{100, 100, 300})) << r.out;
	EXPECT_EQ(of(r, "restart").size(), 1u);
	// Only the second day.
	pym_run one = run_pym({"--json", "-a", "pcsw", "--since", "2025-12-23T00:00Z", d.path()});
	EXPECT_EQ(rates(one), (std::vector<double>{300})) << one.out;
	// No daily file in the window.
	pym_run none = run_pym({"-a", "pcsw", "--since", "2026-01-10T00:00Z", d.path()});
	EXPECT_EQ(none.status, 2);
	EXPECT_NE(none.err.find("no daily file"), std::string::npos) << none.err;
	// Without a window: today's file, which neither is.
	pym_run today = run_pym({"-a", "pcsw", d.path()});
	EXPECT_EQ(today.status, 2) << today.out;
}

TEST(PymInputs, TodaysFileIsTheDefaultWindow)
{
	temp_dir d;
	std::string y = d.file("kx01"), t = d.file("kx02");
	write_points(y, {{100, T0, 0}, {1100, T0 + 10, 1000}});
	set_created(y, time(nullptr) - 2 * 86400);
	write_points(t, {{100, T0, 0}, {1100, T0 + 10, 7000}}); // created now
	// The samples of both files are from T0, so their times cannot tell the files apart. 700 is
	// 7000 / 10, found only in the file created now.
	pym_run r = run_pym({"--json", "-a", "pcsw", d.path()}, {"TZ=UTC0"});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(rates(r), (std::vector<double>{700})) << r.out;
}

TEST(PymInputs, DamagedAndForeignFiles)
{
	temp_dir d;
	std::string f = d.file("t.kx");
	write_points(f, {{100, T0, 0}, {1100, T0 + 10, 1000}, {2100, T0 + 20, 2000}});
	std::string bytes = read_file(f);
	dft::spit(f, bytes.substr(0, bytes.size() - 10));
	pym_run r = run_pym({"--json", "-a", "pcsw", f});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(rates(r), (std::vector<double>{100})) << r.out;
	EXPECT_NE(r.err.find(f), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("offset"), std::string::npos) << r.err;
	EXPECT_EQ(of(r, "average", "pcsw").size(), 1u);

	std::string g = d.file("foreign");
	dft::spit(g, std::string(600, 'x'));
	pym_run fr = run_pym({"-a", "pcsw", g});
	EXPECT_EQ(fr.status, 1);
	EXPECT_NE(fr.err.find(g), std::string::npos) << fr.err;

	// A section asked for by name that the file does not record: a note.
	pym_run absent = run_pym({"-a", "pcsw,disk", d.file("t.kx")});
	EXPECT_NE(absent.err.find("disk: not recorded in the input (lorv -S A_DISK)"), std::string::npos)
		<< absent.err;
	pym_run missing = run_pym({"-a", "pcsw", d.file("absent")});
	EXPECT_EQ(missing.status, 2);
	pym_run unknown = run_pym({"-a", "cpu,bogus", f});
	EXPECT_EQ(unknown.status, 2);
	EXPECT_NE(unknown.err.find("bogus"), std::string::npos);
	EXPECT_NE(unknown.err.find("net_dev"), std::string::npos) << unknown.err;
}

TEST(PymInputs, StreamOnStandardInput)
{
	temp_dir d;
	std::string f = d.file("s.kx");
	write_points(f, {{100, T0, 0}, {1100, T0 + 10, 1000}});
	// run_pym has no way to pass standard input, so this goes to run_isolated directly and must
	// set TZ itself for the time expected below.
	run_options o;
	o.stdin_data = read_file(f);
	o.env = {"TZ=UTC0"};
	run_result r = run_isolated({"pym", "-a", "pcsw", "-"}, o);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.out.find("10:00:10  "), std::string::npos) << r.out;
}

TEST(PymCompare, TwoFilesAndTwoWindows)
{
	temp_dir d;
	std::string a = d.file("a.kx"), b = d.file("b.kx");
	write_points(a, {{100, T0, 0}, {1100, T0 + 10, 1000}, {2100, T0 + 20, 3000}});
	write_points(b, {{100, T0, 0}, {1100, T0 + 10, 3000}, {2100, T0 + 20, 9000}});
	pym_run r = run_pym({"--json", "-a", "pcsw", "--compare", a, b});
	ASSERT_EQ(r.status, 0) << r.err;
	auto rows = of(r, "compare", "pcsw");
	ASSERT_EQ(rows.size(), 1u) << r.out;
	// 3000 / 20 against 9000 / 20.
	expect_values(rows[0]["a"], {{"context_switches", 150}}, "A");
	expect_values(rows[0]["b"], {{"context_switches", 450}}, "B");
	// The ratio is the second input over the first, 450 / 150; swapping the two files would turn
	// it into a third.
	expect_values(rows[0]["ratio"], {{"context_switches", 3}}, "B/A");

	// One file, two windows: 100/s in the first ten seconds, 200/s after.
	pym_run w = run_pym({"--json", "-a", "pcsw", "--compare", a, "--since", std::to_string(T0), "--until",
			     std::to_string(T0 + 10), "--since", std::to_string(T0 + 10), "--until",
			     std::to_string(T0 + 20)});
	// The first --since and --until pair makes side A, the second side B. They share the edge T0 +
	// 10, yet each interval counts on one side only: 1000 / 10 for A and (3000 - 1000) / 10 for B.
	ASSERT_EQ(w.status, 0) << w.err;
	auto wr = of(w, "compare", "pcsw");
	ASSERT_EQ(wr.size(), 1u) << w.out;
	expect_values(wr[0]["a"], {{"context_switches", 100}}, "A");
	expect_values(wr[0]["b"], {{"context_switches", 200}}, "B");
	expect_values(wr[0]["ratio"], {{"context_switches", 2}}, "B/A");
	pym_run t = run_pym({"-a", "pcsw", "--compare", a, b});
	EXPECT_NE(t.out.find("context_switches"), std::string::npos) << t.out;
	EXPECT_NE(t.out.find("3.00"), std::string::npos) << t.out;
}

TEST(PymOutput, SummaryAndCsv)
{
	temp_dir d;
	std::string f = d.file("c.kx");
	write_points(f, {{100, T0, 0}, {1100, T0 + 10, 1000}, {2100, T0 + 20, 4000}});
	pym_run s = run_pym({"--json", "--summary", "-a", "pcsw", f});
	ASSERT_EQ(s.status, 0) << s.err;
	EXPECT_TRUE(of(s, "interval").empty());
	auto avg = of(s, "average", "pcsw");
	ASSERT_EQ(avg.size(), 1u);
	expect_values(avg[0]["min"], {{"context_switches", 100}}, "min");
	expect_values(avg[0]["max"], {{"context_switches", 300}}, "max");
	pym_run cc = run_pym({"--csv", "-a", "cpu", f});
	ASSERT_EQ(cc.status, 0) << cc.err;
	EXPECT_NE(cc.out.find("type,start,end,seconds,host,cpu,user[%],"), std::string::npos) << cc.out;
	pym_run c = run_pym({"--csv", "-a", "pcsw", f});
	ASSERT_EQ(c.status, 0) << c.err;
	EXPECT_NE(c.out.find("type,start,end,seconds,host,index,context_switches[/s],processes_created[/s]\r\n"
			     "interval,2025-12-23T10:00:00Z,2025-12-23T10:00:10Z,10,"),
		  std::string::npos)
		<< c.out;
}

} // namespace
