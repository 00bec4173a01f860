// lorvdump --serve: the real Prometheus scrapes the newest record of
// today's file and stores the values the file holds (hand-computed from
// the fixture's arithmetic); the file is followed as it grows; scrapes
// are answered at once beside clients that send half a request or far
// too much; a file that cannot be served is told, not waited on; bad
// addresses and a busy port end with their statuses.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/lorvdump/serve_support.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_endpoint.h"
#include "tests/support/fixture.h"
#include "tests/support/prometheus_server.h"
#include "tools/lorvdump/serve.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using clock_type = std::chrono::steady_clock;

// lorvdump --serve as a background process, stopped by SIGTERM.
struct served {
	pid_t pid = -1;
	int port = 0;
	std::string err_file;

	bool start(const std::string &dir, const temp_dir &tmp, std::vector<std::string> extra = {})
	{
		port = unused_loopback_port();
		err_file = tmp.file("serve.err");
		std::vector<std::string> args{binary_path("lorvdump"), "--serve",
					      "127.0.0.1:" + std::to_string(port), dir};
		args.insert(args.end(), extra.begin(), extra.end());
		pid = fork();
		if (pid == 0) {
			int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			dup2(fd, STDERR_FILENO);
			std::vector<char *> argv;
			for (std::string &a : args)
				argv.push_back(a.data());
			argv.push_back(nullptr);
			execv(argv[0], argv.data());
			_exit(127);
		}
		for (int i = 0; i < 200; ++i) {
			if (http_get(url()).status != 0)
				return true;
			std::this_thread::sleep_for(25ms);
		}
		return false;
	}
	std::string url(const std::string &path = "/metrics") const
	{
		return "http://127.0.0.1:" + std::to_string(port) + path;
	}
	// The exit status after SIGTERM.
	int stop()
	{
		if (pid <= 0)
			return -1;
		kill(pid, SIGTERM);
		int st = 0;
		waitpid(pid, &st, 0);
		pid = -1;
		return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	}
	std::string err() const { return read_file(err_file); }
	~served() { stop(); }
};

size_t collect(char *p, size_t size, size_t n, void *ctx)
{
	static_cast<std::string *>(ctx)->append(p, size * n);
	return size * n;
}

struct reply {
	long status = 0;
	std::string type, body;
};

// A GET from a loopback source address (source empty: the default).
reply get(const std::string &url, const char *accept = nullptr, const std::string &source = "")
{
	reply r;
	CURL *c = curl_easy_init();
	if (!source.empty())
		curl_easy_setopt(c, CURLOPT_INTERFACE, source.c_str());
	curl_slist *h = nullptr;
	if (accept)
		h = curl_slist_append(h, (std::string("Accept: ") + accept).c_str());
	curl_easy_setopt(c, CURLOPT_URL, url.c_str());
	curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
	curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
	curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
	curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
	if (curl_easy_perform(c) == CURLE_OK) {
		curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
		char *t = nullptr;
		curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &t);
		r.type = t ? t : "";
	}
	curl_slist_free_all(h);
	curl_easy_cleanup(c);
	return r;
}

// The header Prometheus 2.42 sends with a scrape.
constexpr const char *PROMETHEUS_ACCEPT = "application/openmetrics-text;version=1.0.0,application/"
					  "openmetrics-text;version=0.0.1;q=0.75,text/plain;version=0.0.4;"
					  "q=0.5,*/*;q=0.1";

std::string nodename()
{
	utsname u{};
	uname(&u);
	return u.nodename;
}

// A TCP connection to the port from a loopback source address (all of
// 127/8 is this host), or -1.
int connect_from(const char *source, int port)
{
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in a{};
	a.sin_family = AF_INET;
	inet_pton(AF_INET, source, &a.sin_addr);
	if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
		close(fd);
		return -1;
	}
	inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
	a.sin_port = htons(static_cast<uint16_t>(port));
	if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

