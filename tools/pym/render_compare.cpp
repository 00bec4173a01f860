// --compare: the averages of two windows side by side, matched by section
// and item (not by host, so two machines compare), with their difference
// B - A and their ratio B/A.
//
// What changed matters more than what did not: the text shows the values
// whose change is at least the threshold (10 % of A, or 5 points for a
// percentage, where the difference says more than a ratio of two shares),
// largest first, the change measured in thresholds so that points and
// ratios sort together.  An item all of whose values are zero (or none)
// on both sides, an idle interface say, is left out even with --changed 0,
// unless --zero asks for it.  JSON and CSV keep every row in A's order,
// unless --changed is given.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>

#include "base/fatal.h"
#include "tools/common/csv_field.h"
#include "tools/common/escape.h"
#include "tools/pym/render.h"

namespace pym {

// Joins two lists of kept averages on a text key and prints each pair with its ratio as text, JSON
// Lines or CSV. The pairs point into the caller's lists and copy nothing, and a null side reads as
// no value in every format. Value names come from A's entry when there is one, else from B's, and
// their positions index both value lists, so a section needs the same columns in both. Output
// gathers in the shared buffer and is flushed once at the end.
nlohmann::ordered_json compare_item_json(const item_info &item);

namespace {

// The unit separator 0x1f ends the section and each part, so neighbouring texts can't run
// together: section cpu with part cpu=all gives "cpu", 0x1f, "cpu=all", 0x1f.
std::string match_key(const kept_average &k)
{
	std::string key = k.section + '\x1f';
	for (const key_part &p : k.item.parts)
		key += p.name + '=' + p.text + '\x1f';
	return key;
}

std::optional<double> ratio(const std::optional<double> &a, const std::optional<double> &b)
{
	// A of 4 and B of 6 give 1.5. A zero A has no ratio, even when B is zero too.
	if (!a || !b || *a == 0)
		return std::nullopt;
	double r = *b / *a;
	// A tiny A can overflow the quotient to infinity, and signed gauges can make it negative: -5
	// and 10 would give -2.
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

constexpr double DEFAULT_CHANGED_PCT = 10;

// Percentages are the processor shares and the values named *_pct.
bool percent_value(const std::string &section, const std::string &name)
{
	return section == "cpu" || (name.size() > 4 && name.compare(name.size() - 4, 4, "_pct") == 0);
}

std::optional<double> difference(const std::optional<double> &a, const std::optional<double> &b)
{
	if (!a || !b)
		return std::nullopt;
	return *b - *a;
}

// The change in thresholds: 1 is exactly at the threshold, infinity a
// value that appeared from 0 or from nothing.
double change_size(bool percent, const std::optional<double> &a, const std::optional<double> &b,
		   double threshold_pct)
{
	double va = a.value_or(0), vb = b.value_or(0);
	if (va == vb)
		return 0;
	if (percent)
		return std::fabs(vb - va) / (threshold_pct / 2);
	if (va == 0)
		return INFINITY;
	return std::fabs(vb - va) / std::fabs(va) * 100 / threshold_pct;
}

// Every value of the item is zero or none in both windows.
bool all_zero(const pair_row &r)
{
	for (const kept_average *k : {r.a, r.b})
		if (k)
			for (const std::optional<double> &v : k->values)
				if (v && *v != 0)
					return false;
	return true;
}

struct value_row {
	const pair_row *pair;
	size_t index;
	double size;
};

std::string signed_cell(const std::optional<double> &v, bool percent)
{
	if (!v)
		return "-";
	return fmt::format("{:+.2f}{}", *v, percent ? " pt" : "");
}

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
	double threshold = ro.changed.value_or(DEFAULT_CHANGED_PCT);
	bool filter = ro.format == out_format::text || ro.changed.has_value();
	auto value_of = [](const kept_average *k, size_t i) {
		return k && i < k->values.size() ? k->values[i] : std::nullopt;
	};
	// Every value with its change; those below the threshold left out
	// (with --changed 0, none is).
	std::vector<value_row> shown;
	size_t total = 0, zero_items = 0;
	for (const pair_row &r : rows) {
		const kept_average &any = r.a ? *r.a : *r.b;
		if (filter && !ro.zero && all_zero(r)) {
			total += any.names.size();
			++zero_items;
			continue;
		}
		for (size_t i = 0; i < any.names.size(); ++i) {
			++total;
			// With --changed 0 every row is shown, still sorted by the
			// default measure.
			double size = change_size(percent_value(any.section, any.names[i]), value_of(r.a, i),
						  value_of(r.b, i), threshold > 0 ? threshold : DEFAULT_CHANGED_PCT);
			if (!filter || threshold <= 0 || size >= 1)
				shown.push_back({&r, i, size});
		}
	}
	if (ro.format == out_format::text) {
		std::stable_sort(shown.begin(), shown.end(),
				 [](const value_row &x, const value_row &y) { return x.size > y.size; });
		out.buf += fmt::format("# A: {}\n# B: {}\n", label_a, label_b);
		if (threshold > 0) {
			// xgettext:no-c-format
			const char *what = _("# {} of {} values changed by {} % of A or more ({} points for "
					     "percentages), largest change first; --changed 0 shows all\n");
			out.buf += fmt::format(fmt::runtime(what), shown.size(), total, threshold, threshold / 2);
		}
		if (zero_items > 0)
			out.buf += fmt::format(fmt::runtime(_("# items zero in A and B left out: {}; --zero lists them\n")),
					       zero_items);
		size_t wsec = 7, witem = 4, wname = 5;
		for (const value_row &v : shown) {
			const kept_average &any = v.pair->a ? *v.pair->a : *v.pair->b;
			wsec = std::max(wsec, any.section.size());
			witem = std::max(witem, escaped(any.item.label).size());
			wname = std::max(wname, any.names[v.index].size());
		}
		auto line = [&](std::string_view sec, std::string_view item, std::string_view name,
				std::string_view a, std::string_view b, std::string_view d, std::string_view q) {
			out.buf += fmt::format("{:<{}}  {:<{}}  {:<{}}  {:>14} {:>14} {:>14} {:>9}\n", sec, wsec,
					       item, witem, name, wname, a, b, d, q);
		};
		line("section", "item", "value", "A", "B", "B-A", "B/A");
		for (const value_row &v : shown) {
			const kept_average &any = v.pair->a ? *v.pair->a : *v.pair->b;
			std::optional<double> va = value_of(v.pair->a, v.index), vb = value_of(v.pair->b, v.index);
			line(any.section, escaped(any.item.label), any.names[v.index], cell(va), cell(vb),
			     signed_cell(difference(va, vb), percent_value(any.section, any.names[v.index])),
			     cell(ratio(va, vb)));
		}
	} else if (ro.format == out_format::json) {
		for (size_t first = 0; first < shown.size();) {
			const pair_row &r = *shown[first].pair;
			const kept_average &any = r.a ? *r.a : *r.b;
			nlohmann::ordered_json j = nlohmann::ordered_json::object(), ja = j, jb = j, jd = j, jr = j;
			for (; first < shown.size() && shown[first].pair == &r; ++first) {
				size_t i = shown[first].index;
				std::optional<double> va = value_of(r.a, i), vb = value_of(r.b, i);
				ja[any.names[i]] = json_number(va);
				jb[any.names[i]] = json_number(vb);
				jd[any.names[i]] = json_number(difference(va, vb));
				jr[any.names[i]] = json_number(ratio(va, vb));
			}
			j["type"] = "compare";
			j["section"] = any.section;
			j["item"] = compare_item_json(any.item);
			j["a"] = std::move(ja);
			j["b"] = std::move(jb);
			j["ratio"] = std::move(jr);
			j["diff"] = std::move(jd);
			out.buf += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
				   "\n";
		}
	} else {
		out.buf += "section,item,value,a,b,ratio,diff\r\n";
		auto num = [](const std::optional<double> &v) {
			return v ? fmt::format("{}", *v) : std::string();
		};
		for (const value_row &v : shown) {
			const kept_average &any = v.pair->a ? *v.pair->a : *v.pair->b;
			std::optional<double> va = value_of(v.pair->a, v.index), vb = value_of(v.pair->b, v.index);
			out.buf += fmt::format("{},{},{},{},{},{},{}\r\n", csv_field(any.section),
					       csv_field(escaped(any.item.label)), csv_field(any.names[v.index]), num(va),
					       num(vb), num(ratio(va, vb)), num(difference(va, vb)));
		}
	}
	out_flush(out);
}

} // namespace pym
