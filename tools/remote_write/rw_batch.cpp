#include "tools/remote_write/rw_batch.h"

#include <snappy.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "tools/remote_write/remote_write.pb.h"

struct rw_batch_state {
	lorv::prompb::WriteRequest request;
	std::unordered_map<std::string, size_t> series; // key -> index in request
	size_t samples = 0;
	std::string raw; // the serialized request, kept to reuse its memory
};

rw_batch::rw_batch() : s(std::make_unique<rw_batch_state>()) {}
rw_batch::~rw_batch() = default;

size_t rw_series(rw_batch &b, std::string_view key, std::span<const rw_label_view> labels)
{
	rw_batch_state &s = *b.s;
	// A new key stores the series count before add_timeseries, so the third series gets index 2.
	auto [it, fresh] =
		s.series.try_emplace(std::string(key), static_cast<size_t>(s.request.timeseries_size()));
	if (!fresh)
		return it->second;
	lorv::prompb::TimeSeries *ts = s.request.add_timeseries();
	std::vector<rw_label_view> sorted(labels.begin(), labels.end());
	// Stable, so that equal names keep the caller's order: of a=1, a=2 the loop below keeps a=2.
	std::stable_sort(sorted.begin(), sorted.end(),
			 [](const rw_label_view &a, const rw_label_view &c) { return a.name < c.name; });
	for (size_t i = 0; i < sorted.size(); ++i) {
		// The last of repeated names wins: external labels come last.
		if (sorted[i].value.empty() ||
		    (i + 1 < sorted.size() && sorted[i + 1].name == sorted[i].name))
			continue;
		lorv::prompb::Label *l = ts->add_labels();
		l->set_name(std::string(sorted[i].name));
		l->set_value(std::string(sorted[i].value));
	}
	return it->second;
}

void rw_sample(rw_batch &b, size_t series, double value, int64_t ms)
{
	lorv::prompb::Sample *smp = b.s->request.mutable_timeseries(static_cast<int>(series))->add_samples();
	smp->set_value(value);
	smp->set_timestamp(ms);
	++b.s->samples;
}

void rw_metadata(rw_batch &b, std::string_view family, rw_family_type type, std::string_view help,
		 std::string_view unit)
{
	using M = lorv::prompb::MetricMetadata;
	M *m = b.s->request.add_metadata();
	m->set_type(type == rw_family_type::counter ? M::COUNTER
		    : type == rw_family_type::gauge ? M::GAUGE
						    : M::INFO);
	m->set_metric_family_name(std::string(family));
	m->set_help(std::string(help));
	m->set_unit(std::string(unit));
}

size_t rw_sample_count(const rw_batch &b)
{
	return b.s->samples;
}

void rw_encode(rw_batch &b, std::string &body)
{
	rw_batch_state &s = *b.s;
	s.raw.clear();
	s.request.SerializeToString(&s.raw);
	body.clear();
	snappy::Compress(s.raw.data(), s.raw.size(), &body);
	// The keys must go with the request, or they would give indexes of series it no longer has.
	s.request.Clear();
	s.series.clear();
	s.samples = 0;
}

bool rw_decode(std::string_view body, std::vector<rw_decoded_series> &out,
	       std::vector<rw_decoded_metadata> *metadata)
{
	std::string raw;
	if (!snappy::Uncompress(body.data(), body.size(), &raw))
		return false;
	lorv::prompb::WriteRequest req;
	if (!req.ParseFromString(raw))
		return false;
	for (const lorv::prompb::TimeSeries &ts : req.timeseries()) {
		rw_decoded_series d;
		for (const lorv::prompb::Label &l : ts.labels())
			d.labels.emplace_back(l.name(), l.value());
		for (const lorv::prompb::Sample &smp : ts.samples())
			d.samples.emplace_back(smp.timestamp(), smp.value());
		out.push_back(std::move(d));
	}
	if (metadata)
		for (const lorv::prompb::MetricMetadata &m : req.metadata())
			metadata->push_back(
				{m.metric_family_name(), static_cast<int>(m.type()), m.help(), m.unit()});
	return true;
}
