// What the reporter shows is what was recorded: values in the units the
// columns name, no line for an item the collector never fills, items
// named as the other outputs name them; and what a host of many items
// costs.
#include <chrono>

#include "tests/pym/pym_support.h"

using namespace pymt;

namespace {

constexpr int64_t T0 = 1766484000; // 2025-12-23T10:00:00Z

// Two processors (items 1 and 2; item 0 is all of them), two fans on one
// chip and one on another; samples 10 s apart.
std::string power_and_softnet_file(temp_dir &d)
{
	std::string f = d.file("p.kx");
	kx_file k(f, {{A_CPU, 3}, {A_PWR_CPU, 3}, {A_NET_SOFT, 3}, {A_PWR_FAN, 3}}, 3);
	// Clocks in hundredths of MHz: the collector's item 0 is their mean.
	k.set(A_PWR_CPU, 0, "cpu_clock", 180025)
		.set(A_PWR_CPU, 1, "cpu_clock", 240050)
		.set(A_PWR_CPU, 2, "cpu_clock", 120000);
	k.set(A_NET_SOFT, 1, "packets_processed", 100).set(A_NET_SOFT, 2, "packets_processed", 1000);
	k.text(A_PWR_FAN, 0, "chip_name", "nct6775-isa-0290")
		.text(A_PWR_FAN, 1, "chip_name", "nct6775-isa-0290");
	k.text(A_PWR_FAN, 2, "chip_name", "it8728-isa-0a30");
	k.sample(100, T0);
	k.set(A_NET_SOFT, 1, "packets_processed", 200).set(A_NET_SOFT, 2, "packets_processed", 3000);
	k.sample(1100, T0 + 10);
	return f;
}

TEST(PymRecorded, ClockInMegahertzAndNoSoftnetAllLine)
{
	temp_dir d;
	std::string f = power_and_softnet_file(d);
	for (bool every_cpu : {false, true}) {
		SCOPED_TRACE(every_cpu ? "--cpus all" : "default processors");
		std::vector<std::string> args = {"--json", "-a", "pwr_cpu,net_soft"};
		if (every_cpu)
			args.insert(args.end(), {"--cpus", "all"});
		args.push_back(f);
		pym_run r = run_pym(args);
		ASSERT_EQ(r.status, 0) << r.err;
		// 180025 / 100 = 1800.25 MHz for all, 2400.5 and 1200 for the two.
		auto clock = of(r, "interval", "pwr_cpu");
		ASSERT_EQ(clock.size(), every_cpu ? 3u : 1u) << r.out;
		EXPECT_EQ(clock[0]["item"], nlohmann::json({{"cpu", "all"}}));
		expect_values(clock[0]["values"], {{"cpu_clock", 1800.25}}, "all");
		if (every_cpu) {
			expect_values(clock[1]["values"], {{"cpu_clock", 2400.5}}, "cpu 0");
			expect_values(clock[2]["values"], {{"cpu_clock", 1200}}, "cpu 1");
		}
		// Softnet has no "all": both processors, whatever --cpus says
		// of the others.  (200 - 100) / 10 = 10, (3000 - 1000) / 10 = 200.
		auto soft = of(r, "interval", "net_soft");
		ASSERT_EQ(soft.size(), 2u) << r.out;
		EXPECT_EQ(soft[0]["item"], nlohmann::json({{"cpu", 0}}));
		expect_values(soft[0]["values"], {{"packets_processed", 10}}, "cpu 0");
		EXPECT_EQ(soft[1]["item"], nlohmann::json({{"cpu", 1}}));
		expect_values(soft[1]["values"], {{"packets_processed", 200}}, "cpu 1");
		for (const nlohmann::json &a : of(r, "average", "net_soft"))
			EXPECT_NE(a["item"]["cpu"], "all") << a.dump();
	}
	pym_run one = run_pym({"--json", "-a", "net_soft", "--cpus", "1", f});
	ASSERT_EQ(one.status, 0) << one.err;
	auto soft = of(one, "interval", "net_soft");
	ASSERT_EQ(soft.size(), 1u) << one.out;
	EXPECT_EQ(soft[0]["item"], nlohmann::json({{"cpu", 1}}));

	pym_run t = run_pym({"-a", "pwr_cpu,net_soft", f});
	ASSERT_EQ(t.status, 0) << t.err;
	EXPECT_NE(t.out.find("\n10:00:10  all          1800.25\n"), std::string::npos) << t.out;
	EXPECT_EQ(t.out.find("180025"), std::string::npos) << t.out;
}

// The fans of one chip are numbered under the name the dump and the
// exports give them.
TEST(PymRecorded, FansNumberedAsSensors)
{
	temp_dir d;
	std::string f = power_and_softnet_file(d);
	pym_run r = run_pym({"--json", "-a", "pwr_fan", f});
	ASSERT_EQ(r.status, 0) << r.err;
	auto fans = of(r, "interval", "pwr_fan");
	ASSERT_EQ(fans.size(), 3u) << r.out;
	EXPECT_EQ(fans[0]["item"], nlohmann::json({{"chip_name", "nct6775-isa-0290"}, {"sensor", 0}}));
	EXPECT_EQ(fans[1]["item"], nlohmann::json({{"chip_name", "nct6775-isa-0290"}, {"sensor", 1}}));
	EXPECT_EQ(fans[2]["item"], nlohmann::json({{"chip_name", "it8728-isa-0a30"}, {"sensor", 0}}));
	pym_run c = run_pym({"--csv", "-a", "pwr_fan", f});
	ASSERT_EQ(c.status, 0) << c.err;
	EXPECT_NE(c.out.find(",chip_name,sensor,"), std::string::npos) << c.out;
}

// A sample dated where no bucket can be placed (its end, the next
// multiple of N, is beyond the largest time stamp) is told and skipped,
// the others reported as without it; the input ends with status 1.
TEST(PymRecorded, SamplesDatedOutsideTheYearsAreSkipped)
{
	struct dated {
		const char *name;
		int64_t when;
	};
	const dated cases[] = {
		{"largest time stamp", INT64_MAX - 5},
		{"smallest time stamp", INT64_MIN + 5},
		{"year 10000", 253402300800},
	};
	for (const dated &c : cases) {
		SCOPED_TRACE(c.name);
		temp_dir d;
		std::string f = d.file("x.kx");
		{
			kx_file k(f, {{A_CPU, 1}, {A_PCSW}});
			// 0, 600 and 1200 switches a minute apart; the odd sample
			// between the last two.
			k.set(A_PCSW, 0, "context_switches", 0);
			k.sample(100, T0);
			k.set(A_PCSW, 0, "context_switches", 600);
			k.sample(6100, T0 + 60);
			k.set(A_PCSW, 0, "context_switches", 900);
			k.sample(9100, c.when);
			k.set(A_PCSW, 0, "context_switches", 1200);
			k.sample(12100, T0 + 120);
		}
		for (const char *every : {"60", "1073741824"}) {
			SCOPED_TRACE(every);
			pym_run r = run_pym({"--json", "-a", "pcsw", "--every", every, f});
			EXPECT_EQ(r.status, 1) << r.err;
			EXPECT_NE(r.err.find(" is dated " + std::to_string(c.when) +
					     ", outside the years 0000 to 9999: skipped\n"),
				  std::string::npos)
				<< r.err;
			// What is left: 600 switches in 60 s, then 600 in 60 s.
			auto avg = of(r, "average", "pcsw");
			ASSERT_EQ(avg.size(), 1u) << r.out;
			expect_values(avg[0]["values"], {{"context_switches", 10}}, "average");
			EXPECT_EQ(avg[0]["seconds"], 120.0);
		}
	}
	// Such a time on the command line is refused before anything is read.
	pym_run bad = run_pym({"--every", "60", "--until", "9223372036854775807", "/nonexistent"});
	EXPECT_EQ(bad.status, 2);
	EXPECT_NE(bad.err.find("bad time \"9223372036854775807\""), std::string::npos) << bad.err;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// Two samples of n interfaces, v0 to v(n-1), 10 s apart.
std::string interfaces_file(temp_dir &d, int n)
{
	std::string f = d.file("if" + std::to_string(n) + ".kx");
	kx_file k(f, {{A_CPU, 1}, {A_NET_DEV, n}}, 1);
	for (int i = 0; i < n; ++i)
		k.text(A_NET_DEV, i, "interface", "v" + std::to_string(i));
	k.sample(100, T0);
	for (int i = 0; i < n; ++i)
		k.set(A_NET_DEV, i, "rx_bytes", 10240);
	k.sample(1100, T0 + 10);
	return f;
}

struct measured {
	double seconds = 0;
	long peak_kb = 0;
};

measured run_measured(const std::vector<std::string> &args)
{
	std::vector<std::string> argv = {"/bin/sh", "-c", "/usr/bin/time -f %M \"$0\" \"$@\" > /dev/null",
					 binary_path("pym")};
	argv.insert(argv.end(), args.begin(), args.end());
	const char *asan = std::getenv("ASAN_OPTIONS");
	auto t0 = std::chrono::steady_clock::now();
	run_result r = run_isolated(
		argv, {.env = {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=0",
			       "TZ=UTC0"},
		       .timeout_seconds = 300});
	measured m;
	m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	EXPECT_EQ(r.status, 0) << r.err;
	m.peak_kb = std::atol(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1).c_str());
	return m;
}

// Four times the interfaces take about four times as long for the page
// (its charts were matched by a search, sixteen times as long: 3.45 s for
// 50000 interfaces, 60.65 s for 200000), and in the text report under a
// kilobyte more each, the two records' 160 bytes included (its batch of
// 32 records took 2.5 kB each).
TEST(PymRecorded, ManyInterfacesCostInProportion)
{
	temp_dir d;
	const int small = 16000, large = 64000;
	const std::string fs = interfaces_file(d, small), fl = interfaces_file(d, large);
	const std::string page = d.file("page.html");
	// The fastest of two runs of each, against a busy machine.
	auto best = [&](const std::string &f) {
		measured a = run_measured({"--html", page, "-a", "net_dev", f});
		measured b = run_measured({"--html", page, "-a", "net_dev", f});
		return std::min(a.seconds, b.seconds);
	};
	const double ts = best(fs), tl = best(fl);
	EXPECT_LT(tl / ts, 8.0) << small << " interfaces: " << ts << " s, " << large << ": " << tl << " s";
	EXPECT_NE(read_file(page).find("v63999"), std::string::npos);

	if (SANITIZED)
		return; // (the sanitizers' redzones weigh more than the items)
	measured ms = run_measured({"-a", "net_dev", fs}), ml = run_measured({"-a", "net_dev", fl});
	const double per_item = static_cast<double>(ml.peak_kb - ms.peak_kb) * 1024 / (large - small);
	EXPECT_LT(per_item, 1000) << "bytes an interface in the text report (" << ms.peak_kb << " kB for "
				  << small << ", " << ml.peak_kb << " kB for " << large << ")";
}

} // namespace
