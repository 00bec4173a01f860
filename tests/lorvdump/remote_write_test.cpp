// lorvdump --remote-write against an endpoint in the test that answers as
// the test says: the retry policy (5xx and 429 retried, other 4xx not),
// giving up on an endpoint that cannot be reached, the bounded queue of a
// stream, credentials from files, and the headers of the protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/lorvdump/export_support.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_endpoint.h"
#include "tests/support/fixture.h"
#include "tools/remote_write/rw_batch.h"

namespace {

using export_support::T0;

void write_file(const std::string &path, const std::string &bytes)
{
	FILE *f = std::fopen(path.c_str(), "wb");
	ASSERT_NE(f, nullptr) << path;
	ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
	std::fclose(f);
}

std::map<std::string, std::string> label_map(const rw_decoded_series &s)
{
	return {s.labels.begin(), s.labels.end()};
}

// A crafted file of three samples.
std::string crafted(temp_dir &d)
{
	dft::state_guard g;
	std::string file = d.file("sa");
	export_support::craft(file, {T0, T0 + 60, T0 + 120});
	return file;
}

std::vector<std::string> push(const std::string &url, const std::string &file,
			      std::vector<std::string> extra = {})
{
	std::vector<std::string> argv{"lorvdump", "--remote-write",    url, "--retry-delay",
				      "10",       "--max-retry-delay", "40"};
	argv.insert(argv.end(), extra.begin(), extra.end());
	argv.push_back(file);
	return argv;
}

size_t samples_in(const std::vector<fake_request> &reqs, const std::vector<int> &statuses, int status)
{
	size_t n = 0;
	for (size_t i = 0; i < reqs.size(); ++i) {
		if (statuses[i] != status)
			continue;
		std::vector<rw_decoded_series> series;
		EXPECT_TRUE(rw_decode(reqs[i].body, series));
		for (const rw_decoded_series &s : series)
			n += s.samples.size();
	}
	return n;
}

TEST(RemoteWrite, RetriesServerErrorsAndTooManyRequestsThenSucceeds)
{
	temp_dir d;
	std::string file = crafted(d);
	fake_endpoint ep({{500, "busy"}, {429, "slow down"}}, {204, ""});
	run_result r = run_isolated(push(ep.url(), file));
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "");
	std::vector<fake_request> reqs = ep.requests();
	// One request (a crafted file has fewer than 2000 samples), sent three
	// times with the same body.
	ASSERT_EQ(reqs.size(), 3u);
	EXPECT_EQ(ep.statuses(), (std::vector<int>{500, 429, 204}));
	for (const fake_request &q : reqs) {
		EXPECT_EQ(q.method, "POST");
		EXPECT_EQ(q.target, "/api/v1/write");
		EXPECT_EQ(q.headers.at("content-encoding"), "snappy");
		EXPECT_EQ(q.headers.at("content-type"), "application/x-protobuf");
		EXPECT_EQ(q.headers.at("x-prometheus-remote-write-version"), "0.1.0");
		EXPECT_EQ(q.headers.count("authorization"), 0u);
		EXPECT_EQ(q.body, reqs[0].body);
	}
	std::vector<rw_decoded_series> series;
	ASSERT_TRUE(rw_decode(reqs.back().body, series));
	// cpu 0 is item 1 of A_CPU (id 1): user, the first field, holds
	// 1 * 100000 + sample * 1000 + 1 * 20 + 1 ticks at 100 ticks a second.
	bool found = false;
	for (const rw_decoded_series &s : series) {
		std::map<std::string, std::string> l = label_map(s);
		if (l["__name__"] != "lorv_cpu_seconds_total" || l["cpu"] != "0" || l["mode"] != "user")
			continue;
		found = true;
		EXPECT_EQ(s.labels.size(), 4u); // __name__, cpu, host, mode
		EXPECT_EQ(s.samples, (std::vector<std::pair<int64_t, double>>{{T0 * 1000, 1000.21},
									      {(T0 + 60) * 1000, 1010.21},
									      {(T0 + 120) * 1000, 1020.21}}));
	}
	EXPECT_TRUE(found);
	// Labels are sorted and unique in every series.
	for (const rw_decoded_series &s : series)
		EXPECT_TRUE(std::is_sorted(s.labels.begin(), s.labels.end())) << s.labels[0].second;
}

// The reply is shown on one line, and a control character in it is
// escaped, not written to the terminal.
TEST(RemoteWrite, ClientErrorIsNotRetriedAndShowsTheReply)
{
	const struct {
		std::string reply, shown;
	} cases[] = {
		{"out of order sample\n", "HTTP 400: out of order sample\n"},
		{"bad\r\nlabel\tset\n\n", "HTTP 400: bad  label set\n"},
		{"\x1b[2J\x1b[31mred\x07", "HTTP 400: \\x1b[2J\\x1b[31mred\\x07\n"},
		{"", "HTTP 400: (no reply text)\n"},
	};
	temp_dir d;
	std::string file = crafted(d);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.shown);
		fake_endpoint ep({{400, c.reply}}, {204, ""});
		run_result r = run_isolated(push(ep.url(), file));
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(ep.requests().size(), 1u);
		EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
		EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
	}
}

