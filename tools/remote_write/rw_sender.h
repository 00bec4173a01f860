// The sending side of remote write: a bounded queue of request bodies and
// one thread that posts them, in order, to the endpoint.
//
// A request is retried, with exponential backoff and jitter, when the
// endpoint cannot be reached, answers 5xx or 429; any other answer of 4xx
// is final: the request is dropped and the server's reply printed.  A
// certificate that does not check out (or a URL that cannot be used) is
// not tried again: the sender gives up at once.  When a
// request has failed its configured attempts the sender gives up: every
// later submit returns false and rw_finish reports the failure, so that
// the program ends.  The queue holds at most queue_batches requests: a
// producer that reads a file waits for room, one that follows a stream
// (drop_oldest) drops the oldest request, with a message, rather than
// fall behind the collector or grow.
//
// Credentials are taken from files by the caller and only ever go into
// request headers; nothing here prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct rw_options {
	std::string url;
	std::string bearer_token; // "" when none
	std::string basic_user;   // basic authentication when not ""
	std::string basic_password;
	std::string ca_file;           // "" for the system's store
	std::string cert_file;         // a TLS client certificate, "" for none
	std::string key_file;          // its private key ("" when in cert_file)
	uint32_t max_attempts = 10;    // per request, the first one included
	uint32_t retry_delay_ms = 500; // before the first retry; doubles
	uint32_t max_retry_delay_ms = 30000;
	uint32_t timeout_s = 30; // per attempt
	size_t queue_batches = 64;
	bool drop_oldest = false;
	std::string user_agent = "lorvdump";
};

enum class rw_outcome : uint8_t {
	sent,        // every request was accepted
	rejected,    // the endpoint refused some request (4xx): those were dropped
	unreachable, // a request failed all its attempts: the sender gave up
};

struct rw_stats {
	uint64_t requests = 0;   // accepted requests
	uint64_t samples = 0;    // samples in them
	uint64_t body_bytes = 0; // compressed bytes of their bodies
	uint64_t attempts = 0;   // POSTs made, retries included
	uint64_t dropped_batches = 0;
	uint64_t dropped_samples = 0; // queued requests dropped, and refused ones
	uint64_t rejected = 0;
};

// One connection to the endpoint, used by one thread: a POST at a time.
struct rw_client_state;

struct rw_client {
	explicit rw_client(const rw_options &o);
	~rw_client();
	rw_client(const rw_client &) = delete;
	rw_client &operator=(const rw_client &) = delete;
	std::unique_ptr<rw_client_state> s;
};

enum class rw_attempt : uint8_t {
	accepted, // 2xx
	retry,    // unreachable, 5xx or 429: the same request may be sent again
	refused,  // another 4xx: this request will never be accepted
	hopeless, // the URL or the endpoint's certificate: nothing will be
};

struct rw_reply {
	rw_attempt result = rw_attempt::retry;
	long status = 0;   // the HTTP status, 0 when there was no answer
	std::string why;   // for a message, when not accepted
	int64_t date = -1; // the server's Date header, seconds since the Epoch; -1 when none
};

// Posts one compressed request and waits for the answer.
rw_reply rw_post(rw_client &c, std::string_view body);

struct rw_sender_state;

struct rw_sender {
	explicit rw_sender(const rw_options &o);
	~rw_sender(); // finishes if rw_finish was not called
	rw_sender(const rw_sender &) = delete;
	rw_sender &operator=(const rw_sender &) = delete;
	std::unique_ptr<rw_sender_state> s;
};

// Queues a compressed request of the given number of samples.  False once
// the sender has given up (nothing more will be sent).
bool rw_submit(rw_sender &snd, std::string body, size_t samples);

// Whether the sender has given up.
bool rw_failed(const rw_sender &snd);

// Waits until the queue is sent (or the sender gives up) and stops the
// thread.
rw_outcome rw_finish(rw_sender &snd);

const rw_stats &rw_statistics(const rw_sender &snd);

// The delay before retry number n (1 for the first retry), with jitter
// drawn from u in [0, 1): between half and all of the doubled delay.
uint32_t rw_backoff_ms(const rw_options &o, uint32_t n, double u);

// The URL as messages show it: a password in it replaced by *** (a user
// name is kept).
std::string rw_shown_url(const std::string &url);

// Whether a URL sends in clear text to a host other than this machine
// (http:// to a name other than localhost or a loopback address).
bool rw_cleartext_remote(const std::string &url);
