// A small HTTP endpoint on a loopback port, in the test process, that
// answers POSTs from a script of replies and keeps what it received.  It
// stands in for a remote-write receiver where a test must choose the
// answers (5xx, 429, 4xx, slow replies) that a real server gives only
// under conditions a test cannot make; the real Prometheus server is used
// wherever the answers are its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct fake_request {
	std::string method, target;
	std::map<std::string, std::string> headers; // names in lower case
	std::string body;
	int64_t arrived_ms = 0; // wall clock, milliseconds since the Epoch
};

struct fake_reply {
	int status = 204;
	std::string body;
	int delay_ms = 0; // before answering
};

class fake_endpoint {
public:
	// Replies in order, then `then` for every later request.
	explicit fake_endpoint(std::vector<fake_reply> script, fake_reply then = {});
	~fake_endpoint();
	fake_endpoint(const fake_endpoint &) = delete;
	fake_endpoint &operator=(const fake_endpoint &) = delete;

	std::string url() const; // http://127.0.0.1:PORT/api/v1/write
	std::vector<fake_request> requests() const;
	// The replies given so far, in order (their statuses).
	std::vector<int> statuses() const;
	// From now on every reply has a Date header: this machine's time plus
	// offset_s (a server whose clock differs).
	void serve_date(int64_t offset_s) { date_offset_s_ = offset_s; }

private:
	void serve();
	void handle(int fd);
	int listen_fd_ = -1;
	int port_ = 0;
	std::vector<fake_reply> script_;
	fake_reply then_;
	std::atomic<bool> stop_{false};
	static constexpr int64_t NO_DATE = INT64_MIN;
	std::atomic<int64_t> date_offset_s_{NO_DATE};
	mutable std::mutex m_;
	std::vector<fake_request> got_;
	std::vector<int> statuses_;
	std::thread thread_;
};

// A loopback TCP port that nothing listens on (bound, then closed).
int unused_loopback_port();