// What the peer sends until it closes, or until the time is up (closed
// false then).
struct peer_bytes {
	std::string data;
	bool closed = false;
};
peer_bytes read_until_closed(int fd, std::chrono::milliseconds within)
{
	peer_bytes p;
	auto end = clock_type::now() + within;
	while (clock_type::now() < end) {
		pollfd pf{fd, POLLIN, 0};
		int left = static_cast<int>(
			std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now())
				.count());
		if (poll(&pf, 1, std::max(left, 1)) <= 0)
			continue;
		char buf[4096];
		ssize_t n = recv(fd, buf, sizeof buf, 0);
		if (n <= 0) {
			p.closed = true;
			return p;
		}
		p.data.append(buf, static_cast<size_t>(n));
	}
	return p;
}

// A directory with today's file: samples 0 to n-1, ten seconds apart,
// the last at `last`.
std::string day_dir(const temp_dir &tmp, int n, int64_t last)
{
	std::string dir = tmp.file("day");
	mkdir(dir.c_str(), 0755);
	std::vector<int64_t> times;
	for (int i = 0; i < n; ++i)
		times.push_back(last - 10 * (n - 1 - i));
	dft::state_guard g;
	serve_support::write_samples(dir + "/" + serve_support::daily_name(last), times);
	return dir;
}

// The one value of an instant query's single series, and its labels.
struct one_series {
	double value = NAN;
	json metric;
};
one_series only(const json &data)
{
	if (!data.is_object() || data["result"].size() != 1)
		return {};
	return {std::stod(data["result"][0]["value"][1].get<std::string>()), data["result"][0]["metric"]};
}

std::string query(const std::string &q, int64_t t)
{
	return "/api/v1/query?query=" + url_escape(q) + "&time=" + std::to_string(t);
}

