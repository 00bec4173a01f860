#include "tools/remote_write/rw_sender.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "tools/common/escape.h"

namespace {

// How much of a server's reply a message shows.
constexpr size_t REPLY_SHOWN = 512;

struct batch {
	std::string body;
	size_t samples;
};

} // namespace

struct rw_client_state {
	rw_options o;
	CURL *curl = nullptr;
	curl_slist *headers = nullptr;
	std::string reply;
	int64_t date = -1;
	char error[CURL_ERROR_SIZE] = {};
};

struct rw_sender_state {
	rw_options o;
	std::mutex m;
	std::condition_variable room;  // the queue has room, or the sender gave up
	std::condition_variable ready; // the queue has a batch, or the input ended
	std::deque<batch> queue;
	bool closing = false;
	bool failed = false;
	bool rejected_any = false;
	bool finished = false;
	rw_stats stats;
	std::thread worker;
	std::unique_ptr<rw_client> client;
	std::string shown_url;
	std::mt19937_64 rng{std::random_device{}()};
};

// Doubling stops once the cap is reached, so d cannot overflow however large n is. With 500 and
// 30000, n = 3 gives d = 2000 and a delay from 1000 up to 2000 ms; n = 7 reaches 32000 and is cut
// to 30000.
uint32_t rw_backoff_ms(const rw_options &o, uint32_t n, double u)
{
	uint64_t d = o.retry_delay_ms;
	for (uint32_t i = 1; i < n && d < o.max_retry_delay_ms; ++i)
		d *= 2;
	d = std::min<uint64_t>(d, o.max_retry_delay_ms);
	return static_cast<uint32_t>(static_cast<double>(d) / 2 + static_cast<double>(d) / 2 * u);
}

std::string rw_shown_url(const std::string &url)
{
	size_t scheme = url.find("://");
	size_t from = scheme == std::string::npos ? 0 : scheme + 3;
	size_t end = url.find_first_of("/?#", from);
	std::string_view authority(url.data() + from, (end == std::string::npos ? url.size() : end) - from);
	size_t at = authority.rfind('@');
	if (at == std::string_view::npos)
		return url;
	std::string_view userinfo = authority.substr(0, at);
	size_t colon = userinfo.find(':');
	std::string out = url.substr(0, from);
	if (colon != std::string_view::npos)
		out.append(userinfo.substr(0, colon));
	out += colon != std::string_view::npos ? ":***" : "***";
	out.append(url, from + at, std::string::npos);
	return out;
}

bool rw_cleartext_remote(const std::string &url)
{
	std::string lower;
	for (char c : url)
		lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
	if (lower.rfind("http://", 0) != 0)
		return false;
	std::string rest = lower.substr(7);
	rest = rest.substr(0, rest.find_first_of("/?#"));
	// What stands before the last @ is user information: in localhost@other the host is other.
	if (size_t at = rest.rfind('@'); at != std::string::npos)
		rest = rest.substr(at + 1);
	std::string host;
	// An IPv6 address has colons of its own, so the brackets delimit it: [::1]:9090 gives ::1.
	if (!rest.empty() && rest[0] == '[')
		host = rest.substr(1, rest.find(']') == std::string::npos ? std::string::npos
									  : rest.find(']') - 1);
	else
		host = rest.substr(0, rest.find(':'));
	if (host == "localhost" || host == "::1" ||
	    (host.size() > 10 && host.substr(host.size() - 10) == ".localhost"))
		return false;
	// 127.0.0.0/8, written as an address (not a name that begins so).
	bool address = host.find_first_not_of("0123456789.") == std::string::npos &&
		       std::count(host.begin(), host.end(), '.') == 3;
	return !(address && host.rfind("127.", 0) == 0);
}

