// lorvdump --remote-write into a real Prometheus server: what the file
// holds is what the server's query API answers (values, label sets, the
// rate of a counter), and the stream of a running collector arrives
// record by record.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/fake_endpoint.h"
#include "tests/support/fixture.h"
#include "tests/support/prometheus_server.h"
#include "tools/remote_write/rw_batch.h"

using nlohmann::json;

namespace {

#define START_PROMETHEUS(server)                                                                             \
	std::string program_ = find_prometheus();                                                            \
	if (program_.empty())                                                                                \
		GTEST_SKIP() << "prometheus is not installed (tools/install-deps.sh installs it)";           \
	prometheus_server server;                                                                            \
	ASSERT_TRUE(server.start(program_)) << server.why

std::vector<json> records_of(const json &dump)
{
	std::vector<json> out;
	for (const json &r : dump["records"])
		if (r.contains("data"))
			out.push_back(r);
	return out;
}

// The one value of an instant query's single series.
double only_value(const json &data)
{
	EXPECT_TRUE(data.is_object());
	if (!data.is_object() || data["result"].size() != 1)
		return NAN;
	return std::stod(data["result"][0]["value"][1].get<std::string>());
}

std::string query(const std::string &q, int64_t t)
{
	return "/api/v1/query?query=" + url_escape(q) + "&time=" + std::to_string(t);
}

// The kernel's name of a block device of this machine, read here for the
// comparison: /sys/dev/block/MAJOR:MINOR links to .../block/NAME.
std::string device_name(uint64_t major, uint64_t minor)
{
	char buf[4096];
	std::string link = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
	ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
	if (n <= 0)
		return "";
	std::string t(buf, static_cast<size_t>(n));
	return t.substr(t.rfind('/') + 1);
}

TEST(PrometheusRemoteWrite, PushedFileIsWhatTheQueriesAnswer)
{
	START_PROMETHEUS(prom);
	temp_dir d;
	std::string file = d.file("sa");
	run_result rec = run_isolated({"lorv", "-S", "DISK", "1", "3", file});
	ASSERT_EQ(rec.status, 0) << rec.err;
	json dump = dump_json(file);
	ASSERT_EQ(dump["complete"], true);
	std::vector<json> recs = records_of(dump);
	ASSERT_EQ(recs.size(), 3u);
	const std::string host = dump["file"]["nodename"];
	const double hz = dump["file"]["ticks_per_second"].get<double>();
	std::vector<int64_t> t;
	for (const json &r : recs)
		t.push_back(r["timestamp"].get<int64_t>());

	run_result push =
		run_isolated({"lorvdump", "--remote-write", prom.write_url(), "--label", "site=lab", file});
	ASSERT_EQ(push.status, 0) << push.err;
	EXPECT_EQ(push.err, "");

	// An instant query: the value of the last record, and the label set.
	json cs = prom.api(query("lorv_context_switches_total", t[2]));
	EXPECT_EQ(only_value(cs), recs[2]["data"]["A_PCSW"][0]["context_switches"].get<double>());
	ASSERT_EQ(cs["result"].size(), 1u);
	EXPECT_EQ(cs["result"][0]["metric"],
		  (json{{"__name__", "lorv_context_switches_total"}, {"host", host}, {"site", "lab"}}));

	// A range query at one-second steps: every record's value, ticks over
	// the tick rate (processor 0 is item 1).
	json range = prom.api(
		"/api/v1/query_range?query=" + url_escape("lorv_cpu_seconds_total{cpu=\"0\",mode=\"user\"}") +
		"&start=" + std::to_string(t[0]) + "&end=" + std::to_string(t[2]) + "&step=1");
	ASSERT_TRUE(range.is_object());
	ASSERT_EQ(range["result"].size(), 1u);
	std::map<int64_t, double> got;
	for (const json &v : range["result"][0]["values"])
		got[v[0].get<int64_t>()] = std::stod(v[1].get<std::string>());
	for (size_t i = 0; i < 3; ++i) {
		ASSERT_TRUE(got.count(t[i])) << t[i];
		EXPECT_EQ(got[t[i]], recs[i]["data"]["A_CPU"][1]["user"].get<double>() / hz) << t[i];
	}

	// The modes of one processor, and a series per processor and mode:
	// guest time is a family of its own.
	json modes = prom.api(query("lorv_cpu_seconds_total{cpu=\"0\"}", t[2]));
	std::set<std::string> mode_names;
	for (const json &s : modes["result"]) {
		mode_names.insert(s["metric"]["mode"].get<std::string>());
		std::set<std::string> keys;
		for (auto it = s["metric"].begin(); it != s["metric"].end(); ++it)
			keys.insert(it.key());
		EXPECT_EQ(keys, (std::set<std::string>{"__name__", "cpu", "host", "mode", "site"}));
	}
	EXPECT_EQ(mode_names, (std::set<std::string>{"user", "nice", "system", "idle", "iowait", "irq",
						     "softirq", "steal"}));
	const size_t processors = recs[2]["data"]["A_CPU"].size() - 1;
	EXPECT_EQ(only_value(prom.api(query("count(lorv_cpu_seconds_total)", t[2]))), processors * 8.0);
	json all = prom.api(query("lorv_cpu_seconds_total{cpu=\"all\"}", t[2]));
	EXPECT_TRUE(all.is_object() && all["result"].empty()) << all;

	// rate() over the records: with samples at both ends of the range
	// nothing is extrapolated, so it is the increase over the time.
	const double v0 = recs[0]["data"]["A_PCSW"][0]["context_switches"].get<double>();
	const double v2 = recs[2]["data"]["A_PCSW"][0]["context_switches"].get<double>();
	double rate = only_value(prom.api(
		query("rate(lorv_context_switches_total[" + std::to_string(t[2] - t[0]) + "s])", t[2])));
	EXPECT_NEAR(rate, (v2 - v0) / static_cast<double>(t[2] - t[0]), 1e-9 * std::abs(v2 - v0) + 1e-9);

	// Disks by the kernel's name, with their numbers, in bytes.
	const json &disks = recs[2]["data"]["A_DISK"];
	ASSERT_FALSE(disks.empty());
	for (const json &disk : disks) {
		uint64_t maj = disk["dev_major"], min = disk["dev_minor"];
		std::string name = device_name(maj, min);
		SCOPED_TRACE(name);
		json v = prom.api(query("lorv_disk_read_bytes_total{major=\"" + std::to_string(maj) +
						"\",minor=\"" + std::to_string(min) + "\"}",
					t[2]));
		EXPECT_EQ(only_value(v), disk["sectors_read"].get<double>() * 512);
		ASSERT_EQ(v["result"].size(), 1u);
		EXPECT_EQ(v["result"][0]["metric"]["device"], name);
	}
}

TEST(PrometheusRemoteWrite, StreamOfTheCollectorArrivesRecordByRecord)
{
	START_PROMETHEUS(prom);
	const std::string lorv = binary_path("lorv"), lorvdump = binary_path("lorvdump");
	int64_t start = time(nullptr);
	run_result r =
		run_isolated({"/bin/sh", "-c",
			      lorv + " -Z 1 3 | " + lorvdump + " --remote-write " + prom.write_url() + " -"});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	int64_t end = time(nullptr);
	char host[256] = {};
	gethostname(host, sizeof host - 1);
	json c = prom.api(query("count_over_time(lorv_context_switches_total{host=\"" + std::string(host) +
					"\"}[" + std::to_string(end - start + 5) + "s])",
				end + 1));
	EXPECT_EQ(only_value(c), 3.0);

	// Each record is sent when it is read, not at the end of the stream:
	// a request per record, each within a second of its time stamp (a
	// time stamp is the whole second of the sample).
	fake_endpoint ep({}, {204, ""});
	r = run_isolated({"/bin/sh", "-c",
			  lorv + " -Z 1 3 | " + lorvdump + " --remote-write " + ep.url() +
				  " --batch-samples 100000 -"});
	ASSERT_EQ(r.status, 0) << r.err;
	std::vector<fake_request> reqs = ep.requests();
	ASSERT_EQ(reqs.size(), 3u);
	for (const fake_request &q : reqs) {
		std::vector<rw_decoded_series> series;
		ASSERT_TRUE(rw_decode(q.body, series));
		ASSERT_FALSE(series.empty());
		int64_t ts = series[0].samples.at(0).first;
		for (const rw_decoded_series &s : series)
			for (const auto &[ms, v] : s.samples)
				EXPECT_EQ(ms, ts); // one record per request
		EXPECT_GE(q.arrived_ms, ts);
		EXPECT_LT(q.arrived_ms - ts, 2000)
			<< "sent " << q.arrived_ms - ts << " ms after the sample's second";
	}
	EXPECT_GE(reqs[2].arrived_ms - reqs[0].arrived_ms, 1500);
}

// TLS through libcurl: the endpoint's certificate is checked against
// --ca-file; one that does not check out is not tried again.
TEST(PrometheusRemoteWrite, TlsIsCheckedAgainstTheCaFile)
{
	std::string program = find_prometheus();
	if (program.empty())
		GTEST_SKIP() << "prometheus is not installed (tools/install-deps.sh installs it)";
	prometheus_server prom;
	ASSERT_TRUE(prom.start(program, true)) << prom.why;
	ASSERT_EQ(prom.write_url().rfind("https://", 0), 0u);
	temp_dir d;
	std::string file = d.file("sa");
	run_result rec = run_isolated({"lorv", "1", "2", file});
	ASSERT_EQ(rec.status, 0) << rec.err;
	json dump = dump_json(file);
	std::vector<json> recs = records_of(dump);
	ASSERT_EQ(recs.size(), 2u);

	run_result bad = run_isolated({"lorvdump", "--remote-write", prom.write_url(), "--retry-delay", "10", file});
	EXPECT_EQ(bad.status, 2);
	EXPECT_NE(bad.err.find("not sent: "), std::string::npos) << bad.err;
	EXPECT_NE(bad.err.find("certificate"), std::string::npos) << bad.err;

	run_result good = run_isolated({"lorvdump", "--remote-write", prom.write_url(), "--ca-file", prom.ca_file, file});
	ASSERT_EQ(good.status, 0) << good.err;
	EXPECT_EQ(good.err, "");
	const int64_t t = recs[1]["timestamp"];
	EXPECT_EQ(only_value(prom.api(query("lorv_context_switches_total", t))),
		  recs[1]["data"]["A_PCSW"][0]["context_switches"].get<double>());
}

} // namespace