TEST(RemoteWrite, UnreachableEndpointGivesUpAfterTheAttempts)
{
	temp_dir d;
	std::string file = crafted(d);
	std::string url = "http://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/api/v1/write";
	run_result r = run_isolated(push(url, file, {"--attempts", "3"}));
	EXPECT_EQ(r.status, 2);
	EXPECT_NE(r.err.find("not sent after 3 attempts"), std::string::npos) << r.err;

	// A server that keeps failing is the same.
	fake_endpoint ep({}, {503, "down"});
	r = run_isolated(push(ep.url(), file, {"--attempts", "4"}));
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(ep.requests().size(), 4u);
	EXPECT_NE(r.err.find("not sent after 4 attempts: HTTP 503: down"), std::string::npos) << r.err;
}

TEST(RemoteWrite, CredentialsComeFromFilesAndAreNeverPrinted)
{
	temp_dir d;
	std::string file = crafted(d);
	const std::string token = "s3cret-t0ken";
	write_file(d.file("token"), token + "\n");
	// Refused, so that the reply is printed: the token must not be in it.
	fake_endpoint ep({{401, "who are you"}}, {204, ""});
	run_result r = run_isolated(push(ep.url(), file, {"--bearer-token-file", d.file("token")}));
	EXPECT_EQ(r.status, 2);
	ASSERT_EQ(ep.requests().size(), 1u);
	EXPECT_EQ(ep.requests()[0].headers.at("authorization"), "Bearer " + token);
	EXPECT_EQ(r.err.find(token), std::string::npos) << r.err;
	EXPECT_EQ(r.out.find(token), std::string::npos);

	// Basic authentication: base64 of "alice:pw1" is YWxpY2U6cHcx.
	write_file(d.file("basic"), "alice:pw1\n");
	fake_endpoint ep2({}, {204, ""});
	r = run_isolated(push(ep2.url(), file, {"--basic-auth-file", d.file("basic")}));
	EXPECT_EQ(r.status, 0) << r.err;
	ASSERT_EQ(ep2.requests().size(), 1u);
	EXPECT_EQ(ep2.requests()[0].headers.at("authorization"), "Basic YWxpY2U6cHcx");
	EXPECT_EQ(r.err.find("pw1"), std::string::npos) << r.err;

	// A file that is missing or empty is a usage error, before anything is sent.
	write_file(d.file("empty"), "\n");
	for (const std::string &f : {d.file("none"), d.file("empty")}) {
		fake_endpoint ep3({}, {204, ""});
		r = run_isolated(push(ep3.url(), file, {"--bearer-token-file", f}));
		EXPECT_EQ(r.status, 2);
		EXPECT_NE(r.err.find("--bearer-token-file"), std::string::npos) << r.err;
		EXPECT_TRUE(ep3.requests().empty());
	}
}

TEST(RemoteWrite, ExternalLabelsAndBatchSize)
{
	temp_dir d;
	std::string file = crafted(d);
	fake_endpoint ep({}, {204, ""});
	run_result r = run_isolated(
		push(ep.url(), file,
		     {"--batch-samples", "50", "--label", "site=lab", "--label", "host=overridden"}));
	EXPECT_EQ(r.status, 0) << r.err;
	std::vector<fake_request> reqs = ep.requests();
	ASSERT_GT(reqs.size(), 1u);
	size_t total = 0;
	for (const fake_request &q : reqs) {
		std::vector<rw_decoded_series> series;
		ASSERT_TRUE(rw_decode(q.body, series));
		size_t n = 0;
		for (const rw_decoded_series &s : series) {
			n += s.samples.size();
			std::map<std::string, std::string> l = label_map(s);
			EXPECT_EQ(l["site"], "lab");
			// The operator's label replaces the series' own.
			EXPECT_EQ(l["host"], "overridden");
		}
		EXPECT_LE(n, 50u);
		total += n;
	}
	// The same samples as in one request.
	fake_endpoint one({}, {204, ""});
	r = run_isolated(push(one.url(), file));
	EXPECT_EQ(r.status, 0) << r.err;
	ASSERT_EQ(one.requests().size(), 1u);
	EXPECT_EQ(total, samples_in(one.requests(), one.statuses(), 204));

	// Bad labels are usage errors.
	for (const char *bad : {"novalue", "__name__=x", "9x=y", "a-b=c", "a="}) {
		r = run_isolated(push(ep.url(), file, {"--label", bad}));
		EXPECT_EQ(r.status, 2) << bad;
	}
}

