// lorvdump --remote-write URL --follow DIR: the shipper of the daily files,
// run as its unit runs it, against a real Prometheus server (without an
// out-of-order window, so that a sample sent out of order or a clock
// that moved the head block ahead is refused as a default server refuses
// it) and, where the test must choose the server's clock, against the
// fake endpoint.
//
// The records are written by lorv_append_records, the data file's own
// writer with time stamps chosen one second apart: minutes of recorded
// time are written in seconds, so that an outage of ten minutes of
// records, or twenty kills during a stream, take seconds of the test's
// time.  The clock test runs the real lorv under faketime.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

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
	server.out_of_order_window = false;                                                                  \
	ASSERT_TRUE(server.start(program_)) << server.why

// A program run in the background, its standard error appended to a file.
pid_t spawn(const std::vector<std::string> &argv, const std::string &err_path)
{
	pid_t pid = fork();
	if (pid == 0) {
		int null = open("/dev/null", O_RDWR);
		int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
		dup2(null, STDIN_FILENO);
		dup2(null, STDOUT_FILENO);
		dup2(err, STDERR_FILENO);
		std::vector<char *> args;
		for (const std::string &a : argv)
			args.push_back(const_cast<char *>(a.c_str()));
		args.push_back(nullptr);
		execv(args[0], args.data());
		_exit(127);
	}
	return pid;
}

// Sends sig and waits; the wait status.
int stop(pid_t pid, int sig)
{
	kill(pid, sig);
	int st = 0;
	waitpid(pid, &st, 0);
	return st;
}

