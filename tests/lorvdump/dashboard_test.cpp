// The shipped Grafana dashboard against the real Prometheus: a file of
// known values pushed by remote write into one server, the same day
// scraped from lorvdump --serve by another; every query of every panel,
// its variables given as Grafana gives them, returns series with the
// labels its legend names, and the values worked out by hand from the
// fixture's arithmetic (serve_support.h).
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/lorvdump/serve_support.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_endpoint.h"
#include "tests/support/fixture.h"
#include "tests/support/prometheus_server.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using keys = std::set<std::string>;

// What a query of the dashboard must answer: the label names of every
// series (besides the instance and job of a scrape), and, when the value
// is known, the value of the series whose label `pick` has the value
// `picked` (every series when pick is empty).
struct expectation {
	const char *panel, *ref;
	keys labels;
	double value = NAN;
	const char *pick = "", *picked = "";
};

constexpr double GiB = 1024.0 * 1024 * 1024, MiB = 1024.0 * 1024;
// The last sample of the file is sample 12; the counters grow by their
// step every 10 s.
const std::vector<expectation> expected = {
	{"Seconds since the newest record", "A", {"host"}},
	{"Records a minute",
	 "A",
	 {"host", "ticks_per_second", "processors", "sysname", "release", "machine"}},
	{"Scrape targets up", "A", {"instance", "job"}, 1},
	// user 100 ticks in 10 s at 100 a second on one processor, idle 800.
	{"Share of the processors by mode", "A", {"host", "mode"}, 0.1, "mode", "user"},
	{"Share of the processors by mode", "A", {"host", "mode"}, 0.8, "mode", "idle"},
	// 4194304 kB - (2097152 - 1024 x 12) kB.
	{"Memory", "A", {"host"}, (4194304.0 - 2097152 + 12288) * 1024},
	{"Memory", "B", {"host"}, (524288.0 + 65536) * 1024},
	{"Memory", "C", {"host"}, 4194304.0 * 1024},
	{"Memory", "D", {"host"}, (1048576.0 - 786432) * 1024},
	{"Load average", "A", {"host"}, 1.62},
	{"Load average", "B", {"host"}, 1.2},
	{"Load average", "C", {"host"}, 1.0},
	{"Load average", "D", {"host"}, 1},
	{"Run queue", "A", {"host"}, 3},
	{"Run queue", "B", {"host"}, 1},
	// 200000 us in 10 s; 100000 us; 50000 us.
	{"Share of time tasks were held up", "A", {"host"}, 0.02},
	{"Share of time tasks were held up", "B", {"host"}, 0.01},
	{"Share of time tasks were held up", "C", {"host"}, 0.005},
	{"Share of time tasks were held up", "D", {"host"}, 0.01},
	{"Share of time tasks were held up", "E", {"host"}, 0.005},
	// 500 ms in 10 s; 1000 and 2000 sectors of 512 bytes in 10 s.
	{"Busy", "A", {"host", "device", "major", "minor"}, 0.05},
	{"Throughput", "A", {"host", "device", "major", "minor"}, 51200},
	{"Throughput", "B", {"host", "device", "major", "minor"}, 102400},
	// 125000 and 250000 bytes in 10 s.
	{"Throughput", "A", {"host", "interface"}, 12500},
	{"Throughput", "B", {"host", "interface"}, 25000},
	// 1 - (30 GiB - 12 MiB) / 100 GiB.
	{"Used", "A", {"host", "device", "mountpoint"}, 1 - (30 * GiB - 12 * MiB) / (100 * GiB)},
	{"Available, now and in 4 hours at the rate of the last 6",
	 "A",
	 {"host", "device", "mountpoint"},
	 30 * GiB - 12 * MiB},
	// 1 MiB less every 10 s: 1440 MiB less in 4 hours.
	{"Available, now and in 4 hours at the rate of the last 6",
	 "B",
	 {"host", "device", "mountpoint"},
	 30 * GiB - 12 * MiB - 1440 * MiB},
};

std::string query(const std::string &q, int64_t t)
{
	return "/api/v1/query?query=" + url_escape(q) + "&time=" + std::to_string(t);
}

// A regular expression that matches s alone (as Grafana writes a
// variable's value into a =~ matcher).
std::string regex_quoted(const std::string &s)
{
	std::string out;
	for (char c : s) {
		if (std::string_view(".+*?()[]{}|^$\\").find(c) != std::string_view::npos)
			out += "\\\\";
		out += c;
	}
	return out;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
	for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
		s.replace(at, from.size(), to);
	return s;
}