TEST(RemoteWrite, AStreamDropsTheOldestRequestWhenTheQueueIsFull)
{
	temp_dir d;
	std::string file = crafted(d);
	// The endpoint is down for the first half second; meanwhile the whole
	// stream arrives, many more requests than the queue holds.
	fake_endpoint ep({{503, "", 500}}, {204, ""});
	run_options opt;
	opt.stdin_data = read_file(file);
	run_result r = run_isolated(push(ep.url(), "-", {"--batch-samples", "20", "--queue", "2"}), opt);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.err.find("the queue is full (2 requests): dropped the oldest (20 samples)"),
		  std::string::npos)
		<< r.err;
	std::vector<fake_request> reqs = ep.requests();
	std::vector<int> st = ep.statuses();
	// The request in flight (tried twice) and what the queue held: its two
	// newest, or only the last when the whole stream was read before the
	// sender took its first request from the queue.
	EXPECT_GE(st.size(), 3u);
	EXPECT_LE(st.size(), 4u);
	EXPECT_EQ(st[0], 503);
	size_t sent = samples_in(reqs, st, 204);
	EXPECT_GT(sent, 0u);
	EXPECT_LE(sent, 3u * 20u);

	// The same file read from a path waits for room instead: all is sent.
	fake_endpoint ep2({{503, "", 500}}, {204, ""});
	r = run_isolated(push(ep2.url(), file, {"--batch-samples", "20", "--queue", "2"}));
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	fake_endpoint one({}, {204, ""});
	run_isolated(push(one.url(), file));
	EXPECT_EQ(samples_in(ep2.requests(), ep2.statuses(), 204),
		  samples_in(one.requests(), one.statuses(), 204));
}

TEST(RemoteWrite, ClearTextToAnotherHostWarns)
{
	temp_dir d;
	std::string file = crafted(d);
	// 192.0.2.1 is TEST-NET-1: nothing answers; one quick attempt.
	run_result r = run_isolated(
		push("http://192.0.2.1:9/api/v1/write", file, {"--attempts", "1", "--timeout", "1"}));
	EXPECT_EQ(r.status, 2);
	EXPECT_NE(r.err.find("warning: http://192.0.2.1:9/api/v1/write is sent in clear text"),
		  std::string::npos)
		<< r.err;
	fake_endpoint ep({}, {204, ""});
	r = run_isolated(push(ep.url(), file));
	EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

TEST(RemoteWrite, DamagedFileSendsWhatComesBefore)
{
	temp_dir d;
	std::string file = crafted(d);
	std::string bytes = read_file(file);
	write_file(file, bytes.substr(0, bytes.size() - 1));
	fake_endpoint ep({}, {204, ""});
	run_result r = run_isolated(push(ep.url(), file));
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find("lorvdump: " + file + ": "), std::string::npos) << r.err;
	std::vector<fake_request> reqs = ep.requests();
	ASSERT_EQ(reqs.size(), 1u);
	std::vector<rw_decoded_series> series;
	ASSERT_TRUE(rw_decode(reqs[0].body, series));
	for (const rw_decoded_series &s : series)
		EXPECT_EQ(s.samples.size(), 2u) << s.labels[0].second;
}

TEST(RemoteWrite, SelectionByActivityAndTime)
{
	temp_dir d;
	std::string file = crafted(d);
	fake_endpoint ep({}, {204, ""});
	run_result r = run_isolated(push(ep.url(), file, {"-a", "A_PCSW", "--since", std::to_string(T0 + 60)}));
	EXPECT_EQ(r.status, 0) << r.err;
	std::set<std::string> names;
	std::set<int64_t> times;
	for (const fake_request &q : ep.requests()) {
		std::vector<rw_decoded_series> series;
		ASSERT_TRUE(rw_decode(q.body, series));
		for (const rw_decoded_series &s : series) {
			names.insert(label_map(s)["__name__"]);
			for (const auto &[ms, v] : s.samples)
				times.insert(ms);
		}
	}
	EXPECT_EQ(names, (std::set<std::string>{"lorv_context_switches_total", "lorv_forks_total", "lorv_host_info"}));
	EXPECT_EQ(times, (std::set<int64_t>{(T0 + 60) * 1000, (T0 + 120) * 1000}));

	// A span counted back needs the end of the input: not for a sender.
	r = run_isolated(push(ep.url(), file, {"--since", "-10m"}));
	EXPECT_EQ(r.status, 2);
	r = run_isolated(push(ep.url(), file, {"-a", "A_NOSUCH"}));
	EXPECT_EQ(r.status, 2);
	EXPECT_NE(r.err.find("unknown activity"), std::string::npos) << r.err;
}

} // namespace
