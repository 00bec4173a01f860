// JSON Lines: one object per interval (or bucket), section and item, one
// per restart, and one average per section and item at the end.
//
//   {"type":"interval","section":"cpu","start":"2026-12-23T10:00:00Z",
//    "end":"2026-12-23T10:00:10Z","seconds":10.0,"host":"h",
//    "item":{"cpu":"all"},"values":{"user":12.5,...}}
//
// The first line of each section names the unit of each of its values
// ("units":{"user":"%",...}; "" for a count); averages with --summary give
// the end time of the interval of each minimum and maximum ("min_at",
// "max_at").
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <memory>
#include <span>
#include <vector>

#include "tools/common/time_arg.h"
#include "tools/pym/render.h"

namespace pym {

using ojson = nlohmann::ordered_json;

namespace {

// Adds the parts in their given order, which ordered_json keeps. An item without parts gives {}.
ojson item_json(const item_info &item)
{
	ojson o = ojson::object();
	for (const key_part &p : item.parts) {
		// Key numbers are whole and not negative: device numbers,
		// processors, indexes.
		uint64_t v = 0;
		auto [end, ec] = std::from_chars(p.text.data(), p.text.data() + p.text.size(), v);
		// The text is written as a JSON number only when from_chars succeeds and uses all of it:
		// "8" becomes 8, while "-1", "12a", an empty text or a value past 64 bits stays a string.
		if (p.number && ec == std::errc() && end == p.text.data() + p.text.size())
			o[p.name] = v;
		else
			o[p.name] = p.text;
	}
	return o;
}

// Each value of the section gets a member, null where v is too short or holds nothing, so the keys
// do not vary between intervals.
ojson values_json(const section_info &s, value_list v)
{
	ojson o = ojson::object();
	for (size_t i = 0; i < s.values.size(); ++i) {
		if (i < v.size() && v[i])
			o[s.values[i].name] = *v[i];
		else
			o[s.values[i].name] = nullptr;
	}
	return o;
}

ojson times_json(const section_info &s, std::span<const int64_t> at)
{
	ojson o = ojson::object();
	for (size_t i = 0; i < s.values.size(); ++i) {
		if (i < at.size() && at[i])
			o[s.values[i].name] = utc_iso_text(at[i]);
		else
			o[s.values[i].name] = nullptr;
	}
	return o;
}

// The units of a section, on its first line.
struct units_once {
	std::vector<const section_info *> done;
	void add(ojson &j, const section_info &s)
	{
		if (std::find(done.begin(), done.end(), &s) != done.end())
			return;
		done.push_back(&s);
		ojson u = ojson::object();
		for (const value_info &v : s.values)
			u[v.name] = v.unit;
		j["units"] = std::move(u);
	}
};

void line(output &out, const ojson &j)
{
	out.buf += j.dump(-1, ' ', false, ojson::error_handler_t::replace);
	out.buf += '\n';
	out_line_done(out);
}

} // namespace

renderer make_json_renderer(const render_options &ro, output &out)
{
	renderer r;
	output *o = &out;
	auto units = std::make_shared<units_once>();
	r.state = units;
	units_once *u = units.get();
	if (!ro.summary) {
		r.sink.row = [o, u](const interval_row &row) {
			ojson j = ojson::object();
			j["type"] = "interval";
			j["section"] = row.section->name;
			j["start"] = utc_iso_text(row.start);
			j["end"] = utc_iso_text(row.end);
			j["seconds"] = row.seconds;
			j["host"] = *row.host;
			j["item"] = item_json(*row.item);
			j["values"] = values_json(*row.section, row.values);
			if (row.offline)
				j["offline"] = true;
			u->add(j, *row.section);
			line(*o, j);
		};
		r.sink.interval_done = [o](int64_t) { out_interval_done(*o); };
		r.sink.restart = [o](int64_t t, const std::string &host) {
			ojson j = ojson::object();
			j["type"] = "restart";
			j["time"] = utc_iso_text(t);
			j["host"] = host;
			line(*o, j);
			out_interval_done(*o);
		};
	}
	r.sink.average = [o, u](const average_row &row) {
		ojson j = ojson::object();
		j["type"] = "average";
		j["section"] = row.section->name;
		j["item"] = item_json(*row.item);
		j["start"] = utc_iso_text(row.start);
		j["end"] = utc_iso_text(row.end);
		j["seconds"] = row.seconds;
		j["host"] = *row.host;
		j["values"] = values_json(*row.section, row.values);
		j["min"] = values_json(*row.section, row.min);
		j["max"] = values_json(*row.section, row.max);
		if (!row.min_at.empty())
			j["min_at"] = times_json(*row.section, row.min_at);
		if (!row.max_at.empty())
			j["max_at"] = times_json(*row.section, row.max_at);
		if (row.offline)
			j["offline"] = true;
		u->add(j, *row.section);
		line(*o, j);
	};
	r.finish = [o]() { out_flush(*o); };
	return r;
}

// Exposed for --compare.
ojson compare_item_json(const item_info &item)
{
	return item_json(item);
}

} // namespace pym