TEST(Serve, PrometheusScrapesTheNewestRecordAndFollowsTheFile)
{
	std::string program = find_prometheus();
	if (program.empty())
		GTEST_SKIP() << "prometheus is not installed (tools/install-deps.sh installs it)";
	temp_dir tmp;
	const int64_t t2 = time(nullptr) - 5;
	std::string dir = day_dir(tmp, 3, t2);
	served srv;
	ASSERT_TRUE(srv.start(dir, tmp)) << srv.err();
	prometheus_server prom;
	prom.scrape_target = "127.0.0.1:" + std::to_string(srv.port);
	ASSERT_TRUE(prom.start(program)) << prom.why;
	const std::string host = nodename();
	const std::string at_host = "{host=\"" + host + "\"";

	// The newest record, sample 2, at its own time stamp.
	one_series user;
	for (int i = 0; i < 100 && std::isnan(user.value); ++i) {
		std::this_thread::sleep_for(100ms);
		user = only(prom.api(
			query("lorv_cpu_seconds_total" + at_host + ",cpu=\"0\",mode=\"user\"}", t2)));
	}
	EXPECT_EQ(user.value, 12.0); // (1000 + 100 x 2) ticks at 100 a second
	EXPECT_EQ(user.metric, (json{{"__name__", "lorv_cpu_seconds_total"},
				     {"cpu", "0"},
				     {"host", host},
				     {"instance", prom.scrape_target},
				     {"job", "lorv"},
				     {"mode", "user"}}));
	struct expect_value {
		const char *series;
		double value;
	};
	const expect_value at_t2[] = {
		{"lorv_cpu_seconds_total{cpu=\"0\",mode=\"idle\"}", 96},           // 8000 + 1600 ticks
		{"lorv_memory_size_bytes", 4294967296.0},                          // 4194304 kB
		{"lorv_memory_available_bytes", (2097152.0 - 2048) * 1024},        // kB
		{"lorv_load1", 1.52},                                              // 152 hundredths
		{"lorv_procs_running", 3},                                         //
		{"lorv_disk_read_bytes_total{device=\"dev240-7\"}", 4000 * 512.0}, // sectors
		{"lorv_disk_io_time_seconds_total", 1.1},                          // 1100 ms
		{"lorv_network_receive_bytes_total{interface=\"eth0\"}", 1250000},
		{"lorv_filesystem_avail_bytes{mountpoint=\"/\"}", 32212254720.0 - 2 * 1048576},
		{"lorv_pressure_cpu_waiting_seconds_total", 1.4},         // 1400000 us
		{"lorv_pressure_cpu_waiting_ratio{window=\"10s\"}", 0.2}, // 2000 hundredths of a %
	};
	for (const expect_value &e : at_t2) {
		SCOPED_TRACE(e.series);
		one_series v = only(prom.api(query(e.series, t2)));
		EXPECT_NEAR(v.value, e.value, 1e-9 * std::abs(e.value));
		EXPECT_EQ(v.metric.value("host", ""), host);
	}
	// The liveness series at the scrape's time, the others at the
	// record's own.
	EXPECT_EQ(only(prom.api(query("lorv_last_record_timestamp_seconds", time(nullptr) + 1))).value,
		  static_cast<double>(t2));
	EXPECT_EQ(only(prom.api(query("timestamp(lorv_load1)", t2 + 1))).value, static_cast<double>(t2));
	EXPECT_EQ(only(prom.api(query("up", time(nullptr) + 1))).value, 1.0);

	// The collector writes sample 3: the next scrapes serve it.
	const int64_t t3 = time(nullptr);
	{
		dft::state_guard g;
		serve_support::write_samples(dir + "/" + serve_support::daily_name(t2), {t3}, 3);
	}
	one_series next;
	for (int i = 0; i < 100 && std::isnan(next.value); ++i) {
		std::this_thread::sleep_for(100ms);
		next = only(prom.api(query("lorv_cpu_seconds_total{cpu=\"0\",mode=\"user\"}", t3)));
		if (next.value != 13.0)
			next = {};
	}
	EXPECT_EQ(next.value, 13.0);
	// Each record stored once, however often it was scraped.
	EXPECT_EQ(only(prom.api(query("count_over_time(lorv_load1[1m])", t3))).value, 2.0);
	EXPECT_EQ(only(prom.api(query("max_over_time(lorv_last_record_timestamp_seconds[10s])",
				      time(nullptr) + 1)))
			  .value,
		  static_cast<double>(t3));
	EXPECT_EQ(srv.stop(), EXIT_SERVE_STOPPED);
}