namespace {

// The Date header of a reply (RFC 9110: an IMF-fixdate, which
// curl_getdate reads), for the clock of the server.
size_t keep_header(char *p, size_t size, size_t n, void *ctx)
{
	auto &c = *static_cast<rw_client_state *>(ctx);
	size_t len = size * n;
	constexpr std::string_view name = "date:";
	if (len > name.size() && strncasecmp(p, name.data(), name.size()) == 0) {
		std::string v(p + name.size(), len - name.size());
		while (!v.empty() && (v.back() == '\r' || v.back() == '\n'))
			v.pop_back();
		time_t t = curl_getdate(v.c_str(), nullptr);
		if (t >= 0)
			c.date = static_cast<int64_t>(t);
	}
	return len;
}

size_t keep_reply(char *p, size_t size, size_t n, void *ctx)
{
	auto *reply = static_cast<std::string *>(ctx);
	size_t len = size * n;
	if (reply->size() < REPLY_SHOWN)
		reply->append(p, std::min(len, REPLY_SHOWN - reply->size()));
	// The full length is returned even when the text was cut, because libcurl takes any other
	// count as a write error and fails the transfer.
	return len;
}

// The reply on one line, for a message: its line ends and tabs as blanks,
// any other control character (a server's reply could move the terminal's
// cursor or change its colours) escaped.
std::string shown(const std::string &reply)
{
	std::string line;
	for (char c : reply)
		line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
	while (!line.empty() && line.back() == ' ')
		line.pop_back();
	return line.empty() ? "(no reply text)" : escaped(line);
}

// Errors that another attempt cannot mend: the endpoint's certificate or
// the URL itself.
bool hopeless(CURLcode rc)
{
	switch (rc) {
	case CURLE_UNSUPPORTED_PROTOCOL:
	case CURLE_URL_MALFORMAT:
	case CURLE_PEER_FAILED_VERIFICATION:
	case CURLE_SSL_CACERT_BADFILE:
	case CURLE_SSL_CERTPROBLEM:
	case CURLE_SSL_CIPHER:
	case CURLE_SSL_ISSUER_ERROR:
	case CURLE_SSL_CRL_BADFILE:
		return true;
	default:
		return false;
	}
}

void run(rw_sender_state &s)
{
	std::uniform_real_distribution<double> jitter(0.0, 1.0);
	std::unique_lock lk(s.m);
	for (;;) {
		s.ready.wait(lk, [&] { return !s.queue.empty() || s.closing; });
		if (s.queue.empty())
			return;
		batch b = std::move(s.queue.front());
		s.queue.pop_front();
		s.room.notify_all();
		lk.unlock();
		std::string why;
		rw_attempt r = rw_attempt::retry;
		uint32_t n = 0;
		for (; n < s.o.max_attempts; ++n) {
			if (n > 0)
				std::this_thread::sleep_for(
					std::chrono::milliseconds(rw_backoff_ms(s.o, n, jitter(s.rng))));
			rw_reply reply = rw_post(*s.client, b.body);
			++s.stats.attempts;
			r = reply.result;
			why = std::move(reply.why);
			if (r != rw_attempt::retry) {
				++n;
				break;
			}
		}
		lk.lock();
		if (r == rw_attempt::accepted) {
			++s.stats.requests;
			s.stats.samples += b.samples;
			s.stats.body_bytes += b.body.size();
			continue;
		}
		if (r == rw_attempt::refused) {
			fmt::print(stderr, "lorvdump: {}: the endpoint refused {} samples: {}\n", s.shown_url,
				   b.samples, why);
			s.rejected_any = true;
			++s.stats.rejected;
			s.stats.dropped_samples += b.samples;
			continue;
		}
		if (r == rw_attempt::hopeless)
			fmt::print(stderr, "lorvdump: {}: not sent: {}\n", s.shown_url, why);
		else
			fmt::print(stderr, "lorvdump: {}: not sent after {} attempts: {}\n", s.shown_url, n,
				   why);
		s.failed = true;
		s.stats.dropped_samples += b.samples;
		for (const batch &q : s.queue)
			s.stats.dropped_samples += q.samples;
		s.queue.clear();
		s.room.notify_all();
		return;
	}
}

} // namespace

rw_client::rw_client(const rw_options &o) : s(std::make_unique<rw_client_state>())
{
	static std::once_flag curl_init;
	std::call_once(curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
	s->o = o;
	s->curl = curl_easy_init();
	CURL *c = s->curl;
	curl_easy_setopt(c, CURLOPT_URL, s->o.url.c_str());
	curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(c, CURLOPT_POST, 1L);
	curl_easy_setopt(c, CURLOPT_USERAGENT, s->o.user_agent.c_str());
	curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(o.timeout_s));
	curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::min<uint32_t>(o.timeout_s, 10)));
	curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep_reply);
	curl_easy_setopt(c, CURLOPT_WRITEDATA, &s->reply);
	curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, keep_header);
	curl_easy_setopt(c, CURLOPT_HEADERDATA, s.get());
	curl_easy_setopt(c, CURLOPT_ERRORBUFFER, s->error);
	curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
	if (!s->o.ca_file.empty())
		curl_easy_setopt(c, CURLOPT_CAINFO, s->o.ca_file.c_str());
	if (!s->o.cert_file.empty())
		curl_easy_setopt(c, CURLOPT_SSLCERT, s->o.cert_file.c_str());
	if (!s->o.key_file.empty())
		curl_easy_setopt(c, CURLOPT_SSLKEY, s->o.key_file.c_str());
	curl_slist *h = nullptr;
	h = curl_slist_append(h, "Content-Type: application/x-protobuf");
	h = curl_slist_append(h, "Content-Encoding: snappy");
	h = curl_slist_append(h, "X-Prometheus-Remote-Write-Version: 0.1.0");
	h = curl_slist_append(h, "Expect:"); // no 100-continue round trip
	if (!s->o.bearer_token.empty())
		h = curl_slist_append(h, ("Authorization: Bearer " + s->o.bearer_token).c_str());
	s->headers = h;
	curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
	if (!s->o.basic_user.empty()) {
		curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
		curl_easy_setopt(c, CURLOPT_USERNAME, s->o.basic_user.c_str());
		curl_easy_setopt(c, CURLOPT_PASSWORD, s->o.basic_password.c_str());
	}
}

