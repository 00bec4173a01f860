// The OpenMetrics text exposition of the samples, with explicit time
// stamps, ending with "# EOF".  The families, their types, units, labels
// and values are those of the metric map (metric_map.h, from the field
// lists), shared with remote write; families come in the order of the
// activity table and its field lists, each series in order
// of first appearance with its samples in time order, and within a series
// a time stamp that repeats is left out.  A family holds all
// its samples, so the samples are gathered until the end: 12 bytes each.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "tools/lorvdump/dump.h"
#include "tools/lorvdump/metric_map.h"

namespace {

// A label value in the exposition.  The table's values are escaped
// already (escape.h: UTF-8 without control characters, "\x1b" for an
// escape character), so that a store holds what the text outputs show;
// here the exposition's own escapes are added, which keep that text.
void append_label_value(std::string &out, std::string_view s)
{
	for (char c : s) {
		if (c == '\\')
			out += "\\\\";
		else if (c == '"')
			out += "\\\"";
		else if (c == '\n')
			out += "\\n";
		else
			out += c;
	}
}

struct om_series {
	std::string labels;       // name="value",... as written
	std::vector<uint32_t> at; // record indexes into om_state::times
	std::vector<double> values;
};

struct om_family {
	const metric_family *family = nullptr;
	std::string_view sample_name;
	std::vector<om_series> series;
	std::unordered_map<std::string, size_t> index;
};

struct om_state {
	metric_mapper mapper;
	std::vector<int64_t> times;      // of the records that made samples
	std::vector<om_family> families; // in the order of metric_families()
	std::unordered_map<std::string_view, size_t> by_name;
	std::string labels; // scratch
	uint64_t dropped = 0;
	bool classic = false; // the classic text form (see prometheus_text_renderer)

	om_state()
	{
		std::span<const metric_family *const> all = metric_families();
		families.resize(all.size());
		for (size_t i = 0; i < all.size(); ++i) {
			families[i].family = all[i];
			by_name[all[i]->name] = i;
		}
	}
};

std::string number_text(double d)
{
	if (std::isnan(d))
		return "NaN";
	if (std::isinf(d))
		return d > 0 ? "+Inf" : "-Inf";
	return fmt::format("{}", d);
}

void take_sample(void *ctx, const metric_sample &s)
{
	auto &st = *static_cast<om_state *>(ctx);
	auto f = st.by_name.find(s.family->name);
	if (f == st.by_name.end())
		return;
	om_family &fam = st.families[f->second];
	fam.sample_name = s.name;
	st.labels.clear();
	for (const metric_label &l : s.labels) {
		if (!st.labels.empty())
			st.labels += ',';
		st.labels.append(l.name);
		st.labels += "=\"";
		append_label_value(st.labels, l.value);
		st.labels += '"';
	}
	auto [it, fresh] = fam.index.try_emplace(st.labels, fam.series.size());
	if (fresh)
		fam.series.push_back({st.labels, {}, {}});
	om_series &ser = fam.series[it->second];
	ser.at.push_back(static_cast<uint32_t>(st.times.size() - 1));
	ser.values.push_back(s.value);
}

// Puts the samples of a series in time order (a file may hold records
// that go back, after a change of clock) and leaves out those whose time
// stamp repeats; returns how many were left out.
size_t in_time_order(const std::vector<int64_t> &times, om_series &s)
{
	std::vector<size_t> order(s.at.size());
	for (size_t i = 0; i < order.size(); ++i)
		order[i] = i;
	std::stable_sort(order.begin(), order.end(),
			 [&](size_t a, size_t b) { return times[s.at[a]] < times[s.at[b]]; });
	std::vector<uint32_t> at;
	std::vector<double> values;
	for (size_t i : order) {
		if (!at.empty() && times[at.back()] == times[s.at[i]])
			continue;
		at.push_back(s.at[i]);
		values.push_back(s.values[i]);
	}
	size_t dropped = s.at.size() - at.size();
	s.at = std::move(at);
	s.values = std::move(values);
	return dropped;
}

void om_head(dump &d, const head_event &h, bool)
{
	metric_head(state_of<om_state>(d).mapper, h);
}

void classic_head(dump &d, const head_event &h, bool first)
{
	state_of<om_state>(d).classic = true;
	om_head(d, h, first);
}

void om_record(dump &d, const record_event &r)
{
	om_state &st = state_of<om_state>(d);
	st.times.push_back(r.header.timestamp);
	metric_record(st.mapper, r, d.shown, take_sample, &st);
}

const char *type_word(metric_type t)
{
	switch (t) {
	case metric_type::counter:
		return "counter";
	case metric_type::gauge:
		return "gauge";
	case metric_type::info:
		return "info";
	}
	return "unknown";
}

void om_finish(dump &d, bool, bool)
{
	om_state &st = state_of<om_state>(d);
	// Records in time order need no sorting.
	bool ordered = std::is_sorted(st.times.begin(), st.times.end()) &&
		       std::adjacent_find(st.times.begin(), st.times.end()) == st.times.end();
	if (!ordered)
		for (om_family &fam : st.families)
			for (om_series &s : fam.series)
				st.dropped += in_time_order(st.times, s);
	if (st.dropped)
		d.notes +=
			fmt::format("{} samples left out: their time stamps repeat or go back\n", st.dropped);
	std::string out;
	for (const om_family &fam : st.families) {
		if (fam.series.empty())
			continue;
		const metric_family &f = *fam.family;
		// The classic form names the samples' series in TYPE and HELP,
		// has no info type and no units, and counts time stamps in
		// milliseconds.
		std::string_view name = st.classic ? fam.sample_name : std::string_view(f.name);
		out += fmt::format("# TYPE {} {}\n", name,
				   st.classic && f.type == metric_type::info ? "gauge" : type_word(f.type));
		if (*f.unit && !st.classic)
			out += fmt::format("# UNIT {} {}\n", name, f.unit);
		out += fmt::format("# HELP {} {}\n", name, f.help);
		const char *ms = st.classic ? "000" : "";
		for (const om_series &s : fam.series) {
			for (size_t i = 0; i < s.at.size(); ++i) {
				out += fmt::format("{}{{{}}} {} {}{}\n", fam.sample_name, s.labels,
						   number_text(s.values[i]), st.times[s.at[i]], ms);
				if (out.size() > (1u << 16)) {
					out_put(d.out, out);
					out.clear();
				}
			}
		}
	}
	if (!st.classic)
		out += "# EOF\n";
	out_put(d.out, out);
}

} // namespace

const renderer openmetrics_renderer{om_head, om_record, om_finish};
const renderer prometheus_text_renderer{classic_head, om_record, om_finish};
