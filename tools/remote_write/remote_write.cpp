#include "tools/remote_write/remote_write.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "tools/common/time_arg.h"
#include "tools/lorvdump/metric_map.h"
#include "tools/remote_write/rw_batch.h"

struct remote_write_state {
	std::unique_ptr<rw_sender> sender;
	size_t batch_samples = 2000;
	std::vector<std::pair<std::string, std::string>> external;
	metric_mapper mapper;
	rw_batch batch;
	std::string body;
	std::string key;
	std::vector<rw_label_view> labels;
	// The last time stamp of every series: one that does not move forward
	// is left out, as receivers refuse it.  A series not seen for a day
	// is forgotten (looked over once an hour of records), so that names
	// that change (interfaces that come and go) do not grow it without
	// bound.
	std::unordered_map<std::string, int64_t> last;
	int64_t forgot_at = 0;
	int64_t ms = 0;
	uint64_t left_out = 0;
	uint64_t out_of_range = 0; // records dated outside the years 0000 to 9999
	bool finished = false;
	bool summary = false;
	rw_outcome outcome = rw_outcome::sent;
};

namespace {

// The sender gave up: nothing more can be sent, and a stream would go on
// for ever, so the program ends here.
[[noreturn]] void give_up(remote_write_state &s)
{
	rw_finish(*s.sender);
	std::fflush(stderr);
	std::exit(EXIT_USAGE);
}

void flush(remote_write_state &s)
{
	size_t n = rw_sample_count(s.batch);
	if (n == 0)
		return;
	rw_encode(s.batch, s.body);
	if (!rw_submit(*s.sender, std::move(s.body), n))
		give_up(s);
	s.body = std::string();
}

void push_sample(void *ctx, const metric_sample &m)
{
	auto &s = *static_cast<remote_write_state *>(ctx);
	metric_series_key(m, s.key);
	auto [it, fresh] = s.last.try_emplace(s.key, s.ms);
	if (!fresh) {
		if (s.ms <= it->second) {
			++s.left_out;
			return;
		}
		it->second = s.ms;
	}
	s.labels.clear();
	s.labels.push_back({"__name__", m.name});
	for (const metric_label &l : m.labels)
		s.labels.push_back({l.name, l.value});
	// External labels last: where a series has a label of the same name
	// (host among them), the operator's replaces it.
	for (const auto &[n, v] : s.external)
		s.labels.push_back({n, v});
	size_t series = rw_series(s.batch, s.key, s.labels);
	rw_sample(s.batch, series, m.value, s.ms);
	if (rw_sample_count(s.batch) >= s.batch_samples)
		flush(s);
}

void rw_head(dump &d, const head_event &h, bool)
{
	metric_head(state_of<remote_write_state>(d).mapper, h);
}

void rw_record(dump &d, const record_event &r)
{
	remote_write_state &s = state_of<remote_write_state>(d);
	if (rw_failed(*s.sender))
		give_up(s);
	// (Outside those years a time in milliseconds may not be a number.)
	if (!time_in_range(r.header.timestamp)) {
		++s.out_of_range;
		return;
	}
	s.ms = r.header.timestamp * 1000;
	if (s.ms - s.forgot_at >= 3600 * 1000) {
		std::erase_if(s.last, [&](const auto &kv) { return kv.second < s.ms - 86400 * 1000; });
		s.forgot_at = s.ms;
	}
	metric_record(s.mapper, r, d.shown, push_sample, &s);
	if (d.out.streaming)
		flush(s);
}

void rw_end(dump &d, bool, bool)
{
	remote_write_state &s = state_of<remote_write_state>(d);
	flush(s);
	s.outcome = rw_finish(*s.sender);
	s.finished = true;
	if (s.out_of_range)
		d.notes += fmt::format("{} records left out: dated outside the years 0000 to 9999\n",
				       s.out_of_range);
	if (s.left_out)
		d.notes +=
			fmt::format("{} samples left out: their time stamps repeat or go back\n", s.left_out);
	if (s.summary) {
		const rw_stats &st = rw_statistics(*s.sender);
		d.notes += fmt::format(
			"remote write: {} samples in {} requests, {} bytes ({:.2f} a sample), {} attempts, "
			"{} samples dropped\n",
			st.samples, st.requests, st.body_bytes,
			st.samples ? static_cast<double>(st.body_bytes) / static_cast<double>(st.samples)
				   : 0.0,
			st.attempts, st.dropped_samples);
	}
}

} // namespace

const renderer remote_write_renderer{rw_head, rw_record, rw_end};

void remote_write_setup(dump &d, const rw_options &o, size_t batch_samples,
			std::vector<std::pair<std::string, std::string>> external, bool summary)
{
	remote_write_state &s = state_of<remote_write_state>(d);
	s.summary = summary;
	s.sender = std::make_unique<rw_sender>(o);
	s.batch_samples = batch_samples;
	s.external = std::move(external);
	d.render = &remote_write_renderer;
}

rw_outcome remote_write_done(dump &d)
{
	remote_write_state &s = state_of<remote_write_state>(d);
	if (!s.finished) {
		flush(s);
		s.outcome = rw_finish(*s.sender);
		s.finished = true;
	}
	return s.outcome;
}