rw_client::~rw_client()
{
	curl_slist_free_all(s->headers);
	curl_easy_cleanup(s->curl);
}

rw_reply rw_post(rw_client &cl, std::string_view body)
{
	rw_client_state &s = *cl.s;
	rw_reply out;
	s.reply.clear();
	s.error[0] = '\0';
	s.date = -1;
	curl_easy_setopt(s.curl, CURLOPT_POSTFIELDS, body.data());
	curl_easy_setopt(s.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
	CURLcode rc = curl_easy_perform(s.curl);
	out.date = s.date;
	if (rc != CURLE_OK) {
		out.why = curl_easy_strerror(rc);
		if (s.error[0])
			out.why += fmt::format(" ({})", s.error);
		out.result = hopeless(rc) ? rw_attempt::hopeless : rw_attempt::retry;
		return out;
	}
	curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &out.status);
	if (out.status >= 200 && out.status < 300) {
		out.result = rw_attempt::accepted;
		return out;
	}
	out.why = fmt::format("HTTP {}: {}", out.status, shown(s.reply));
	out.result = out.status >= 500 || out.status == 429 ? rw_attempt::retry : rw_attempt::refused;
	return out;
}

rw_sender::rw_sender(const rw_options &o) : s(std::make_unique<rw_sender_state>())
{
	s->o = o;
	if (s->o.max_attempts == 0)
		s->o.max_attempts = 1;
	if (s->o.queue_batches == 0)
		s->o.queue_batches = 1;
	s->shown_url = rw_shown_url(o.url);
	s->client = std::make_unique<rw_client>(o);
	s->worker = std::thread([st = s.get()] { run(*st); });
}

rw_sender::~rw_sender()
{
	rw_finish(*this);
}

bool rw_submit(rw_sender &snd, std::string body, size_t samples)
{
	rw_sender_state &s = *snd.s;
	std::unique_lock lk(s.m);
	if (s.failed || s.closing)
		return false;
	if (s.queue.size() >= s.o.queue_batches) {
		if (s.o.drop_oldest) {
			size_t n = s.queue.front().samples;
			s.queue.pop_front();
			++s.stats.dropped_batches;
			s.stats.dropped_samples += n;
			fmt::print(stderr,
				   "lorvdump: {}: the queue is full ({} requests): dropped the oldest ({} "
				   "samples)\n",
				   s.shown_url, s.o.queue_batches, n);
		} else {
			s.room.wait(lk, [&] { return s.failed || s.queue.size() < s.o.queue_batches; });
			if (s.failed)
				return false;
		}
	}
	s.queue.push_back({std::move(body), samples});
	s.ready.notify_one();
	return true;
}

bool rw_failed(const rw_sender &snd)
{
	std::lock_guard lk(snd.s->m);
	return snd.s->failed;
}

rw_outcome rw_finish(rw_sender &snd)
{
	rw_sender_state &s = *snd.s;
	// A second call, such as the destructor's after an explicit finish, skips the join and gives
	// the same outcome.
	if (!s.finished) {
		{
			std::lock_guard lk(s.m);
			s.closing = true;
		}
		s.ready.notify_all();
		if (s.worker.joinable())
			s.worker.join();
		s.finished = true;
	}
	// Giving up outranks a refusal when both happened.
	if (s.failed)
		return rw_outcome::unreachable;
	return s.rejected_any ? rw_outcome::rejected : rw_outcome::sent;
}

const rw_stats &rw_statistics(const rw_sender &snd)
{
	// The figures are settled once rw_finish has returned: the worker has ended and rw_submit
	// turns new batches away.
	return snd.s->stats;
}
