#include "tools/remote_write/ship.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "tools/common/daily_files.h"
#include "tools/common/decoder.h"
#include "tools/common/input.h"
#include "tools/common/time_arg.h"
#include "tools/lorvdump/metric_map.h"
#include "tools/remote_write/rw_batch.h"
#include "tools/remote_write/ship_state.h"

namespace {

// Prometheus' staleness marker: a NaN of this one bit pattern.
constexpr uint64_t STALE_NAN_BITS = 0x7ff0000000000002ull;
// A series not seen for this long is forgotten (its staleness marker was
// sent long before).
constexpr int64_t FORGET_AFTER_MS = 86400 * 1000;
// The series are looked over once an hour of records.
constexpr int64_t FORGET_EVERY_S = 3600;
// The interval assumed until two records show the collector's.
constexpr int64_t DEFAULT_INTERVAL_S = 10;
// The shipper's own series while nothing else is sent: once a minute.
constexpr int64_t IDLE_LIVENESS_MS = 60000;
// How often the server is asked for its time while records are held.
constexpr int64_t HOLD_PROBE_MS = 5000;

// SIGTERM and SIGINT: what waits is sent, then the shipper ends (an
// outage ends it at once: the position is safe in the state file).
volatile sig_atomic_t stop_asked = 0;

void ask_stop(int)
{
	stop_asked = 1;
}

int64_t mono_ms()
{
	return std::chrono::duration_cast<std::chrono::milliseconds>(
		       std::chrono::steady_clock::now().time_since_epoch())
		.count();
}

void sleep_ms(int64_t ms)
{
	if (ms > 0)
		std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct series_memory {
	std::vector<std::pair<std::string, std::string>> labels; // final, __name__ among them
	int64_t last_ms = 0;
};

struct shipper {
	const ship_options &o;
	std::string url; // as messages show it
	rw_client client;
	metric_mapper mapper;
	rw_batch batch;
	std::string body, key;
	std::vector<rw_label_view> views;
	std::vector<std::pair<std::string, std::string>> labels;
	std::unordered_map<std::string, series_memory> series;
	std::unordered_set<std::string> families_sent;
	std::mt19937_64 rng{std::random_device{}()};

	ship_position acked; // what the state file holds
	daily_file file;     // the file being read
	uint64_t dev = 0, ino = 0;
	decoder *dec = nullptr;
	int tail_fd = -1; // of the file being followed, -1 for a finished one

	// The request being filled.
	size_t batch_records = 0;
	uint64_t batch_end = 0;     // offset after its last record
	int64_t batch_newest_s = 0; // newest record time stamp in it
	int64_t batch_oldest_s = 0;
	int64_t batch_started_ms = 0; // monotonic, when its first record was read
	bool batch_backwards = false; // records that went back in time
	bool batch_has_position = false;

	// What was sent.
	int64_t newest_sent_s = 0; // newest record time stamp acknowledged (or in the batch)
	int64_t sample_ms = 0;     // of the record being mapped
	int64_t interval_s = DEFAULT_INTERVAL_S;
	int64_t prev_record_s = 0;
	int64_t forgot_at_s = 0;
	int64_t last_record_mono = 0;
	int64_t last_request_mono = 0;
	bool stale_sent = true; // nothing to mark before a record was sent
	uint64_t held = 0;
	uint64_t refused_records = 0;
	// After a restart: records go one per request, without the
	// shipper's own series, until the server accepts one.  The request
	// the last run did not see acknowledged may be stored already; its
	// records then come back refused as out of order (older than what
	// the server holds), except its last, which is the server's newest
	// and accepted again as an identical duplicate.  A refusal for any
	// other reason (the records' labels, the request's size) is reported
	// and counted as at any other time.
	bool recovering = false;
	uint64_t stored_already = 0;

	// The server's clock: its Date at a monotonic time.
	bool have_server_time = false;
	int64_t server_date_s = 0, server_date_mono = 0;

	// Rate bound.
	int64_t rate_start_mono = 0;
	uint64_t rate_samples = 0;

	// Records read, for the estimate of what waits.
	uint64_t records_read = 0, record_bytes = 0;
	// For --summary.
	uint64_t sent_requests = 0, sent_samples = 0, sent_bytes = 0;

	// The directory, looked at again when its time of change moves.
	struct timespec dir_mtime {};
	int64_t dir_checked_mono = 0;
	bool newer_file = false;
	bool done = false;

	explicit shipper(const ship_options &opt) : o(opt), url(rw_shown_url(opt.rw.url)), client(opt.rw) {}
};

int64_t server_now_ms(const shipper &s)
{
	return s.server_date_s * 1000 + (mono_ms() - s.server_date_mono);
}

// The host's name for instance, after the operator's labels.
const std::string *operator_label(const shipper &s, std::string_view name)
{
	for (const auto &[n, v] : s.o.labels)
		if (n == name)
			return &v;
	return nullptr;
}

// The labels of a series: its own, those the operator replaced left out,
// the operator's, and instance.
void final_labels(shipper &s, std::string_view name, std::span<const metric_label> own)
{
	s.labels.clear();
	s.labels.emplace_back("__name__", std::string(name));
	std::string host;
	for (const metric_label &l : own) {
		if (l.name == "host")
			host = std::string(l.value);
		if (!operator_label(s, l.name))
			s.labels.emplace_back(std::string(l.name), std::string(l.value));
	}
	for (const auto &[n, v] : s.o.labels)
		s.labels.push_back({n, v});
	if (const std::string *h = operator_label(s, "host"))
		host = *h;
	if (!operator_label(s, "instance") && !host.empty())
		s.labels.emplace_back("instance", host);
}

void add_series_sample(shipper &s, const std::string &key, double value, int64_t ms)
{
	s.views.clear();
	for (const auto &[n, v] : s.labels)
		s.views.push_back({n, v});
	size_t idx = rw_series(s.batch, key, s.views);
	rw_sample(s.batch, idx, value, ms);
}

rw_family_type family_type(metric_type t)
{
	return t == metric_type::counter ? rw_family_type::counter
	       : t == metric_type::gauge ? rw_family_type::gauge
					 : rw_family_type::info;
}

void push_sample(void *ctx, const metric_sample &m)
{
	auto &s = *static_cast<shipper *>(ctx);
	metric_series_key(m, s.key);
	auto [it, fresh] = s.series.try_emplace(s.key);
	if (fresh) {
		final_labels(s, m.name, m.labels);
		it->second.labels = s.labels;
	} else {
		s.labels = it->second.labels;
	}
	it->second.last_ms = std::max(it->second.last_ms, s.sample_ms);
	if (s.families_sent.insert(std::string(m.name)).second)
		rw_metadata(s.batch, m.name, family_type(m.family->type), m.family->help, m.family->unit);
	add_series_sample(s, s.key, m.value, s.sample_ms);
}

// The shipper's own series, at ms.
void add_liveness(shipper &s, int64_t ms)
{
	struct own {
		const char *name;
		rw_family_type type;
		const char *help;
		const char *unit;
		double value;
	};
	const own list[] = {
		{"lorv_shipper_info", rw_family_type::info, "The shipper of the daily files, by version.", "",
		 1},
		{"lorv_last_record_timestamp_seconds", rw_family_type::gauge,
		 "The time stamp of the newest record the shipper sent.", "seconds",
		 static_cast<double>(s.batch_records && !s.batch_backwards
					     ? std::max(s.newest_sent_s, s.batch_newest_s)
					     : s.newest_sent_s)},
		{"lorv_shipper_held_records", rw_family_type::gauge,
		 "Records held back: stamped too far after the server's clock.", "",
		 static_cast<double>(s.held)},
		{"lorv_shipper_refused_records_total", rw_family_type::counter,
		 "Records the server refused (stamped back in time, mostly).", "",
		 static_cast<double>(s.refused_records)},
	};
	const std::string host = [&] {
		if (const std::string *h = operator_label(s, "host"))
			return *h;
		const head_event *h = s.dec ? decoder_head(*s.dec) : nullptr;
		if (!h)
			return std::string();
		const char *n = h->header.nodename;
		return std::string(n, strnlen(n, sizeof h->header.nodename));
	}();
	for (const own &x : list) {
		std::vector<metric_label> own_labels;
		if (!host.empty())
			own_labels.push_back({"host", host});
		if (x.type == rw_family_type::info)
			own_labels.push_back({"version", s.o.version});
		final_labels(s, x.name, own_labels);
		std::string key = std::string("\xfe") + x.name;
		if (s.families_sent.insert(x.name).second)
			rw_metadata(s.batch, x.name, x.type, x.help, x.unit);
		add_series_sample(s, key, x.value, ms);
	}
}

// About how many records wait in the files after the acknowledged ones.
uint64_t records_waiting(const shipper &s)
{
	uint64_t n = s.batch_records;
	if (s.records_read == 0)
		return n;
	const uint64_t avg = std::max<uint64_t>(1, s.record_bytes / s.records_read);
	struct stat st {};
	if (s.tail_fd >= 0 && fstat(s.tail_fd, &st) == 0 && s.dec &&
	    static_cast<uint64_t>(st.st_size) > decoder_offset(*s.dec))
		n += (static_cast<uint64_t>(st.st_size) - decoder_offset(*s.dec)) / avg;
	return n;
}

// older: refused because the server holds samples of those series at
// the request's time stamps or after them, as a request the run before a
// restart sent is when it comes again.
enum class sent_result : uint8_t { accepted, refused, older };

// The reasons a server gives, with 400, for samples older than what it
// holds of their series: behind its newest (out of order), at its newest
// with another value (duplicate), before its head block (out of bounds)
// or, with an out-of-order window, before the window (too old).
bool refused_as_older(const rw_reply &r)
{
	static constexpr std::string_view reasons[] = {
		"out of order sample", "duplicate sample for timestamp", "out of bounds", "too old sample"};
	if (r.status != 400)
		return false;
	for (std::string_view w : reasons)
		if (r.why.find(w) != std::string::npos)
			return true;
	return false;
}

// Sends body until the server answers it; an endpoint that can never be
// reached (a bad URL, a certificate that does not check out) ends the
// program.
sent_result send(shipper &s, const std::string &body, std::string &why)
{
	std::uniform_real_distribution<double> jitter(0.0, 1.0);
	int64_t down_since = 0, last_report = 0;
	for (uint32_t n = 0;; ++n) {
		rw_reply r = rw_post(s.client, body);
		const int64_t now = mono_ms();
		if (r.date >= 0) {
			s.have_server_time = true;
			s.server_date_s = r.date;
			s.server_date_mono = now;
		}
		if (r.result == rw_attempt::accepted || r.result == rw_attempt::refused) {
			if (down_since)
				fmt::print(stderr, "lorvdump: {}: reachable again after {} s\n", s.url,
					   (now - down_since + 500) / 1000);
			s.last_request_mono = now;
			sent_result result = sent_result::accepted;
			if (r.result == rw_attempt::refused)
				result = refused_as_older(r) ? sent_result::older : sent_result::refused;
			why = std::move(r.why);
			return result;
		}
		if (r.result == rw_attempt::hopeless) {
			fmt::print(stderr, "lorvdump: {}: not sent: {}\n", s.url, r.why);
			std::fflush(stderr);
			std::exit(2);
		}
		if (stop_asked)
			std::exit(0);
		if (!down_since)
			down_since = now;
		if (!last_report || now - last_report >= static_cast<int64_t>(s.o.report_every_s) * 1000) {
			last_report = now;
			const int64_t oldest = s.batch_records ? s.batch_oldest_s : 0;
			fmt::print(stderr, "lorvdump: {}: unreachable since {} ({}): {} wait{}\n", s.url,
				   utc_iso_text(static_cast<int64_t>(std::time(nullptr)) - (now - down_since) / 1000),
				   r.why,
				   s.records_read ? fmt::format("about {} records", records_waiting(s))
						  : std::string("the records after the saved position"),
				   oldest ? ", the oldest of " + utc_iso_text(oldest) : "");
			std::fflush(stderr);
		}
		for (int64_t wait = rw_backoff_ms(s.o.rw, n + 1, jitter(s.rng)); wait > 0 && !stop_asked;
		     wait -= 100)
			sleep_ms(std::min<int64_t>(wait, 100));
	}
}

void save_position(shipper &s)
{
	std::string why;
	if (!ship_state_write(s.o.state_path, s.acked, why)) {
		fmt::print(stderr, "lorvdump: the state file {}: {}\n", s.o.state_path, why);
		std::fflush(stderr);
		std::exit(2);
	}
}

void bound_rate(shipper &s, size_t samples)
{
	if (!s.rate_start_mono)
		s.rate_start_mono = mono_ms();
	s.rate_samples += samples;
	const double due_ms = static_cast<double>(s.rate_samples) / s.o.max_samples_per_second * 1000;
	sleep_ms(static_cast<int64_t>(due_ms) - (mono_ms() - s.rate_start_mono));
}

// The time stamp of the shipper's own series in the next request: never
// before the last one acknowledged.
int64_t liveness_ms(shipper &s, int64_t want)
{
	return std::max(want, s.acked.liveness_ms + 1);
}

// Sends the request being filled (with the shipper's own series) and
// moves the position past its records once it is acknowledged.
void flush(shipper &s, bool liveness_only = false)
{
	if (!s.batch_records && !liveness_only && rw_sample_count(s.batch) == 0)
		return;
	int64_t want = s.batch_records ? s.batch_newest_s * 1000
				       : (s.have_server_time ? server_now_ms(s) : s.newest_sent_s * 1000);
	const int64_t lms = liveness_ms(s, want);
	const bool recovering = s.recovering && s.batch_records;
	if (!recovering)
		add_liveness(s, lms);
	const size_t samples = rw_sample_count(s.batch);
	rw_encode(s.batch, s.body);
	std::string why;
	const sent_result r = send(s, s.body, why);
	const bool refused = r != sent_result::accepted;
	// The metadata of families first seen in a refused request went
	// with it: every family's is sent again.
	if (refused)
		s.families_sent.clear();
	if (recovering && r == sent_result::older) {
		s.stored_already += s.batch_records;
	} else if (recovering && !refused) {
		s.recovering = false;
		if (s.stored_already)
			fmt::print(stderr,
				   "lorvdump: {}: {} records sent before the restart were stored already\n",
				   s.url, s.stored_already);
	} else if (refused && !s.batch_records) {
		fmt::print(stderr, "lorvdump: {}: the server refused the shipper's own series: {}\n", s.url,
			   why);
		std::fflush(stderr);
	} else if (refused) {
		// Refused for what the records are (their labels, their size):
		// stored by no run, during recovery as after it.
		if (s.batch_backwards) {
			s.refused_records += s.batch_records;
			fmt::print(
				stderr,
				"lorvdump: {}: the server refused {} records stamped back in time ({} to {}, "
				"after {} was sent): {}\n",
				s.url, s.batch_records, utc_iso_text(s.batch_oldest_s), utc_iso_text(s.batch_newest_s),
				utc_iso_text(s.newest_sent_s), why);
		} else {
			s.refused_records += s.batch_records;
			fmt::print(stderr, "lorvdump: {}: the server refused {} records ({} samples): {}\n",
				   s.url, s.batch_records, samples, why);
		}
		std::fflush(stderr);
	}
	if (r == sent_result::accepted && !recovering)
		s.acked.liveness_ms = lms;
	if (r == sent_result::accepted) {
		++s.sent_requests;
		s.sent_samples += samples;
		s.sent_bytes += s.body.size();
	}
	if (s.batch_has_position) {
		s.acked.file = s.file.path.substr(s.file.path.rfind('/') + 1);
		s.acked.device = s.dev;
		s.acked.inode = s.ino;
		s.acked.created = s.file.created;
		s.acked.offset = s.batch_end;
	}
	if (!s.batch_backwards)
		s.newest_sent_s = std::max(s.newest_sent_s, s.batch_newest_s);
	save_position(s);
	s.batch_records = 0;
	s.batch_backwards = false;
	s.batch_has_position = false;
	bound_rate(s, samples);
}

// Staleness markers for the series of the newest record, once the
// collector has written nothing for three intervals.
void mark_stale(shipper &s)
{
	flush(s);
	const int64_t newest_ms = s.newest_sent_s * 1000;
	const int64_t at = newest_ms + 3 * s.interval_s * 1000;
	const double stale = std::bit_cast<double>(STALE_NAN_BITS);
	size_t n = 0;
	for (auto &[key, mem] : s.series) {
		if (mem.last_ms != newest_ms)
			continue;
		s.labels = mem.labels;
		add_series_sample(s, key, stale, at);
		mem.last_ms = at;
		++n;
	}
	s.stale_sent = true;
	if (n)
		flush(s, true);
}

void forget_old_series(shipper &s, int64_t now_s)
{
	const int64_t before = now_s * 1000 - FORGET_AFTER_MS;
	std::erase_if(s.series, [&](const auto &kv) { return kv.second.last_ms < before; });
}

// Whether a newer daily file than the one being followed has appeared.
bool newer_file_exists(shipper &s)
{
	const int64_t now = mono_ms();
	if (now - s.dir_checked_mono < 1000)
		return s.newer_file;
	s.dir_checked_mono = now;
	struct stat st {};
	if (stat(s.o.dir.c_str(), &st) != 0)
		return s.newer_file;
	if (st.st_mtim.tv_sec == s.dir_mtime.tv_sec && st.st_mtim.tv_nsec == s.dir_mtime.tv_nsec)
		return s.newer_file;
	s.dir_mtime = st.st_mtim;
	std::vector<daily_file> files;
	if (list_daily_files(s.o.dir, files))
		for (const daily_file &f : files)
			if (f.created > s.file.created)
				s.newer_file = true;
	return s.newer_file;
}

// While the followed file has no new bytes: sends a request whose records
// have waited long enough, marks the series stale, keeps the shipper's
// own series going; true when the file is finished (a newer one exists,
// or --once).
bool idle(shipper &s)
{
	const int64_t now = mono_ms();
	if (s.batch_records && now - s.batch_started_ms >= static_cast<int64_t>(s.o.max_delay_ms))
		flush(s);
	if (s.o.once || stop_asked) {
		flush(s);
		s.done = true;
		return true;
	}
	if (!s.stale_sent && now - s.last_record_mono > 3 * s.interval_s * 1000)
		mark_stale(s);
	if (s.stale_sent && !s.batch_records && now - s.last_request_mono >= IDLE_LIVENESS_MS)
		flush(s, true);
	return newer_file_exists(s);
}

struct tail_ctx {
	shipper *s;
};

ssize_t tail_read(input_source &src, void *buf, size_t n)
{
	auto &t = *static_cast<tail_ctx *>(src.ctx);
	for (;;) {
		ssize_t got = read(src.fd, buf, n);
		if (got > 0 || (got < 0 && errno != EINTR))
			return got;
		if (got < 0)
			continue;
		// Bytes written before the newer file appeared are read first.
		bool finished = idle(*t.s);
		got = read(src.fd, buf, n);
		if (got != 0 || finished)
			return got;
		sleep_ms(t.s->o.poll_ms);
	}
}

void tail_close(input_source &src)
{
	delete static_cast<tail_ctx *>(src.ctx);
	if (src.fd >= 0)
		close(src.fd);
	src.fd = -1;
}

constexpr input_ops tail_ops{tail_read, tail_close};

// Holds a record stamped too far after the server's clock until the
// server's time reaches it.
void hold_until_due(shipper &s, int64_t ts)
{
	if (!s.have_server_time || ts * 1000 <= server_now_ms(s) + s.o.max_ahead_s * 1000)
		return;
	flush(s);
	int64_t last_report = 0, last_probe = mono_ms();
	while (s.have_server_time && ts * 1000 > server_now_ms(s) + s.o.max_ahead_s * 1000) {
		s.held = std::max<uint64_t>(1, records_waiting(s) + 1);
		const int64_t now = mono_ms();
		if (!last_report || now - last_report >= static_cast<int64_t>(s.o.report_every_s) * 1000) {
			last_report = now;
			fmt::print(stderr,
				   "lorvdump: {}: {} records held back: the record of {} is {} s after the "
				   "server's time ({}), more than {} s\n",
				   s.url, s.held, utc_iso_text(ts), ts - server_now_ms(s) / 1000,
				   utc_iso_text(server_now_ms(s) / 1000), s.o.max_ahead_s);
			std::fflush(stderr);
			flush(s, true);
			last_probe = mono_ms();
		} else if (now - last_probe >= HOLD_PROBE_MS) {
			flush(s, true);
			last_probe = mono_ms();
		}
		if (stop_asked)
			std::exit(0);
		sleep_ms(std::min<int64_t>(HOLD_PROBE_MS, 1000));
	}
	if (s.held) {
		fmt::print(stderr, "lorvdump: {}: the server's time reached the held records: sending them\n",
			   s.url);
		s.held = 0;
	}
}

void on_record(shipper &s, const record_event &r)
{
	if (stop_asked) {
		flush(s);
		std::exit(0);
	}
	const uint64_t end = decoder_offset(*s.dec);
	++s.records_read;
	s.record_bytes += end - r.offset;
	const int64_t ts = r.header.timestamp;
	const bool samples = r.header.record_type == REC_SAMPLE || r.header.record_type == REC_LAST_SAMPLE;
	if (samples) {
		hold_until_due(s, ts);
		const bool backwards =
			ts <= std::max(s.newest_sent_s, s.batch_backwards ? 0 : s.batch_newest_s);
		if (backwards != s.batch_backwards && s.batch_records)
			flush(s);
		s.batch_backwards = backwards;
		if (!s.batch_records) {
			s.batch_oldest_s = ts;
			s.batch_newest_s = ts;
			s.batch_started_ms = mono_ms();
		}
		s.batch_oldest_s = std::min(s.batch_oldest_s, ts);
		s.batch_newest_s = std::max(s.batch_newest_s, ts);
		if (s.prev_record_s && ts > s.prev_record_s)
			s.interval_s = std::max<int64_t>(1, ts - s.prev_record_s);
		s.prev_record_s = ts;
		if (ts - s.forgot_at_s >= FORGET_EVERY_S) {
			forget_old_series(s, ts);
			s.forgot_at_s = ts;
		}
		s.sample_ms = ts * 1000;
		metric_record(s.mapper, r, {}, push_sample, &s);
		++s.batch_records;
		s.last_record_mono = mono_ms();
		s.stale_sent = false;
	} else if (!s.batch_records) {
		// A restart or comment record alone: the position moves with
		// the next request.
		s.batch_started_ms = mono_ms();
	}
	s.batch_end = end;
	s.batch_has_position = true;
	if (rw_sample_count(s.batch) >= s.o.batch_samples || (s.recovering && s.batch_records))
		flush(s);
}

// Reads one file from offset on; false when the directory cannot be read.
void ship_file(shipper &s, const daily_file &f, uint64_t from, bool follow)
{
	s.file = f;
	s.newer_file = false;
	s.dir_mtime = {};
	s.dir_checked_mono = 0;
	input_source src;
	struct stat st {};
	if (follow) {
		int fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
		if (fd < 0) {
			fmt::print(stderr, "lorvdump: {}: {}\n", f.path, std::strerror(errno));
			return;
		}
		src.ops = &tail_ops;
		src.ctx = new tail_ctx{&s};
		src.fd = fd;
		src.name = f.path;
		s.tail_fd = fd;
	} else if (!open_input(f.path, src)) {
		fmt::print(stderr, "lorvdump: {}: {}\n", f.path, std::strerror(errno));
		return;
	}
	if (stat(f.path.c_str(), &st) == 0) {
		s.dev = st.st_dev;
		s.ino = st.st_ino;
	}
	decoder dec(src);
	s.dec = &dec;
	for (;;) {
		const decoder_event &e = decoder_next(dec);
		if (e.kind == event_kind::head) {
			metric_head(s.mapper, e.head);
			continue;
		}
		if (e.kind == event_kind::record) {
			if (e.record.offset >= from)
				on_record(s, e.record);
			continue;
		}
		if (e.kind == event_kind::error || !e.complete)
			fmt::print(stderr, "lorvdump: {}: {}\n", f.path,
				   e.message.empty() ? "cannot be read" : e.message);
		break;
	}
	flush(s);
	s.dec = nullptr;
	s.tail_fd = -1;
	close_input(src);
}

// Where to begin: the file of the saved position, or the first one after
// it, or today's (the newest) from its start when there is no position.
std::optional<std::pair<size_t, uint64_t>> start_point(shipper &s, const std::vector<daily_file> &files,
						       bool have_position)
{
	if (files.empty())
		return std::nullopt;
	if (!have_position)
		return std::pair{files.size() - 1, uint64_t{0}};
	for (size_t i = 0; i < files.size(); ++i)
		if (files[i].created == s.acked.created)
			return std::pair{i, s.acked.offset};
	for (size_t i = 0; i < files.size(); ++i)
		if (files[i].created > s.acked.created) {
			fmt::print(
				stderr,
				"lorvdump: {}: the file of the saved position ({}, of {}) is gone: going on "
				"with {}\n",
				s.o.dir, s.acked.file, utc_iso_text(s.acked.created), files[i].path);
			return std::pair{i, uint64_t{0}};
		}
	// Every file is older than the position: the last one, at its end.
	return std::pair{files.size() - 1, UINT64_MAX};
}

} // namespace

namespace {

void print_summary(const shipper &s)
{
	struct rusage ru {};
	getrusage(RUSAGE_SELF, &ru);
	const double cpu_us = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 +
			      static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
	const double n = static_cast<double>(std::max<uint64_t>(1, s.sent_samples));
	fmt::print(stderr,
		   "lorvdump: remote write: {} samples in {} requests, {} bytes ({:.2f} a sample), {:.0f} us "
		   "of CPU ({:.3f} a sample), {} series remembered\n",
		   s.sent_samples, s.sent_requests, s.sent_bytes, static_cast<double>(s.sent_bytes) / n,
		   cpu_us, cpu_us / n, s.series.size());
}

} // namespace

int ship_follow(const ship_options &o)
{
	shipper s(o);
	struct sigaction sa {};
	sa.sa_handler = ask_stop;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGTERM, &sa, nullptr);
	sigaction(SIGINT, &sa, nullptr);
	std::string why;
	bool have_position = false;
	switch (ship_state_read(o.state_path, s.acked, why)) {
	case ship_state_read_result::found:
		have_position = true;
		break;
	case ship_state_read_result::missing:
		break;
	case ship_state_read_result::malformed:
		fmt::print(
			stderr,
			"lorvdump: the state file {} is not one ({}): starting at the beginning of today's "
			"file\n",
			o.state_path, why);
		break;
	case ship_state_read_result::unreadable:
		fmt::print(stderr, "lorvdump: the state file {}: {}\n", o.state_path, why);
		return 2;
	}
	// A request without series: the server's time, before any record is
	// weighed against it.
	{
		std::string body;
		rw_encode(s.batch, body);
		send(s, body, why);
	}
	// Without a saved position as well: a run killed after the server
	// took its first request, before it wrote the state file, leaves
	// none, and those records are stored already.
	s.recovering = true;
	std::vector<daily_file> files;
	bool first = true;
	uint64_t from = 0;
	size_t at = 0;
	while (!s.done) {
		files.clear();
		if (!list_daily_files(o.dir, files)) {
			fmt::print(stderr, "lorvdump: {}: {}\n", o.dir, std::strerror(errno));
			return 2;
		}
		if (first) {
			auto p = start_point(s, files, have_position);
			if (!p) {
				if (o.once || stop_asked)
					return 0;
				sleep_ms(1000);
				continue;
			}
			first = false;
			at = p->first;
			from = p->second;
		} else {
			// The file after the one just read.
			auto next = std::find_if(files.begin(), files.end(), [&](const daily_file &f) {
				return f.created > s.file.created;
			});
			if (next == files.end()) {
				if (o.once || stop_asked)
					break;
				sleep_ms(o.poll_ms);
				continue;
			}
			at = static_cast<size_t>(next - files.begin());
			from = 0;
		}
		const daily_file f = files[at];
		const bool compressed =
			f.path.size() > 4 && f.path.compare(f.path.size() - 4, 4, ".zst") == 0;
		ship_file(s, f, from, at + 1 == files.size() && !compressed);
		if (stop_asked)
			s.done = true;
	}
	if (o.summary)
		print_summary(s);
	return 0;
}
