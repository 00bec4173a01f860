// --compare: the averages of two windows side by side with their ratio B/A,
// matched by section and item (not by host, so two machines compare).
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>

#include "tools/common/csv_field.h"
#include "tools/common/escape.h"
#include "tools/pym/render.h"

namespace pym {

nlohmann::ordered_json compare_item_json(const item_info &item);

namespace {

std::string match_key(const kept_average &k)
{
	std::string key = k.section + '\x1f';
	for (const key_part &p : k.item.parts)
		key += p.name + '=' + p.text + '\x1f';
	return key;
}

std::optional<double> ratio(const std::optional<double> &a, const std::optional<double> &b)
{
	if (!a || !b || *a == 0)
		return std::nullopt;
	double r = *b / *a;
	if (!std::isfinite(r) || r < 0)
		return std::nullopt;
	return r;
}

std::string cell(const std::optional<double> &v)
{
	return v ? fmt::format("{:.2f}", *v) : std::string("-");
}

nlohmann::ordered_json json_number(const std::optional<double> &v)
{
	if (v.has_value())
		return nlohmann::ordered_json(v.value());
	return nlohmann::ordered_json(nullptr);
}

struct pair_row {
	const kept_average *a = nullptr, *b = nullptr;
};

} // namespace

void render_compare(const render_options &ro, output &out, const std::string &label_a,
		    const std::string &label_b, const std::vector<kept_average> &a,
		    const std::vector<kept_average> &b)
{
	// In the order of A, then what only B has.
	std::vector<pair_row> rows;
	std::map<std::string, size_t> at;
	for (const kept_average &k : a) {
		at[match_key(k)] = rows.size();
		rows.push_back({&k, nullptr});
	}
	for (const kept_average &k : b) {
		auto it = at.find(match_key(k));
		if (it != at.end())
			rows[it->second].b = &k;
		else
			rows.push_back({nullptr, &k});
	}
	if (ro.format == out_format::text) {
		out.buf += fmt::format("# A: {}\n# B: {}\n", label_a, label_b);
		for (const pair_row &r : rows) {
			const kept_average &any = r.a ? *r.a : *r.b;
			std::string item = any.item.label.empty() ? "" : " " + escaped(any.item.label);
			out.buf += fmt::format("\n{:<24} {:>14} {:>14} {:>10}\n", any.section + item, "A",
					       "B", "B/A");
			for (size_t i = 0; i < any.names.size(); ++i) {
				std::optional<double> va = r.a ? r.a->values[i] : std::nullopt;
				std::optional<double> vb = r.b ? r.b->values[i] : std::nullopt;
				out.buf += fmt::format("  {:<22} {:>14} {:>14} {:>10}\n", any.names[i],
						       cell(va), cell(vb), cell(ratio(va, vb)));
			}
		}
	} else if (ro.format == out_format::json) {
		for (const pair_row &r : rows) {
			const kept_average &any = r.a ? *r.a : *r.b;
			nlohmann::ordered_json j = nlohmann::ordered_json::object(), ja = j, jb = j, jr = j;
			for (size_t i = 0; i < any.names.size(); ++i) {
				const std::optional<double> none;
				const std::optional<double> &va = r.a ? r.a->values[i] : none;
				const std::optional<double> &vb = r.b ? r.b->values[i] : none;
				ja[any.names[i]] = json_number(va);
				jb[any.names[i]] = json_number(vb);
				jr[any.names[i]] = json_number(ratio(va, vb));
			}
			j["type"] = "compare";
			j["section"] = any.section;
			j["item"] = compare_item_json(any.item);
			j["a"] = std::move(ja);
			j["b"] = std::move(jb);
			j["ratio"] = std::move(jr);
			out.buf += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
				   "\n";
		}
	} else {
		out.buf += "section,item,value,a,b,ratio\r\n";
		auto num = [](const std::optional<double> &v) {
			return v ? fmt::format("{}", *v) : std::string();
		};
		for (const pair_row &r : rows) {
			const kept_average &any = r.a ? *r.a : *r.b;
			for (size_t i = 0; i < any.names.size(); ++i) {
				std::optional<double> va = r.a ? r.a->values[i] : std::nullopt;
				std::optional<double> vb = r.b ? r.b->values[i] : std::nullopt;
				out.buf += fmt::format("{},{},{},{},{},{}\r\n", csv_field(any.section),
						       csv_field(escaped(any.item.label)),
						       csv_field(any.names[i]), num(va), num(vb),
						       num(ratio(va, vb)));
			}
		}
	}
	out_flush(out);
}

} // namespace pym