TEST(Serve, ClassicTextUnlessOpenMetricsIsAskedFor)
{
	temp_dir tmp;
	std::string dir = day_dir(tmp, 3, time(nullptr));
	served srv;
	ASSERT_TRUE(srv.start(dir, tmp)) << srv.err();
	const std::string labels = "{host=\"" + nodename() + "\",cpu=\"0\",mode=\"user\"}";

	reply classic = get(srv.url());
	ASSERT_EQ(classic.status, 200);
	EXPECT_EQ(classic.type, "text/plain; version=0.0.4; charset=utf-8");
	// TYPE and HELP name the series; time stamps in milliseconds; no
	// units, no info type, no end marker.
	EXPECT_NE(classic.body.find("# TYPE lorv_cpu_seconds_total counter\n"), std::string::npos);
	EXPECT_NE(classic.body.find("# TYPE lorv_host_info gauge\n"), std::string::npos);
	EXPECT_EQ(classic.body.find("# UNIT"), std::string::npos);
	EXPECT_EQ(classic.body.find("# EOF"), std::string::npos);
	std::string t_ms = std::to_string(time(nullptr)); // the last sample is now, give or take a second
	size_t at = classic.body.find("lorv_cpu_seconds_total" + labels + " 12 ");
	ASSERT_NE(at, std::string::npos) << classic.body.substr(0, 2000);
	std::string stamp = classic.body.substr(at, classic.body.find('\n', at) - at);
	stamp = stamp.substr(stamp.rfind(' ') + 1);
	EXPECT_EQ(stamp.size(), 13u) << stamp;
	EXPECT_EQ(stamp.substr(10), "000");
	// promtool reads it as the classic format.
	std::string file = tmp.file("classic.txt");
	dft::spit(file, classic.body);
	run_result lint = run_isolated({"/bin/sh", "-c", "promtool check metrics < " + file});
	EXPECT_EQ(lint.status, 0) << lint.err << lint.out;

	for (const char *accept : {PROMETHEUS_ACCEPT, "application/openmetrics-text"}) {
		reply om = get(srv.url(), accept);
		ASSERT_EQ(om.status, 200) << accept;
		EXPECT_EQ(om.type, "application/openmetrics-text; version=1.0.0; charset=utf-8");
		EXPECT_NE(om.body.find("# TYPE lorv_cpu_seconds counter\n# UNIT lorv_cpu_seconds seconds\n"),
			  std::string::npos);
		EXPECT_NE(
			om.body.find("lorv_cpu_seconds_total" + labels + " 12 " + stamp.substr(0, 10) + "\n"),
			std::string::npos);
		EXPECT_TRUE(om.body.ends_with("lorv_last_record_timestamp_seconds{host=\"" + nodename() +
					      "\"} " + stamp.substr(0, 10) + "\n# EOF\n"))
			<< om.body.substr(om.body.size() - 300);
	}
	EXPECT_EQ(get(srv.url(), "text/plain;version=0.0.4").type,
		  "text/plain; version=0.0.4; charset=utf-8");

	// Other paths and methods.
	EXPECT_EQ(get(srv.url("/")).status, 404);
	EXPECT_EQ(get(srv.url("/metrics/x")).status, 404);
	EXPECT_EQ(get(srv.url("/metricsx")).status, 404);
	EXPECT_EQ(srv.stop(), EXIT_SERVE_STOPPED);
}

TEST(Serve, ScrapesAreAnsweredBesideSlowAndIdleClients)
{
	temp_dir tmp;
	std::string dir = day_dir(tmp, 3, time(nullptr));
	served srv;
	ASSERT_TRUE(srv.start(dir, tmp, {"--timeout", "5", "--max-connections-per-client", "20"}))
		<< srv.err();
	const std::string want = get(srv.url()).body;
	ASSERT_FALSE(want.empty());

	// Twenty clients of another address send half a request and wait;
	// one more of that address is turned away at once.
	std::vector<int> slow;
	for (int i = 0; i < 20; ++i) {
		int fd = connect_from("127.0.0.2", srv.port);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(send(fd, "GET /metrics HTTP/1.1\r\nHo", 25, MSG_NOSIGNAL), 25);
		slow.push_back(fd);
	}
	std::this_thread::sleep_for(200ms);
	int fifth = connect_from("127.0.0.2", srv.port);
	ASSERT_GE(fifth, 0);
	(void)!send(fifth, "GET /metrics HTTP/1.1\r\n\r\n", 25, MSG_NOSIGNAL);
	EXPECT_TRUE(read_until_closed(fifth, 1000ms).closed);
	close(fifth);

	// Meanwhile 16 scrapers at once, each of its own address, each
	// answered whole and quickly.
	std::atomic<int> good{0}, slow_answers{0};
	std::vector<std::thread> scrapers;
	auto started = clock_type::now();
	for (int i = 0; i < 16; ++i)
		scrapers.emplace_back([&, i] {
			for (int k = 0; k < 5; ++k) {
				auto t0 = clock_type::now();
				reply r =
					get(srv.url(), PROMETHEUS_ACCEPT, "127.0.1." + std::to_string(i + 1));
				if (clock_type::now() - t0 > 3000ms)
					++slow_answers;
				if (r.status == 200 && r.body.size() > 1000 && r.body.ends_with("# EOF\n"))
					++good;
			}
		});
	for (std::thread &t : scrapers)
		t.join();
	EXPECT_EQ(good.load(), 80);
	EXPECT_EQ(slow_answers.load(), 0);
	EXPECT_LT(clock_type::now() - started, 4000ms) << "the idle clients' timeout must not be waited for";
	EXPECT_EQ(get(srv.url()).body, want);

	// The idle clients are let go after their timeout, with no answer to
	// a request they never finished.
	for (int fd : slow) {
		peer_bytes p = read_until_closed(fd, 8000ms);
		EXPECT_TRUE(p.closed);
		EXPECT_EQ(p.data.find("200 OK"), std::string::npos);
		close(fd);
	}
	EXPECT_EQ(srv.stop(), EXIT_SERVE_STOPPED);
}

