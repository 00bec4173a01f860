// --top, --sort and the busiest-10 rule: which items are shown, in which
// order, per interval and in the averages; the expected orders are worked
// out by hand from the rates written (comments beside each case).
#include <fmt/format.h>

#include "tests/pym/pym_support.h"

using namespace pymt;

namespace {

constexpr int64_t T0 = 1766484000; // 2025-12-23T10:00:00Z
constexpr int IFACES = 12;

// Interface i ("if00".."if11") receives rx[i] kB/s and sends tx[i] kB/s
// over the first 10 s; over the next 10 s the same, except if10, which
// receives 31 kB/s.
//
//   i      0  1  2  3  4  5  6  7  8  9 10 11
//   rx     5 12  0  7  3 12  1  9  2  4 11  6
//   tx     8  0 20  0  0  0  1  0  0  0  0  0
//   rx+tx 13 12 20  7  3 12  2  9  2  4 11  6   (first interval)
//
// The main value of an interface is rx_kBps + tx_kBps.  Busiest first,
// ties in the order recorded:
//   first interval:  if02 if00 if01 if05 if10 if07 if03 if11 if09 if04 | if06 if08
//   second (if10 42-11=31+0): if10 if02 if00 if01 if05 if07 if03 if11 if09 if04 | if06 if08
//   averages (if10 rx (11+31)/2 = 21): the same as the second.
const uint64_t rx_kBps[IFACES] = {5, 12, 0, 7, 3, 12, 1, 9, 2, 4, 11, 6};
const uint64_t tx_kBps[IFACES] = {8, 0, 20, 0, 0, 0, 1, 0, 0, 0, 0, 0};

std::string name_of(int i)
{
	return fmt::format("if{:02}", i);
}

void write_interfaces(const std::string &path)
{
	kx_file k(path, {{A_NET_DEV, IFACES}});
	uint64_t rx[IFACES] = {}, tx[IFACES] = {};
	auto put = [&] {
		for (int i = 0; i < IFACES; ++i) {
			k.text(A_NET_DEV, i, "interface", name_of(i));
			k.set(A_NET_DEV, i, "rx_bytes", rx[i]);
			k.set(A_NET_DEV, i, "tx_bytes", tx[i]);
		}
	};
	put();
	k.sample(1000, T0);
	for (int step = 1; step <= 2; ++step) {
		for (int i = 0; i < IFACES; ++i) {
			uint64_t r = step == 2 && i == 10 ? 31 : rx_kBps[i];
			rx[i] += r * 1024 * 10;
			tx[i] += tx_kBps[i] * 1024 * 10;
		}
		put();
		k.sample(1000 + 1000 * static_cast<uint64_t>(step), T0 + 10 * step);
	}
}

// The items of the text lines that begin with when, in order, and "+N"
// for a line saying that N more are left out; header lines are skipped.
std::vector<std::string> shown(const std::string &out, const std::string &when, const std::string &section)
{
	std::vector<std::string> v;
	size_t at = 0;
	while (at < out.size()) {
		size_t nl = out.find('\n', at);
		std::string line = out.substr(at, nl - at);
		at = nl == std::string::npos ? out.size() : nl + 1;
		if (line.rfind(when + " ", 0) != 0)
			continue;
		std::string rest = line.substr(when.size());
		rest.erase(0, rest.find_first_not_of(' '));
		std::string first = rest.substr(0, rest.find(' '));
		if (first == section)
			continue;
		if (rest.find(" more items, --top 0 shows all") != std::string::npos)
			first = "+" + first;
		v.push_back(first);
	}
	return v;
}

std::vector<std::string> names(std::initializer_list<int> ids)
{
	std::vector<std::string> v;
	for (int i : ids)
		v.push_back(i < 0 ? "+" + std::to_string(-i) : name_of(i));
	return v;
}

struct order_case {
	const char *name;
	std::vector<std::string> args;
	std::vector<std::string> first, second, average; // text: the items of each block
};

TEST(PymItems, TopAndSortPerIntervalAndInTheAverages)
{
	temp_dir d;
	std::string f = d.file("n.kx");
	write_interfaces(f);
	const order_case cases[] = {
		// More than 10 items: the busiest 10 and a line for the other 2.
		{"default",
		 {},
		 names({2, 0, 1, 5, 10, 7, 3, 11, 9, 4, -2}),
		 names({10, 2, 0, 1, 5, 7, 3, 11, 9, 4, -2}),
		 names({10, 2, 0, 1, 5, 7, 3, 11, 9, 4, -2})},
		{"--top 3",
		 {"--top", "3"},
		 names({2, 0, 1, -9}),
		 names({10, 2, 0, -9}),
		 names({10, 2, 0, -9})},
		// Every item: the intervals as recorded, the averages busiest first.
		{"--top 0",
		 {"--top", "0"},
		 names({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
		 names({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
		 names({10, 2, 0, 1, 5, 7, 3, 11, 9, 4, 6, 8})},
		// tx: if02 20, if00 8, if06 1, the rest 0 in the order recorded.
		{"--sort tx_kBps",
		 {"--sort", "tx_kBps"},
		 names({2, 0, 6, 1, 3, 4, 5, 7, 8, 9, -2}),
		 names({2, 0, 6, 1, 3, 4, 5, 7, 8, 9, -2}),
		 names({2, 0, 6, 1, 3, 4, 5, 7, 8, 9, -2})},
		// rx: first 12 12 11 9 (if01 if05 if10 if07); second if10 31;
		// averages if10 21, if01 12, if05 12, if07 9.
		{"--sort net_dev:rx_kBps --top 4",
		 {"--sort", "net_dev:rx_kBps", "--top", "4"},
		 names({1, 5, 10, 7, -8}),
		 names({10, 1, 5, 7, -8}),
		 names({10, 1, 5, 7, -8})},
		// The short form of the section names the same one.
		{"--sort net:rx_kBps --top 2",
		 {"--sort", "net:rx_kBps", "--top", "2"},
		 names({1, 5, -10}),
		 names({10, 1, -10}),
		 names({10, 1, -10})},
	};
	for (const order_case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<std::string> args{"-a", "net_dev"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		args.push_back(f);
		pym_run r = run_pym(args);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(shown(r.out, "10:00:10", "net_dev"), c.first) << r.out;
		EXPECT_EQ(shown(r.out, "10:00:20", "net_dev"), c.second) << r.out;
		EXPECT_EQ(shown(r.out, "Average:", "net_dev"), c.average) << r.out;

		// The summary orders and cuts its averages alike.
		args.insert(args.begin(), "--summary");
		pym_run s = run_pym(args);
		ASSERT_EQ(s.status, 0) << s.err;
		EXPECT_EQ(shown(s.out, "Average:", "net_dev"), c.average) << s.out;
		EXPECT_TRUE(shown(s.out, "10:00:10", "net_dev").empty()) << s.out;
	}
}

// JSON Lines (and CSV) carry every item in the order recorded unless
// --top or --sort is given.
TEST(PymItems, JsonKeepsEveryItemUnlessAsked)
{
	temp_dir d;
	std::string f = d.file("n.kx");
	write_interfaces(f);
	auto order = [](const std::vector<nlohmann::json> &lines, int64_t end) {
		std::vector<std::string> v;
		for (const nlohmann::json &j : lines)
			if (end == 0 || j["end"] == fmt::format("2025-12-23T10:00:{:02}Z", end))
				v.push_back(j["item"]["interface"]);
		return v;
	};
	struct json_case {
		const char *name;
		std::vector<std::string> args;
		std::vector<std::string> first, average;
	};
	const json_case cases[] = {
		{"default", {}, names({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), names({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
		{"--top 2", {"--top", "2"}, names({2, 0}), names({10, 2})},
		{"--sort tx_kBps",
		 {"--sort", "tx_kBps"},
		 names({2, 0, 6, 1, 3, 4, 5, 7, 8, 9, 10, 11}),
		 names({2, 0, 6, 1, 3, 4, 5, 7, 8, 9, 10, 11})},
	};
	for (const json_case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<std::string> args{"--json", "-a", "net_dev"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		args.push_back(f);
		pym_run r = run_pym(args);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(order(of(r, "interval", "net_dev"), 10), c.first) << r.out;
		EXPECT_EQ(order(of(r, "average", "net_dev"), 0), c.average) << r.out;
	}
	// The kept averages are whole: if10's average rx (11 + 31) / 2.
	pym_run t = run_pym({"--json", "--summary", "--top", "1", "-a", "net_dev", f});
	ASSERT_EQ(t.status, 0) << t.err;
	auto avg = of(t, "average", "net_dev");
	ASSERT_EQ(avg.size(), 1u) << t.out;
	expect_values(avg[0]["values"], {{"rx_kBps", 21}, {"tx_kBps", 0}}, "if10 average");
	expect_values(avg[0]["min"], {{"rx_kBps", 11}}, "if10 min");
	expect_values(avg[0]["max"], {{"rx_kBps", 31}}, "if10 max");
}

// Processors: "all" stays first and is not counted; the busiest is the
// one with the least idle time.
TEST(PymItems, AllProcessorsLineStaysFirst)
{
	temp_dir d;
	std::string f = d.file("c.kx");
	{
		// 1000 ticks per processor in 10 s; idle 900, 200, 500: busy
		// 10 %, 80 %, 50 %.
		kx_file k(f, {{A_CPU, 4}}, 4);
		const char *fields[] = {"user", "nice", "system", "idle", "iowait", "steal", "irq", "softirq", "guest", "guest_nice"};
		for (int i = 0; i < 4; ++i)
			for (const char *n : fields)
				k.set(A_CPU, i, n, 0);
		k.sample(1000, T0);
		const uint64_t idle[3] = {900, 200, 500};
		for (int c = 0; c < 3; ++c) {
			k.set(A_CPU, c + 1, "idle", idle[c]);
			k.set(A_CPU, c + 1, "user", 1000 - idle[c]);
		}
		k.set(A_CPU, 0, "idle", 1600);
		k.set(A_CPU, 0, "user", 1400);
		k.sample(2000, T0 + 10);
	}
	const order_case cases[] = {
		{"--top 1", {"--top", "1"}, {"all", "1", "+2"}, {}, {"all", "1", "+2"}},
		{"--sort idle --top 2", {"--sort", "idle", "--top", "2"}, {"all", "0", "2", "+1"}, {}, {"all", "0", "2", "+1"}},
		// Four items: no cut, the intervals as recorded.
		{"default", {}, {"all", "0", "1", "2"}, {}, {"all", "1", "2", "0"}},
	};
	for (const order_case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<std::string> args{"-a", "cpu", "--cpus", "all"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		args.push_back(f);
		pym_run r = run_pym(args);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(shown(r.out, "10:00:10", "cpu"), c.first) << r.out;
		EXPECT_EQ(shown(r.out, "Average:", "cpu"), c.average) << r.out;
	}
}

TEST(PymItems, BadSortColumns)
{
	temp_dir d;
	std::string f = d.file("n.kx");
	write_interfaces(f);
	struct bad_case {
		std::vector<std::string> args;
		const char *message;
	};
	const bad_case cases[] = {
		{{"--sort", "nosuch"}, "--sort: no section of the report (-a) has a value \"nosuch\""},
		{{"--sort", "disk:util_pct"}, "--sort: no section of the report (-a) has a value \"disk:util_pct\""},
		{{"--sort", "cpu:rx_kBps"}, "\"cpu:rx_kBps\""},
		{{"--sort", "bogus:rx_kBps"}, "--sort: bad column \"bogus:rx_kBps\""},
		{{"--sort", "net_dev:"}, "--sort: bad column \"net_dev:\""},
		{{"--sort", "rx_kBps,"}, "--sort: bad column"},
		{{"--top", "-1"}, "--top"},
		{{"--top", "many"}, "--top"},
		{{"--top", "2", "-i"}, "excludes"},
	};
	for (const bad_case &c : cases) {
		std::vector<std::string> args{"-a", "net_dev"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		args.push_back(f);
		SCOPED_TRACE(c.args[1]);
		pym_run r = run_pym(args);
		EXPECT_EQ(r.status, 2) << r.out;
		EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
		EXPECT_TRUE(r.out.empty()) << r.out;
	}
}

} // namespace