TEST(Dashboard, EveryQueryAnswersWithItsLabelsAndTheFilesValues)
{
	std::string program = find_prometheus();
	if (program.empty())
		GTEST_SKIP() << "prometheus is not installed (tools/install-deps.sh installs it)";
	json dash = json::parse(read_file(LORV_SOURCE_DIR "/packaging/grafana/lorv-hosts.json"));

	// One row per question, in this order.
	std::vector<std::string> rows;
	for (const json &p : dash["panels"])
		if (p["type"] == "row")
			rows.push_back(p["title"]);
	EXPECT_EQ(rows,
		  (std::vector<std::string>{"Is the host recording?", "CPU by mode", "Memory used",
					    "Load and run queue", "Pressure", "Disks: busy and throughput",
					    "Network interfaces: throughput", "Filesystems used"}));

	// Thirteen samples ten seconds apart, the last a few seconds ago.
	temp_dir tmp;
	const int64_t last = time(nullptr) - 5;
	std::string dir = tmp.file("day");
	mkdir(dir.c_str(), 0755);
	std::vector<int64_t> times;
	for (int i = 0; i < 13; ++i)
		times.push_back(last - 10 * (12 - i));
	const std::string file = dir + "/" + serve_support::daily_name(last);
	{
		dft::state_guard g;
		serve_support::write_samples(file, times);
	}
	utsname u{};
	uname(&u);
	const std::string host = u.nodename;

	prometheus_server pushed;
	ASSERT_TRUE(pushed.start(program)) << pushed.why;
	run_result push = run_isolated({"lorvdump", "--remote-write", pushed.write_url(), file});
	ASSERT_EQ(push.status, 0) << push.err;

	// The scraped form: lorvdump --serve on the same directory.
	const int port = unused_loopback_port();
	pid_t serve = fork();
	if (serve == 0) {
		std::string bin = binary_path("lorvdump"), where = "127.0.0.1:" + std::to_string(port);
		execl(bin.c_str(), bin.c_str(), "--serve", where.c_str(), dir.c_str(),
		      static_cast<char *>(nullptr));
		_exit(127);
	}
	struct stop_serve {
		pid_t pid;
		~stop_serve()
		{
			kill(pid, SIGTERM);
			waitpid(pid, nullptr, 0);
		}
	} stopper{serve};
	prometheus_server scraped;
	scraped.scrape_target = "127.0.0.1:" + std::to_string(port);
	ASSERT_TRUE(scraped.start(program)) << scraped.why;
	bool scraping = false;
	for (int i = 0; i < 100 && !scraping; ++i) {
		std::this_thread::sleep_for(100ms);
		json r = scraped.api(query("lorv_last_record_timestamp_seconds", time(nullptr) + 1));
		scraping = r.is_object() && !r["result"].empty();
	}
	ASSERT_TRUE(scraping) << "the scrape of lorvdump --serve brought nothing";

	// The host variable's values (label_values(lorv_host_info, host)).
	json hosts = pushed.api("/api/v1/label/host/values?match[]=lorv_host_info");
	EXPECT_EQ(hosts, json::array({host}));

	std::set<std::pair<std::string, std::string>> checked;
	size_t targets = 0;
	for (const json &p : dash["panels"]) {
		if (p["type"] == "row")
			continue;
		EXPECT_EQ(p["datasource"]["uid"], "${datasource}");
		for (const json &t : p["targets"]) {
			++targets;
			const std::string title = p["title"], ref = t["refId"];
			std::string expr = t["expr"];
			SCOPED_TRACE(title + " " + ref + ": " + expr);
			expr = replace_all(expr, "$host", regex_quoted(host));
			expr = replace_all(expr, "$__rate_interval", "1m");
			// The liveness queries read what a scrape adds; the others
			// the pushed records, at the last one.
			bool live = expr.find("up{") != std::string::npos ||
				    expr.find("lorv_last_record_timestamp_seconds") != std::string::npos;
			json data = live ? scraped.api(query(expr, time(nullptr) + 1))
					 : pushed.api(query(expr, last));
			ASSERT_TRUE(data.is_object());
			ASSERT_FALSE(data["result"].empty()) << "no data";
			// The legend's labels, and the labels of the expected set.
			std::string legend = t["legendFormat"];
			bool found = false;
			for (const expectation &e : expected) {
				if (title != e.panel || ref != e.ref)
					continue;
				keys want = e.labels;
				if (live)
					want.insert({"instance", "job"});
				std::vector<const json *> series;
				bool labels_match = true;
				for (const json &s : data["result"]) {
					keys got;
					for (auto it = s["metric"].begin(); it != s["metric"].end(); ++it)
						if (it.key() != "__name__")
							got.insert(it.key());
					labels_match = labels_match && got == want;
					if (!*e.pick || s["metric"].value(e.pick, "") == e.picked)
						series.push_back(&s);
				}
				if (!labels_match)
					continue; // another panel of this title (disks, interfaces)
				found = true;
				checked.insert({title, ref});
				for (size_t at = legend.find("{{"); at != std::string::npos;
				     at = legend.find("{{", at + 2)) {
					std::string name =
						legend.substr(at + 2, legend.find("}}", at) - at - 2);
					// (instance: the scrape's, or the shipper's)
					EXPECT_TRUE(want.count(name) || name == "instance")
						<< "the legend names " << name;
				}
				if (std::isnan(e.value))
					continue;
				ASSERT_FALSE(series.empty());
				for (const json *s : series) {
					double v = std::stod((*s)["value"][1].get<std::string>());
					EXPECT_NEAR(v, e.value, 1e-9 * std::abs(e.value) + 1e-12)
						<< s->dump();
					if (*e.pick == 0 && e.labels.count("host")) {
						EXPECT_EQ((*s)["metric"]["host"], host);
					}
				}
			}
			EXPECT_TRUE(found)
				<< "no expectation has these labels: " << data["result"][0]["metric"];
		}
	}
	EXPECT_EQ(targets, 27u);
	EXPECT_EQ(checked.size(), 27u - 2); // two titles appear twice (Throughput)
	// The liveness figure: the scrape's time less the last record's.
	json age = scraped.api(
		query("time() - max_over_time(lorv_last_record_timestamp_seconds[1h])", time(nullptr) + 1));
	ASSERT_EQ(age["result"].size(), 1u);
	double a = std::stod(age["result"][0]["value"][1].get<std::string>());
	EXPECT_GE(a, 4);
	EXPECT_LT(a, 60);
}

} // namespace