// The resident memory of a process, in kB.
long rss_kb(pid_t pid)
{
	std::string s = read_file("/proc/" + std::to_string(pid) + "/status");
	size_t at = s.find("VmRSS:");
	return at == std::string::npos ? -1 : std::stol(s.substr(at + 6));
}

TEST(Serve, RequestsOfUnboundedSizeAreCutOff)
{
	temp_dir tmp;
	std::string dir = day_dir(tmp, 3, time(nullptr));
	served srv;
	ASSERT_TRUE(srv.start(dir, tmp)) << srv.err();
	ASSERT_EQ(get(srv.url()).status, 200);
	const long rss_before = rss_kb(srv.pid);

	// A head that never ends: answered 431 and closed after a few
	// kilobytes, not read on.
	for (int round = 0; round < 8; ++round) {
		int fd = connect_from("127.0.0.1", srv.port);
		ASSERT_GE(fd, 0);
		std::string line = "GET /metrics HTTP/1.1\r\nX-Padding: ";
		std::string fill(64 * 1024, 'a');
		size_t sent = 0;
		send(fd, line.data(), line.size(), MSG_NOSIGNAL);
		timeval tv{0, 200000};
		setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
		while (sent < (64u << 20)) {
			ssize_t n = send(fd, fill.data(), fill.size(), MSG_NOSIGNAL);
			if (n <= 0)
				break;
			sent += static_cast<size_t>(n);
		}
		EXPECT_LT(sent, 64u << 20) << "the server read on";
		peer_bytes p = read_until_closed(fd, 3000ms);
		EXPECT_TRUE(p.closed || p.data.find("431") != std::string::npos);
		if (!p.data.empty()) {
			EXPECT_EQ(p.data.rfind("HTTP/1.1 431", 0), 0u) << p.data.substr(0, 80);
		}
		close(fd);
	}
	// A body announced as a terabyte, and one of another method: refused
	// before it is read.
	for (const char *req : {"GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000\r\n\r\n",
				"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000\r\n\r\n",
				"GET /metrics HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"}) {
		int fd = connect_from("127.0.0.1", srv.port);
		ASSERT_GE(fd, 0);
		send(fd, req, std::strlen(req), MSG_NOSIGNAL);
		peer_bytes p = read_until_closed(fd, 3000ms);
		EXPECT_TRUE(p.data.rfind("HTTP/1.1 413", 0) == 0 || p.data.rfind("HTTP/1.1 405", 0) == 0)
			<< req << p.data.substr(0, 80);
		close(fd);
	}
	EXPECT_EQ(get(srv.url()).status, 200);
	// (a server that kept the bytes would hold 64 MB a request)
	EXPECT_LT(rss_kb(srv.pid) - rss_before, 32 * 1024) << "the requests were held";
	EXPECT_EQ(srv.stop(), EXIT_SERVE_STOPPED);
}

