// --compare: A, B, their difference and ratio, what changed first and what
// did not left out; the expected rows are computed by hand in the comments.
#include "tests/pym/pym_support.h"

using namespace pymt;

namespace {

constexpr int64_t T0 = 1766484000; // 2025-12-23T10:00:00Z

const char *cpu_fields[] = {"user",  "nice", "system",  "idle",  "iowait",
			    "steal", "irq",  "softirq", "guest", "guest_nice"};

// Two samples 10 s apart: the processor's user and idle ticks (of 1000
// in all) and the context switches of the interval.
void write_side(const std::string &path, uint64_t user, uint64_t idle, uint64_t switches, uint64_t iowait = 0)
{
	kx_file k(path, {{A_CPU, 1}, {A_PCSW}}, 1);
	for (const char *n : cpu_fields)
		k.set(A_CPU, 0, n, 0);
	k.set(A_PCSW, 0, "context_switches", 0);
	k.sample(1000, T0);
	k.set(A_CPU, 0, "user", user);
	k.set(A_CPU, 0, "idle", idle);
	k.set(A_CPU, 0, "iowait", iowait);
	k.set(A_PCSW, 0, "context_switches", switches);
	k.sample(2000, T0 + 10);
}

// The lines after the two "# A:"/"# B:" lines, blanks squeezed.
std::vector<std::string> body(const std::string &out)
{
	std::vector<std::string> lines;
	size_t at = 0;
	int skip = 2;
	while (at < out.size()) {
		size_t nl = out.find('\n', at);
		std::string l = out.substr(at, nl - at);
		at = nl == std::string::npos ? out.size() : nl + 1;
		if (skip > 0) {
			--skip;
			continue;
		}
		std::string squeezed;
		for (char c : l)
			if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' '))
				squeezed += c;
		while (!squeezed.empty() && squeezed.back() == ' ')
			squeezed.pop_back();
		lines.push_back(squeezed);
	}
	return lines;
}

struct compare_case {
	const char *name;
	std::vector<std::string> extra; // arguments before --compare
	std::vector<std::string> want;  // the text after the labels
};

TEST(PymCompare, ShowsWhatChangedLargestFirst)
{
	temp_dir d;
	std::string a = d.file("a.kx"), b = d.file("b.kx");
	// A: user 500, idle 500 of 1000 ticks: 50 % and 50 %; 1000 switches
	// in 10 s: 100/s.  B: user 700, idle 250, iowait 50: 70 %, 25 %, 5 %;
	// 1050 switches: 105/s.
	// Changes: user +20 points (4 thresholds of 5 points), idle -25 (5),
	// iowait +5 (1: exactly the threshold), context switches +5 % (0.5:
	// below 10 %), processes_created 0 and 0 (no change).
	write_side(a, 500, 500, 1000);
	write_side(b, 700, 250, 1050, 50);
	const std::string head = "section item value A B B-A B/A";
	compare_case cases[] = {
		{"default: 10 % or 5 points",
		 {},
		 {"# 3 of 12 values changed by 10 % of A or more (5 points for percentages), largest "
		  "change first; --changed 0 shows all",
		  head, "cpu all idle 50.00 25.00 -25.00 pt 0.50", "cpu all user 50.00 70.00 +20.00 pt 1.40",
		  "cpu all iowait 0.00 5.00 +5.00 pt -"}},
		// 4 %: 2 points, and the switches' 5 % is now at least 4 %.
		{"--changed 4",
		 {"--changed", "4"},
		 {"# 4 of 12 values changed by 4 % of A or more (2 points for percentages), largest "
		  "change first; --changed 0 shows all",
		  head, "cpu all idle 50.00 25.00 -25.00 pt 0.50", "cpu all user 50.00 70.00 +20.00 pt 1.40",
		  "cpu all iowait 0.00 5.00 +5.00 pt -", "pcsw context_switches 100.00 105.00 +5.00 1.05"}},
		// Every row: the changes by size as above, then the rest in A's order.
		{"--changed 0",
		 {"--changed", "0"},
		 {head, "cpu all idle 50.00 25.00 -25.00 pt 0.50", "cpu all user 50.00 70.00 +20.00 pt 1.40",
		  "cpu all iowait 0.00 5.00 +5.00 pt -", "pcsw context_switches 100.00 105.00 +5.00 1.05",
		  "cpu all nice 0.00 0.00 +0.00 pt -", "cpu all system 0.00 0.00 +0.00 pt -",
		  "cpu all steal 0.00 0.00 +0.00 pt -", "cpu all irq 0.00 0.00 +0.00 pt -",
		  "cpu all softirq 0.00 0.00 +0.00 pt -", "cpu all guest 0.00 0.00 +0.00 pt -",
		  "cpu all guest_nice 0.00 0.00 +0.00 pt -", "pcsw processes_created 0.00 0.00 +0.00 -"}},
	};
	for (const compare_case &c : cases) {
		std::vector<std::string> args{"-a", "cpu,pcsw"};
		args.insert(args.end(), c.extra.begin(), c.extra.end());
		args.insert(args.end(), {"--compare", a, b});
		pym_run r = run_pym(args);
		ASSERT_EQ(r.status, 0) << c.name << r.err;
		EXPECT_EQ(body(r.out), c.want) << c.name << "\n" << r.out;
	}

	// JSON and CSV keep every row unless --changed is given, and carry the
	// difference beside the ratio.
	pym_run j = run_pym({"--json", "-a", "cpu,pcsw", "--compare", a, b});
	ASSERT_EQ(j.status, 0) << j.err;
	auto cpu = of(j, "compare", "cpu");
	ASSERT_EQ(cpu.size(), 1u) << j.out;
	EXPECT_EQ(cpu[0]["a"].size(), 10u);
	expect_values(cpu[0]["diff"], {{"user", 20}, {"idle", -25}, {"nice", 0}}, "diff");
	pym_run jc = run_pym({"--json", "-a", "cpu,pcsw", "--changed", "10", "--compare", a, b});
	ASSERT_EQ(jc.status, 0) << jc.err;
	EXPECT_TRUE(of(jc, "compare", "pcsw").empty()) << jc.out;
	auto cpu10 = of(jc, "compare", "cpu");
	ASSERT_EQ(cpu10.size(), 1u) << jc.out;
	EXPECT_EQ(cpu10[0]["a"].size(), 3u) << jc.out;
	pym_run v = run_pym({"--csv", "-a", "pcsw", "--compare", a, b});
	ASSERT_EQ(v.status, 0) << v.err;
	EXPECT_NE(v.out.find("section,item,value,a,b,ratio,diff\r\npcsw,,context_switches,100,105,1.05,5\r\n"),
		  std::string::npos)
		<< v.out;

	pym_run bad = run_pym({"-a", "pcsw", "--changed", "5", a});
	EXPECT_EQ(bad.status, 2) << bad.out;
	EXPECT_NE(bad.err.find("--changed is for --compare"), std::string::npos) << bad.err;
}

} // namespace