int wait_exit(pid_t pid, int timeout_s)
{
	for (int i = 0; i < timeout_s * 20; ++i) {
		int st = 0;
		if (waitpid(pid, &st, WNOHANG) == pid)
			return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	stop(pid, SIGKILL);
	return -1;
}

bool eventually(int timeout_s, const std::function<bool()> &f)
{
	for (int i = 0; i < timeout_s * 10; ++i) {
		if (f())
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
	return f();
}

std::string today_name()
{
	time_t t = time(nullptr);
	struct tm tm {};
	localtime_r(&t, &tm);
	char buf[32];
	strftime(buf, sizeof buf, "kx%Y%m%d", &tm);
	return buf;
}

// Appends count records stamped start, start + 1, ... to file.
void append_records(const std::string &file, int64_t start, int count, int spacing_ms = 0,
		    const std::string &host = "")
{
	std::vector<std::string> argv{binary_path("lorv_append_records"), file, std::to_string(start),
				      std::to_string(count), std::to_string(spacing_ms)};
	if (!host.empty())
		argv.push_back(host);
	run_result r = run_isolated(argv, {.timeout_seconds = 120});
	ASSERT_EQ(r.status, 0) << r.err;
}

std::vector<std::string> shipper_args(const std::string &url, const std::string &dir,
				      const std::string &state, std::vector<std::string> more = {})
{
	std::vector<std::string> a{binary_path("lorvdump"),
				   "--remote-write",
				   url,
				   "--follow",
				   dir,
				   "--state",
				   state,
				   "--retry-delay",
				   "50",
				   "--max-retry-delay",
				   "300",
				   "--max-delay",
				   "100"};
	a.insert(a.end(), more.begin(), more.end());
	return a;
}

std::string query(const std::string &q, int64_t t)
{
	return "/api/v1/query?query=" + url_escape(q) + "&time=" + std::to_string(t);
}

// The value of an instant query's one series; -1 when it has none.
double value_of(const prometheus_server &p, const std::string &q, int64_t t)
{
	json d = p.api(query(q, t));
	if (!d.is_object() || d["result"].size() != 1)
		return -1;
	return std::stod(d["result"][0]["value"][1].get<std::string>());
}

// Records of a host between from and from + span (the newest sample of
// each counts once per record).
double records_stored(const prometheus_server &p, const std::string &host, int64_t from, int64_t span)
{
	return value_of(p,
			"count_over_time(lorv_context_switches_total{host=\"" + host + "\"}[" +
				std::to_string(span) + "s])",
			from + span - 1);
}

TEST(Ship, OutageOfTenMinutesOfRecordsLosesNothingAndKeepsOrder)
{
	START_PROMETHEUS(prom);
	temp_dir d;
	const std::string dir = d.file("kx"), state = d.file("position"), err = d.file("err");
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	const std::string file = dir + "/" + today_name();
	const int64_t start = time(nullptr) - 900;
	append_records(file, start, 20, 0, "outage-host");
	pid_t ship = spawn(shipper_args(prom.write_url(), dir, state, {"--report-every", "1"}), err);
	ASSERT_TRUE(eventually(30, [&] { return records_stored(prom, "outage-host", start, 2000) == 20; }))
		<< read_file(err);

	// The server goes away; ten minutes of one-second records are
	// written meanwhile.
	prom.stop();
	append_records(file, start + 20, 600, 2);
	ASSERT_TRUE(eventually(20, [&] { return read_file(err).find("records wait") != std::string::npos; }))
		<< read_file(err);
	std::string during = read_file(err);
	EXPECT_NE(during.find("unreachable since "), std::string::npos) << during;
	// Records wait while the server is away, and the oldest is told.
	size_t about = during.find("about ");
	ASSERT_NE(about, std::string::npos) << during;
	EXPECT_GT(std::stoi(during.substr(about + 6)), 0) << during;
	EXPECT_NE(during.find(", the oldest of "), std::string::npos) << during;
	ASSERT_TRUE(prom.start(program_)) << prom.why;
	ASSERT_TRUE(eventually(60, [&] { return records_stored(prom, "outage-host", start, 2000) == 620; }))
		<< records_stored(prom, "outage-host", start, 2000) << "\n"
		<< read_file(err);
	EXPECT_EQ(stop(ship, SIGTERM), 0);
	const std::string messages = read_file(err);
	// Nothing refused: no sample went out of order, none was dropped.
	EXPECT_EQ(messages.find("refused"), std::string::npos) << messages;
	EXPECT_NE(messages.find("reachable again after "), std::string::npos) << messages;
	// Every second of the 620 has its sample.
	json range = prom.api("/api/v1/query_range?query=" +
			      url_escape("lorv_context_switches_total{host=\"outage-host\"}") + "&start=" +
			      std::to_string(start) + "&end=" + std::to_string(start + 619) + "&step=1");
	ASSERT_TRUE(range.is_object());
	ASSERT_EQ(range["result"].size(), 1u);
	EXPECT_EQ(range["result"][0]["values"].size(), 620u);
	EXPECT_EQ(value_of(prom, "lorv_last_record_timestamp_seconds{host=\"outage-host\"}", start + 619),
		  static_cast<double>(start + 619));
}

// A first run that the server heard but that died before its state file
// was written: the next run starts from the file's beginning again, and
// what the server holds already is neither refused nor sent twice.
TEST(Ship, FirstRunGoneBeforeItsStateFileIsRefusedNothing)
{
	START_PROMETHEUS(prom);
	temp_dir d;
	const std::string dir = d.file("kx"), state = d.file("position"), err = d.file("err");
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	const std::string file = dir + "/" + today_name();
	const int64_t start = time(nullptr) - 1200;
	append_records(file, start, 30, 0, "first-host");
	pid_t first = spawn(shipper_args(prom.write_url(), dir, state, {"--once"}), err);
	ASSERT_EQ(wait_exit(first, 60), 0) << read_file(err);
	ASSERT_EQ(records_stored(prom, "first-host", start, 2000), 30.0) << read_file(err);
	ASSERT_EQ(unlink(state.c_str()), 0);
	append_records(file, start + 30, 10, 1);
	pid_t again = spawn(shipper_args(prom.write_url(), dir, state, {"--once"}), err);
	ASSERT_EQ(wait_exit(again, 60), 0) << read_file(err);
	EXPECT_EQ(records_stored(prom, "first-host", start, 2000), 40.0) << read_file(err);
	const std::string messages = read_file(err);
	EXPECT_EQ(messages.find("refused"), std::string::npos) << messages;
	// The first 29 come back out of order; the 30th is the server's newest,
	// taken again as an identical duplicate.
	EXPECT_NE(messages.find("29 records sent before the restart were stored already"), std::string::npos)
		<< messages;
}

// While recovering, only a refusal that says the server holds newer
// samples of the series (out of order, a duplicate time stamp) tells of
// records stored by the run before; one for the records themselves (their
// labels, the request's size) is told and counted as at any other time.
TEST(Ship, RecoveryTakesOnlyRefusalsOfOlderSamplesForStoredRecords)
{
	temp_dir d;
	const std::string dir = d.file("kx"), err = d.file("err");
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	append_records(dir + "/" + today_name(), time(nullptr) - 600, 6, 0, "recovery-host");
	// The first request asks for the server's time; then a record each
	// until one is accepted.
	const std::string bad_labels = "invalid metric name or label names: label name \"0x\" is not valid";
	fake_endpoint ep({{204, ""},
			  {400, "out of order sample\n"},
			  {400, bad_labels + "\n"},
			  {413, "request body too large\n"},
			  {400, "duplicate sample for timestamp\n"}},
			 {204, ""});
	pid_t p = spawn(shipper_args(ep.url(), dir, d.file("position"), {"--once"}), err);
	ASSERT_EQ(wait_exit(p, 60), 0) << read_file(err);
	const std::string messages = read_file(err);
	EXPECT_NE(messages.find("2 records sent before the restart were stored already"), std::string::npos)
		<< messages;
	EXPECT_NE(messages.find("): HTTP 400: " + bad_labels + "\n"), std::string::npos) << messages;
	EXPECT_NE(messages.find("): HTTP 413: request body too large\n"), std::string::npos) << messages;
	size_t refusals = 0;
	for (size_t at = 0; (at = messages.find("the server refused 1 records (", at)) != std::string::npos;
	     ++at)
		++refusals;
	EXPECT_EQ(refusals, 2u) << messages;
	// The shipper's own count, in the requests after recovery.
	double refused_total = -1;
	for (const fake_request &q : ep.requests()) {
		std::vector<rw_decoded_series> series;
		ASSERT_TRUE(rw_decode(q.body, series));
		for (const rw_decoded_series &s : series)
			for (const auto &[name, value] : s.labels)
				if (name == "__name__" && value == "lorv_shipper_refused_records_total" &&
				    !s.samples.empty())
					refused_total = s.samples.back().second;
	}
	EXPECT_EQ(refused_total, 2.0);
}

// A family's metadata goes with the first request of that family; after a
// refusal (which may have been a family's first) the next one carries it
// again.
TEST(Ship, MetadataOfARefusedRequestIsSentAgain)
{
	temp_dir d;
	const std::string dir = d.file("kx"), err = d.file("err");
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	append_records(dir + "/" + today_name(), time(nullptr) - 600, 4, 0, "metadata-host");
	// The server's time, the first record (the end of recovery), then
	// the second refused for its labels; the rest accepted.
	fake_endpoint ep({{204, ""}, {204, ""}, {400, "invalid labels\n"}}, {204, ""});
	// A record a request.
	pid_t p = spawn(shipper_args(ep.url(), dir, d.file("position"), {"--once", "--batch-samples", "1"}),
			err);
	ASSERT_EQ(wait_exit(p, 60), 0) << read_file(err);
	const std::vector<fake_request> reqs = ep.requests();
	ASSERT_GE(reqs.size(), 4u) << read_file(err);
	auto carries_metadata = [](const fake_request &q) {
		std::vector<rw_decoded_series> series;
		std::vector<rw_decoded_metadata> meta;
		EXPECT_TRUE(rw_decode(q.body, series, &meta));
		for (const rw_decoded_metadata &m : meta)
			if (m.family == "lorv_context_switches_total")
				return true;
		return false;
	};
	EXPECT_TRUE(carries_metadata(reqs[1]));
	EXPECT_FALSE(carries_metadata(reqs[2]));
	EXPECT_TRUE(carries_metadata(reqs[3])) << "the request after the refusal";
	for (size_t i = 4; i < reqs.size(); ++i)
		EXPECT_FALSE(carries_metadata(reqs[i])) << i;
}

// Against the test server (which takes a resent request, older than what
// it holds, into its out-of-order window) and a default one (which
// refuses it): no record missing, none refused.
class ShipKilled : public testing::TestWithParam<bool> {};

TEST_P(ShipKilled, AtTwentyRandomMomentsLosesNoRecordAndIsRefusedNothing)
{
	std::string program_ = find_prometheus();
	if (program_.empty())
		GTEST_SKIP() << "prometheus is not installed (tools/install-deps.sh installs it)";
	prometheus_server prom;
	prom.out_of_order_window = GetParam();
	ASSERT_TRUE(prom.start(program_)) << prom.why;
	temp_dir d;
	const std::string dir = d.file("kx"), state = d.file("position"), err = d.file("err");
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	const std::string file = dir + "/" + today_name();
	const int64_t start = time(nullptr) - 1200;
	append_records(file, start, 1, 0, "kill-host");
	// 400 records over about ten seconds, while the shipper is killed.
	pid_t writer =
		spawn({binary_path("lorv_append_records"), file, std::to_string(start + 1), "399", "25"},
		      d.file("writer.err"));
	const unsigned seed = static_cast<unsigned>(time(nullptr));
	SCOPED_TRACE("seed " + std::to_string(seed));
	std::mt19937 rng(seed);
	std::uniform_int_distribution<int> moment(20, 500);
	for (int i = 0; i < 20; ++i) {
		pid_t ship =
			spawn(shipper_args(prom.write_url(), dir, state, {"--batch-samples", "3000"}), err);
		std::this_thread::sleep_for(std::chrono::milliseconds(moment(rng)));
		int st = stop(ship, SIGKILL);
		ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL)
			<< "kill " << i << ": " << read_file(err);
	}
	ASSERT_EQ(wait_exit(writer, 60), 0) << read_file(d.file("writer.err"));
	pid_t last = spawn(shipper_args(prom.write_url(), dir, state, {"--once"}), err);
	ASSERT_EQ(wait_exit(last, 60), 0) << read_file(err);
	EXPECT_EQ(records_stored(prom, "kill-host", start, 2000), 400.0);
	const std::string messages = read_file(err);
	EXPECT_EQ(messages.find("refused"), std::string::npos) << messages;
	EXPECT_EQ(messages.find("state file"), std::string::npos) << messages;
}

INSTANTIATE_TEST_SUITE_P(Ship, ShipKilled, testing::Bool(), [](const testing::TestParamInfo<bool> &i) {
	return i.param ? "window" : "default_server";
});

TEST(Ship, ClockSteppedBackIsSentWhereAcceptedAndTheRestToldAtOnce)
{
	START_PROMETHEUS(prom);
	temp_dir d;
	const std::string dir = d.file("kx"), state = d.file("position"), err = d.file("err");
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	const std::string file = dir + "/" + today_name();
	const int64_t start = time(nullptr) - 600;
	// 45 records, then the clock steps back 30 s and 45 more follow:
	// 30 of them at seconds the server holds already.
	append_records(file, start, 45, 0, "step-host");
	append_records(file, start + 15, 45, 0, "step-host");
	pid_t ship = spawn(shipper_args(prom.write_url(), dir, state, {}), err);
	ASSERT_TRUE(eventually(30, [&] {
		return value_of(prom, "lorv_shipper_refused_records_total{host=\"step-host\"}", start + 60) ==
		       30;
	})) << read_file(err);
	// Told while the shipper goes on, not at its end.
	const std::string messages = read_file(err);
	int told = 0;
	for (size_t at = 0; (at = messages.find("refused ", at)) != std::string::npos; ++at) {
		int n = 0;
		char rest[32] = {};
		if (std::sscanf(messages.c_str() + at, "refused %d records stamped back %4s", &n, rest) ==
			    2 &&
		    std::string(rest) == "in")
			told += n;
	}
	EXPECT_EQ(told, 30) << messages;
	EXPECT_EQ(stop(ship, SIGTERM), 0);
	EXPECT_EQ(records_stored(prom, "step-host", start, 60), 60.0);
}

// One host's clock a day ahead: its records are held, the other host's
// go on arriving, and what was held is sent once the server's time
// reaches it.
TEST(Ship, ClockADayAheadIsHeldBackAndCannotStopTheStore)
{
	START_PROMETHEUS(prom);
	temp_dir d;
	const std::string ahead_dir = d.file("ahead"), other_dir = d.file("other");
	ASSERT_EQ(mkdir(ahead_dir.c_str(), 0700), 0);
	ASSERT_EQ(mkdir(other_dir.c_str(), 0700), 0);
	char host[256] = {};
	gethostname(host, sizeof host - 1);
	// The collector under faketime: its records are stamped a day ahead.
	run_result rec = run_isolated({"lorv", "1", "3", ahead_dir + "/kx20991231"},
				      {.prefix = {"faketime", "-f", "+1d"}});
	ASSERT_EQ(rec.status, 0) << rec.err;
	const int64_t start = time(nullptr) - 120;
	append_records(other_dir + "/" + today_name(), start, 30, 0, "other-host");
	pid_t ahead =
		spawn(shipper_args(prom.write_url(), ahead_dir, d.file("ahead.pos"), {"--report-every", "1"}),
		      d.file("ahead.err"));
	ASSERT_TRUE(eventually(20, [&] {
		return read_file(d.file("ahead.err")).find("held back") != std::string::npos;
	})) << read_file(d.file("ahead.err"));
	pid_t other =
		spawn(shipper_args(prom.write_url(), other_dir, d.file("other.pos")), d.file("other.err"));
	ASSERT_TRUE(eventually(30, [&] { return records_stored(prom, "other-host", start, 200) == 30; }))
		<< read_file(d.file("other.err"));
	append_records(other_dir + "/" + today_name(), start + 30, 30, 0, "other-host");
	EXPECT_TRUE(eventually(30, [&] { return records_stored(prom, "other-host", start, 200) == 60; }))
		<< read_file(d.file("other.err"));
	// The held records are counted in the ahead host's own series, and
	// none of its samples reached the store.
	const int64_t now = time(nullptr);
	EXPECT_TRUE(eventually(20, [&] {
		return value_of(prom, "lorv_shipper_held_records{host=\"" + std::string(host) + "\"}",
				time(nullptr)) >= 1;
	}));
	json none = prom.api(
		query("lorv_context_switches_total{host=\"" + std::string(host) + "\"}", now + 86400 + 60));
	EXPECT_TRUE(none.is_object() && none["result"].empty()) << none;
	EXPECT_EQ(stop(ahead, SIGTERM), 0);
	EXPECT_EQ(stop(other, SIGTERM), 0);
	EXPECT_EQ(read_file(d.file("other.err")).find("refused"), std::string::npos)
		<< read_file(d.file("other.err"));

	// The server's clock reaches the records (an endpoint whose Date is
	// chosen): they are sent, and the shipper ends.
	fake_endpoint ep({}, {204, ""});
	ep.serve_date(0);
	pid_t again = spawn(
		shipper_args(ep.url(), ahead_dir, d.file("ahead.pos"), {"--once", "--report-every", "1"}),
		d.file("again.err"));
	ASSERT_TRUE(eventually(20, [&] {
		return read_file(d.file("again.err")).find("held back") != std::string::npos;
	})) << read_file(d.file("again.err"));
	auto newest_sample_ms = [&] {
		int64_t newest = 0;
		for (const fake_request &q : ep.requests()) {
			std::vector<rw_decoded_series> series;
			EXPECT_TRUE(rw_decode(q.body, series));
			for (const rw_decoded_series &s : series)
				for (const auto &[ms, v] : s.samples)
					newest = std::max(newest, ms);
		}
		return newest;
	};
	EXPECT_LT(newest_sample_ms(), (static_cast<int64_t>(time(nullptr)) + 300) * 1000);
	ep.serve_date(86400);
	EXPECT_EQ(wait_exit(again, 30), 0) << read_file(d.file("again.err"));
	EXPECT_GT(newest_sample_ms(), (static_cast<int64_t>(time(nullptr)) + 86000) * 1000);
	EXPECT_NE(read_file(d.file("again.err")).find("reached the held records"), std::string::npos);
}

// The operator's labels replace the shipper's, instance names the host,
// the first request of a family carries its metadata, the shipper's own
// series go with every request, and the host's series get staleness
// markers three intervals after the collector stopped.
TEST(Ship, IdentityMetadataLivenessAndStaleness)
{
	temp_dir d;
	const std::string dir = d.file("kx");
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	const int64_t start = time(nullptr) - 10;
	append_records(dir + "/" + today_name(), start, 3, 0, "named-host");
	fake_endpoint ep({}, {204, ""});
	ep.serve_date(0);
	pid_t ship = spawn(shipper_args(ep.url(), dir, d.file("pos"),
					{"--label", "host=renamed", "--label", "site=lab"}),
			   d.file("err"));
	// One-second records: stale after three seconds without a record.
	auto stale_seen = [&] {
		for (const fake_request &q : ep.requests()) {
			std::vector<rw_decoded_series> series;
			rw_decode(q.body, series);
			for (const rw_decoded_series &s : series)
				for (const auto &[ms, v] : s.samples)
					if (std::bit_cast<uint64_t>(v) == 0x7ff0000000000002ull)
						return true;
		}
		return false;
	};
	ASSERT_TRUE(eventually(20, stale_seen)) << read_file(d.file("err"));
	EXPECT_EQ(stop(ship, SIGTERM), 0);

	std::set<std::string> names;
	int stale = 0, counters_meta = 0;
	bool info = false;
	for (const fake_request &q : ep.requests()) {
		std::vector<rw_decoded_series> series;
		std::vector<rw_decoded_metadata> meta;
		ASSERT_TRUE(rw_decode(q.body, series, &meta));
		for (const rw_decoded_metadata &m : meta)
			if (m.family == "lorv_context_switches_total") {
				++counters_meta;
				EXPECT_EQ(m.type, 1);
				EXPECT_FALSE(m.help.empty());
			}
		for (const rw_decoded_series &s : series) {
			std::map<std::string, std::string> l(s.labels.begin(), s.labels.end());
			names.insert(l["__name__"]);
			EXPECT_EQ(l["host"], "renamed") << l["__name__"];
			EXPECT_EQ(l["instance"], "renamed") << l["__name__"];
			EXPECT_EQ(l["site"], "lab") << l["__name__"];
			if (l["__name__"] == "lorv_shipper_info")
				info = true;
			for (const auto &[ms, v] : s.samples)
				if (std::bit_cast<uint64_t>(v) == 0x7ff0000000000002ull) {
					++stale;
					EXPECT_EQ(ms, (start + 2 + 3) * 1000) << l["__name__"];
				}
		}
	}
	EXPECT_EQ(counters_meta, 1); // once, in the request that introduced it
	EXPECT_TRUE(info);
	EXPECT_TRUE(names.count("lorv_last_record_timestamp_seconds"));
	EXPECT_GT(stale, 10);
}

// The time stamps (seconds) of one series' samples, in the order sent.
std::vector<int64_t> sent_times(const fake_endpoint &ep, const std::string &name)
{
	std::vector<int64_t> out;
	for (const fake_request &q : ep.requests()) {
		std::vector<rw_decoded_series> series;
		EXPECT_TRUE(rw_decode(q.body, series));
		for (const rw_decoded_series &s : series) {
			std::map<std::string, std::string> l(s.labels.begin(), s.labels.end());
			if (l["__name__"] == name)
				for (const auto &[ms, v] : s.samples)
					out.push_back(ms / 1000);
		}
	}
	return out;
}

std::vector<int64_t> seconds(int64_t from, int n)
{
	std::vector<int64_t> out;
	for (int i = 0; i < n; ++i)
		out.push_back(from + i);
	return out;
}

// Resumed from its position after the file of the position was
// compressed and two newer days appeared: the rest of that day from the
// compressed file, then the next days, oldest first; then, following
// today's file, the next file when it appears.
TEST(Ship, OlderDaysPlainOrCompressedThenTheNextFileWhenItAppears)
{
	temp_dir d;
	const std::string dir = d.file("kx");
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	const int64_t t0 = time(nullptr) - 3000;
	auto write_day = [&](const std::string &name, const char *clock, int64_t start, int n) {
		run_result r = run_isolated({binary_path("lorv_append_records"), dir + "/" + name,
					     std::to_string(start), std::to_string(n)},
					    {.prefix = {"faketime", "-f", clock}});
		ASSERT_EQ(r.status, 0) << r.err;
	};
	write_day("kx20261229", "-2d", t0, 5);
	fake_endpoint first({}, {204, ""});
	pid_t ship = spawn(shipper_args(first.url(), dir, d.file("pos"), {"--once"}), d.file("err"));
	ASSERT_EQ(wait_exit(ship, 30), 0) << read_file(d.file("err"));
	EXPECT_EQ(sent_times(first, "lorv_context_switches_total"), seconds(t0, 5));
	// Written before lorv-compress made kx20261229.zst of it.
	write_day("kx20261229", "-2d", t0 + 5, 3);
	run_result z = run_isolated({"/usr/bin/zstd", "-q", "--rm", dir + "/kx20261229"});
	ASSERT_EQ(z.status, 0) << z.err;
	write_day("kx20261230", "-1d", t0 + 100, 4);
	write_day("kx20261231", "+0", t0 + 200, 2);

	fake_endpoint ep({}, {204, ""});
	ship = spawn(shipper_args(ep.url(), dir, d.file("pos")), d.file("err"));
	std::vector<int64_t> want = seconds(t0 + 5, 3);
	for (int64_t t : seconds(t0 + 100, 4))
		want.push_back(t);
	for (int64_t t : seconds(t0 + 200, 2))
		want.push_back(t);
	EXPECT_TRUE(eventually(20, [&] { return sent_times(ep, "lorv_context_switches_total") == want; }))
		<< testing::PrintToString(sent_times(ep, "lorv_context_switches_total"));
	// A newer file while today's is followed.
	write_day("kx20270101", "+1h", t0 + 300, 2);
	for (int64_t t : seconds(t0 + 300, 2))
		want.push_back(t);
	EXPECT_TRUE(eventually(20, [&] { return sent_times(ep, "lorv_context_switches_total") == want; }))
		<< testing::PrintToString(sent_times(ep, "lorv_context_switches_total"));
	EXPECT_EQ(stop(ship, SIGTERM), 0);
	EXPECT_EQ(read_file(d.file("err")), "");
	EXPECT_NE(read_file(d.file("pos")).find("file kx20270101\n"), std::string::npos)
		<< read_file(d.file("pos"));
}

// The distinct series of the requests an endpoint received.
std::set<std::vector<std::pair<std::string, std::string>>> series_received(const fake_endpoint &ep)
{
	std::set<std::vector<std::pair<std::string, std::string>>> out;
	for (const fake_request &q : ep.requests()) {
		std::vector<rw_decoded_series> series;
		EXPECT_TRUE(rw_decode(q.body, series));
		for (rw_decoded_series &s : series)
			out.insert(s.labels);
	}
	return out;
}

// A fleet of 100 hosts, each a shipper over its own daily directory, into
// one server: every series of every host arrives.
TEST(Ship, HundredHostsIntoOneServerEverySeriesArrives)
{
	START_PROMETHEUS(prom);
	temp_dir d;
	constexpr int HOSTS = 100;
	const int64_t start = time(nullptr) - 300;
	auto host_name = [](int i) { return fmt::format("fleet-{:03}", i); };
	for (int i = 0; i < HOSTS; ++i) {
		const std::string dir = d.file(host_name(i));
		ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
		append_records(dir + "/" + today_name(), start, 3, 0, host_name(i));
	}
	// What one host sends, seen by an endpoint of its own.
	fake_endpoint ep({}, {204, ""});
	pid_t one = spawn(shipper_args(ep.url(), d.file(host_name(0)), d.file("ref.pos"), {"--once"}),
			  d.file("ref.err"));
	ASSERT_EQ(wait_exit(one, 60), 0) << read_file(d.file("ref.err"));
	const size_t per_host = series_received(ep).size();
	ASSERT_GT(per_host, 100u);

	// Twenty at a time: a sanitizer build's processes are large.
	constexpr int AT_ONCE = 20;
	for (int wave = 0; wave < HOSTS; wave += AT_ONCE) {
		std::vector<pid_t> fleet;
		for (int i = wave; i < wave + AT_ONCE; ++i)
			fleet.push_back(spawn(shipper_args(prom.write_url(), d.file(host_name(i)),
							   d.file(host_name(i) + ".pos"), {"--once"}),
					      d.file("fleet.err")));
		for (pid_t p : fleet)
			EXPECT_EQ(wait_exit(p, 120), 0);
	}
	EXPECT_EQ(read_file(d.file("fleet.err")), "");
	json hosts = prom.api(query("count by (host) ({__name__=~\"lorv_.+\"})", start + 2));
	ASSERT_TRUE(hosts.is_object());
	ASSERT_EQ(hosts["result"].size(), static_cast<size_t>(HOSTS));
	for (const json &h : hosts["result"])
		EXPECT_EQ(std::stod(h["value"][1].get<std::string>()), static_cast<double>(per_host))
			<< h["metric"];
	EXPECT_EQ(value_of(prom, "count(count_over_time(lorv_context_switches_total[10m]) == 3)",
			   start + 2 + 1),
		  static_cast<double>(HOSTS));
}

// Interfaces whose names change with every record: the series the
// shipper remembers (for their staleness markers) are those seen in the
// last day of records, not every name ever seen.
TEST(Ship, SeriesNotSeenForADayAreForgotten)
{
	LORV_REQUIRE_NAMESPACES();
	temp_dir d;
	const std::string dir = d.file("kx");
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	const std::string file = dir + "/" + today_name();
	// 30 records two hours apart, each with ten interfaces of its own.
	constexpr int RECORDS = 30, IFACES = 10;
	const int64_t start = time(nullptr) - RECORDS * 7200;
	for (int k = 0; k < RECORDS; ++k) {
		fixture_root r;
		r.write("/proc/uptime", "3605.25 7000.00\n");
		r.write("/proc/stat", "cpu  10 0 10 100 0 0 0 0 0 0\ncpu0 10 0 10 100 0 0 0 0 0 0\nctxt "
				      "100\nprocesses 10\n");
		std::string dev =
			"Inter-|   Receive                                                |  Transmit\n"
			" face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
			"errs drop fifo colls carrier compressed\n";
		for (int i = 0; i < IFACES; ++i)
			dev += fmt::format("if{}x{}: {} 2 0 0 0 0 0 0 3 4 0 0 0 0 0 0\n", k, i, 1000 + i);
		r.write("/proc/net/dev", dev);
		run_result w = run_isolated(
			{binary_path("lorv_append_records"), file, std::to_string(start + k * 7200), "1"},
			{.mounts = {{r.host_path("/proc"), "/proc"}}});
		ASSERT_EQ(w.status, 0) << w.err;
	}
	fake_endpoint ep({}, {204, ""});
	pid_t ship =
		spawn(shipper_args(ep.url(), dir, d.file("pos"), {"--once", "--summary"}), d.file("err"));
	ASSERT_EQ(wait_exit(ship, 60), 0) << read_file(d.file("err"));
	// Hand count from what was sent: the series of one interface, and
	// those of no interface (the same in every record).
	size_t per_iface = 0, fixed = 0, own = 0;
	for (const auto &labels : series_received(ep)) {
		std::map<std::string, std::string> l(labels.begin(), labels.end());
		if (l["__name__"].rfind("lorv_shipper", 0) == 0 ||
		    l["__name__"] == "lorv_last_record_timestamp_seconds")
			++own;
		else if (!l.count("interface"))
			++fixed;
		else if (l["interface"] == "if0x0")
			++per_iface;
	}
	ASSERT_GT(per_iface, 0u);
	// The last record's day: records 17 to 29 (24 h before the last is
	// still within the day).
	const size_t kept = fixed + 13 * IFACES * per_iface;
	const std::string messages = read_file(d.file("err"));
	EXPECT_NE(messages.find(fmt::format(", {} series remembered", kept)), std::string::npos)
		<< "expected " << kept << " of " << fixed + RECORDS * IFACES * per_iface << "; " << messages;
	EXPECT_EQ(own, 4u);
}

// A server that asks for a client certificate: refused without one,
// shipped to with --cert-file and --key-file.
TEST(Ship, TlsClientCertificate)
{
	std::string program = find_prometheus();
	if (program.empty())
		GTEST_SKIP() << "prometheus is not installed (tools/install-deps.sh installs it)";
	prometheus_server prom;
	prom.client_certificates = true;
	ASSERT_TRUE(prom.start(program, true)) << prom.why;
	temp_dir d;
	const std::string dir = d.file("kx");
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	const int64_t start = time(nullptr) - 60;
	append_records(dir + "/" + today_name(), start, 3, 0, "tls-host");

	pid_t bare = spawn(shipper_args(prom.write_url(), dir, d.file("pos"),
					{"--once", "--ca-file", prom.ca_file, "--report-every", "1"}),
			   d.file("bare.err"));
	EXPECT_TRUE(eventually(
		20, [&] { return read_file(d.file("bare.err")).find("unreachable") != std::string::npos; }));
	EXPECT_EQ(stop(bare, SIGTERM), 0);
	EXPECT_EQ(records_stored(prom, "tls-host", start, 100), -1);
	pid_t ship = spawn(shipper_args(prom.write_url(), dir, d.file("pos"),
					{"--once", "--ca-file", prom.ca_file, "--cert-file", prom.client_cert,
					 "--key-file", prom.client_key}),
			   d.file("err"));
	ASSERT_EQ(wait_exit(ship, 30), 0) << read_file(d.file("err"));
	EXPECT_EQ(records_stored(prom, "tls-host", start, 100), 3.0);
}

TEST(Ship, PasswordInTheUrlIsNeverPrinted)
{
	temp_dir d;
	const std::string dir = d.file("kx");
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	append_records(dir + "/" + today_name(), time(nullptr) - 10, 2, 0, "h");
	const std::string url =
		"http://alice:s3cret@127.0.0.1:" + std::to_string(unused_loopback_port()) + "/api/v1/write";
	pid_t ship = spawn(shipper_args(url, dir, d.file("pos"), {"--report-every", "1"}), d.file("err"));
	ASSERT_TRUE(eventually(
		20, [&] { return read_file(d.file("err")).find("unreachable since") != std::string::npos; }));
	EXPECT_EQ(stop(ship, SIGTERM), 0);
	const std::string messages = read_file(d.file("err"));
	EXPECT_EQ(messages.find("s3cret"), std::string::npos) << messages;
	EXPECT_NE(messages.find("http://alice:***@127.0.0.1:"), std::string::npos) << messages;
}

} // namespace