TEST(Serve, ATodaysFileThatCannotBeServedIsToldAtOnce)
{
	temp_dir tmp;
	const int64_t now = time(nullptr);
	std::string dir = day_dir(tmp, 2, now - 10);
	const std::string today = dir + "/" + serve_support::daily_name(now);
	const std::string good = read_file(today);
	served srv;
	ASSERT_TRUE(srv.start(dir, tmp)) << srv.err();
	ASSERT_EQ(get(srv.url()).status, 200);

	// A sample cut short at the end is one being written: the one before
	// is served.
	{
		dft::state_guard g;
		serve_support::write_samples(today, {now}, 2);
	}
	std::string three = read_file(today);
	dft::spit(today, three.substr(0, good.size() + (three.size() - good.size()) / 2));
	reply torn = get(srv.url());
	EXPECT_EQ(torn.status, 200);
	EXPECT_NE(torn.body.find("lorv_load1{host=\"" + nodename() + "\"} 1.51 " + std::to_string(now - 10)),
		  std::string::npos);

	struct bad_case {
		const char *name;
		std::function<void()> make;
		const char *says;
	};
	// The bytes of a sample header whose record type is 9: no such type.
	std::string unknown(sizeof(sample_header), '\0');
	unknown[offsetof(sample_header, record_type)] = 9;
	const bad_case cases[] = {
		{"a record of an unknown type after two samples", [&] { dft::spit(today, good + unknown); },
		 "unknown record type 9 at offset"},
		{"not a system activity file", [&] { dft::spit(today, std::string(4096, 'x')); },
		 "no daily file of today"},
		{"a FIFO in its place",
		 [&] {
			 unlink(today.c_str());
			 mkfifo(today.c_str(), 0644);
		 },
		 "no daily file of today"},
		{"no file", [&] { unlink(today.c_str()); }, "no daily file of today"},
		{"an empty file", [&] { dft::spit(today, ""); }, "no daily file of today"},
		{"a head and no sample",
		 [&] { dft::spit(today, good.substr(0, good.size() - (three.size() - good.size()) * 2)); },
		 "no sample record yet"},
	};
	for (const bad_case &c : cases) {
		SCOPED_TRACE(c.name);
		unlink(today.c_str());
		c.make();
		const size_t told_before = srv.err().size();
		auto t0 = clock_type::now();
		reply r = get(srv.url());
		EXPECT_LT(clock_type::now() - t0, 2000ms);
		EXPECT_EQ(r.status, 503);
		EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
		// Told once on standard error, however often it is asked.
		get(srv.url());
		std::string err = srv.err().substr(told_before);
		size_t first = err.find(c.says);
		EXPECT_NE(first, std::string::npos) << err;
		EXPECT_EQ(err.find(c.says, first + 1), std::string::npos) << err;
		// Mended, it is served again.
		unlink(today.c_str());
		dft::spit(today, good);
		EXPECT_EQ(get(srv.url()).status, 200);
	}
	EXPECT_EQ(srv.stop(), EXIT_SERVE_STOPPED);
}

// The following of a file in process: where it stands after each step.
TEST(Serve, TheTailIsFollowedFromWhereItStood)
{
	temp_dir tmp;
	const int64_t now = time(nullptr);
	std::string dir = day_dir(tmp, 3, now - 10);
	const std::string path = dir + "/" + serve_support::daily_name(now - 10);
	const std::string three = read_file(path);
	{
		dft::state_guard g;
		serve_support::write_samples(path, {now}, 3);
	}
	const std::string four = read_file(path);
	const uint64_t sample = four.size() - three.size();
	const uint64_t head = three.size() - 3 * sample;
	dft::spit(path, three);
	auto follow = [&](file_tail &t) {
		int fd = open(path.c_str(), O_RDONLY);
		bool ok = follow_tail(fd, t);
		close(fd);
		return ok;
	};
	file_tail t;
	ASSERT_TRUE(follow(t)) << t.damage;
	EXPECT_EQ(t.scanned, three.size());
	EXPECT_EQ(t.last_at, head + 2 * sample);
	EXPECT_EQ(t.last_size, sample);
	EXPECT_EQ(t.last_head.size(), head);

	// Appended: framed on from where it stood.
	dft::spit(path + ".new", four);
	int fd = open(path.c_str(), O_WRONLY | O_APPEND);
	ASSERT_EQ(write(fd, four.data() + three.size(), sample), static_cast<ssize_t>(sample));
	close(fd);
	ASSERT_TRUE(follow(t));
	EXPECT_EQ(t.scanned, four.size());
	EXPECT_EQ(t.last_at, three.size());

	// Half a record more: still the last whole one.
	fd = open(path.c_str(), O_WRONLY | O_APPEND);
	ASSERT_EQ(write(fd, four.data() + three.size(), sample / 2), static_cast<ssize_t>(sample / 2));
	close(fd);
	ASSERT_TRUE(follow(t));
	EXPECT_EQ(t.scanned, four.size());
	EXPECT_EQ(t.last_at, three.size());

	// Another file in its place, shorter: framed from the top.
	rename((path + ".new").c_str(), path.c_str());
	dft::spit(path, three.substr(0, head + sample));
	ASSERT_TRUE(follow(t));
	EXPECT_EQ(t.scanned, head + sample);
	EXPECT_EQ(t.last_at, head);

	// Two days in one file (a stream saved across midnight): the second
	// head frames the records after it.
	dft::spit(path, three + three);
	ASSERT_TRUE(follow(t));
	EXPECT_EQ(t.scanned, 2 * three.size());
	EXPECT_EQ(t.last_at, three.size() + head + 2 * sample);
	EXPECT_EQ(std::string(t.last_head.begin(), t.last_head.end()), three.substr(0, head));
	fd = open(path.c_str(), O_RDONLY);
	std::vector<unsigned char> newest = newest_sample(fd, t);
	close(fd);
	EXPECT_EQ(std::string(newest.begin(), newest.end()),
		  three.substr(0, head) + three.substr(head + 2 * sample));
}