namespace {

// An interface that carried nothing in either window says nothing about
// the change: left out, even with --changed 0, unless --zero asks for it.
TEST(PymCompare, AllZeroItemsLeftOutUnlessAsked)
{
	temp_dir d;
	std::string a = d.file("a.kx"), b = d.file("b.kx");
	// eth0 receives 102400 bytes in 10 s in A (10 kB/s), twice that in B
	// (20 kB/s: +10, ratio 2); ifb0 nothing in either.
	auto write = [](const std::string &path, uint64_t rx) {
		kx_file k(path, {{A_NET_DEV, 2}});
		k.text(A_NET_DEV, 0, "interface", "eth0").set(A_NET_DEV, 0, "rx_bytes", 0);
		k.text(A_NET_DEV, 1, "interface", "ifb0").set(A_NET_DEV, 1, "rx_bytes", 0);
		k.sample(1000, T0);
		k.set(A_NET_DEV, 0, "rx_bytes", rx);
		k.sample(2000, T0 + 10);
	};
	write(a, 102400);
	write(b, 204800);
	const std::string zero_line = "# items zero in A and B left out: 1; --zero lists them";
	const std::string eth0 = "net_dev eth0 rx_kBps 10.00 20.00 +10.00 2.00";
	struct zero_case {
		const char *name;
		std::vector<std::string> extra;
		bool zero_told;  // the line saying what was left out
		size_t eth0_rows, ifb0_rows;
	};
	const zero_case cases[] = {
		{"default", {}, true, 1, 0},
		{"--changed 0", {"--changed", "0"}, true, 8, 0},
		{"--changed 0 --zero", {"--changed", "0", "--zero"}, false, 8, 8},
		// Nothing of ifb0 changed: --zero alone shows no more.
		{"--zero", {"--zero"}, false, 1, 0},
	};
	for (const zero_case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<std::string> args{"-a", "net_dev"};
		args.insert(args.end(), c.extra.begin(), c.extra.end());
		args.insert(args.end(), {"--compare", a, b});
		pym_run r = run_pym(args);
		ASSERT_EQ(r.status, 0) << r.err;
		std::vector<std::string> lines = body(r.out);
		EXPECT_EQ(std::count(lines.begin(), lines.end(), zero_line), c.zero_told ? 1 : 0) << r.out;
		EXPECT_EQ(std::count(lines.begin(), lines.end(), eth0), 1) << r.out;
		auto rows_of = [&](const std::string &item) {
			return std::count_if(lines.begin(), lines.end(), [&](const std::string &l) {
				return l.rfind("net_dev " + item + " ", 0) == 0;
			});
		};
		EXPECT_EQ(static_cast<size_t>(rows_of("eth0")), c.eth0_rows) << r.out;
		EXPECT_EQ(static_cast<size_t>(rows_of("ifb0")), c.ifb0_rows) << r.out;
	}

	// JSON keeps every item unless --changed is given.
	auto items = [&](std::vector<std::string> extra) {
		std::vector<std::string> args{"--json", "-a", "net_dev"};
		args.insert(args.end(), extra.begin(), extra.end());
		args.insert(args.end(), {"--compare", a, b});
		pym_run r = run_pym(args);
		EXPECT_EQ(r.status, 0) << r.err;
		std::vector<std::string> v;
		for (const nlohmann::json &j : of(r, "compare", "net_dev"))
			v.push_back(j["item"]["interface"]);
		return v;
	};
	EXPECT_EQ(items({}), std::vector<std::string>({"eth0", "ifb0"}));
	EXPECT_EQ(items({"--changed", "0"}), std::vector<std::string>({"eth0"}));
	EXPECT_EQ(items({"--changed", "0", "--zero"}), std::vector<std::string>({"eth0", "ifb0"}));

	pym_run bad = run_pym({"-a", "net_dev", "--zero", a});
	EXPECT_EQ(bad.status, 2) << bad.out;
	EXPECT_NE(bad.err.find("--zero is for --compare"), std::string::npos) << bad.err;
}

} // namespace