TEST(Serve, BadAddressesAndABusyPortEndWithTheirStatus)
{
	temp_dir tmp;
	std::string dir = day_dir(tmp, 1, time(nullptr));
	// A port that another socket listens on.
	int busy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in a{};
	a.sin_family = AF_INET;
	inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
	ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
	ASSERT_EQ(listen(busy, 1), 0);
	socklen_t len = sizeof a;
	getsockname(busy, reinterpret_cast<sockaddr *>(&a), &len);
	const std::string busy_port = std::to_string(ntohs(a.sin_port));

	struct cli_case {
		std::vector<std::string> args;
		int status;
		const char *says;
	};
	const cli_case cases[] = {
		{{"--serve", "127.0.0.1:" + busy_port, dir}, EXIT_SERVE_BIND, "Address already in use"},
		{{"--serve", busy_port, dir}, EXIT_SERVE_BIND, "127.0.0.1:"},
		{{"--serve", "127.0.0.1:0", dir}, EXIT_SERVE_USAGE, "1 to 65535"},
		{{"--serve", "127.0.0.1:65536", dir}, EXIT_SERVE_USAGE, "1 to 65535"},
		{{"--serve", "127.0.0.1:", dir}, EXIT_SERVE_USAGE, "ADDR:PORT"},
		{{"--serve", "localhost:9464", dir}, EXIT_SERVE_USAGE, "numeric address"},
		{{"--serve", "::1:9464", dir}, EXIT_SERVE_USAGE, "[::1]:9464"},
		{{"--serve", "300.1.1.1:9464", dir}, EXIT_SERVE_USAGE, "ADDR:PORT"},
		// An address of no interface of this host (TEST-NET-1).
		{{"--serve", "192.0.2.1:" + busy_port, dir},
		 EXIT_SERVE_USAGE,
		 "Cannot assign requested address"},
		{{"--serve", "127.0.0.1:9464", tmp.file("none")},
		 EXIT_SERVE_USAGE,
		 "No such file or directory"},
		{{"--serve", "127.0.0.1:9464"}, EXIT_SERVE_USAGE, "dir is required"},
		{{"--serve", "127.0.0.1:9464", dir, "--threads", "0"}, EXIT_SERVE_USAGE, "--threads"},
	};
	for (const cli_case &c : cases) {
		std::vector<std::string> argv{"lorvdump"};
		argv.insert(argv.end(), c.args.begin(), c.args.end());
		SCOPED_TRACE(c.args[1]);
		run_result r = run_isolated(argv, {.timeout_seconds = 10});
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
	}
	close(busy);
}

} // namespace
