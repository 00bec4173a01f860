// The OpenMetrics text exposition of the samples, with explicit time
// stamps, ending with "# EOF": one metric family per field, named
// lorv_<activity>_<field> with its unit, _total on counters; key fields
// and host are labels; text fields that name nothing are left out; within
// a series a time stamp that does not move forward is left out.  A family
// holds all its samples, so the rows are gathered until the end.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "dump.h"
#include "rows.h"

namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when it is not one.
size_t utf8_length(std::string_view s, size_t i)
{
	auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
	unsigned char c = b(i);
	if (c < 0x80)
		return 1;
	size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
	if (n == 0 || c > 0xf4 || i + n > s.size())
		return 0;
	for (size_t k = 1; k < n; ++k)
		if ((b(i + k) & 0xc0) != 0x80)
			return 0;
	unsigned char c1 = b(i + 1);
	if ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 >= 0xa0) || (c == 0xf0 && c1 < 0x90) ||
	    (c == 0xf4 && c1 >= 0x90))
		return 0; // overlong, surrogate or beyond U+10FFFF
	return n;
}

std::string label_value(std::string_view s)
{
	std::string out;
	for (size_t i = 0; i < s.size();) {
		size_t n = utf8_length(s, i);
		if (n == 0) {
			out += "\xef\xbf\xbd"; // the exposition is UTF-8: a stray byte becomes U+FFFD
			++i;
			continue;
		}
		char c = s[i];
		if (c == '\\')
			out += "\\\\";
		else if (c == '"')
			out += "\\\"";
		else if (c == '\n')
			out += "\\n";
		else
			out.append(s.substr(i, n));
		i += n;
	}
	return out;
}

// Unit words of the exposition for the short units of the field lists.
std::string unit_word(std::string_view u)
{
	static const std::pair<std::string_view, std::string_view> words[] = {
		{"kb", "kilobytes"}, {"ms", "milliseconds"}, {"us", "microseconds"}, {"cs", "centiseconds"},
		{"s", "seconds"},    {"b", "bytes"},         {"khz", "kilohertz"},   {"ma", "milliamperes"},
	};
	for (const auto &[abbr, word] : words)
		if (u == abbr)
			return std::string(word);
	return std::string(u);
}

std::string sanitize(std::string_view s, bool colon)
{
	std::string out;
	for (char c : s) {
		bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
			  c == '_' || (colon && c == ':');
		out += ok ? c : '_';
	}
	if (out.empty() || (out[0] >= '0' && out[0] <= '9'))
		out.insert(out.begin(), '_');
	return out;
}

bool ends_with(std::string_view s, std::string_view suffix)
{
	return s.size() > suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The family name of a field, and its unit word ("" when it has none).
std::string family_name(const activity_desc &a, const field_desc &f, std::string &unit)
{
	std::string act = a.name;
	if (act.rfind("A_", 0) == 0)
		act.erase(0, 2);
	for (char &ch : act)
		if (ch >= 'A' && ch <= 'Z')
			ch = static_cast<char>(ch - 'A' + 'a');
	std::string field = f.name;
	unit = sanitize(unit_word(f.unit), false);
	if (std::string_view(f.unit).empty())
		unit.clear();
	if (!unit.empty()) {
		// "huge_free_kb" in kilobytes is lorv_huge_huge_free_kilobytes.
		for (std::string_view suffix : {std::string("_") + f.unit, "_" + unit})
			if (ends_with(field, suffix)) {
				field.erase(field.size() - suffix.size());
				break;
			}
		field += "_" + unit;
	}
	return sanitize("lorv_" + act + "_" + field, true);
}

struct series {
	std::string labels;
	std::vector<size_t> rows;
};

// The series of a table in order of first appearance, each with its rows
// in time order; rows whose time stamp does not move forward within their
// series are left out and counted in dropped.
std::vector<series> series_of(const row_tables &t, const item_table &tb, size_t &dropped)
{
	std::vector<std::string> names;
	for (const std::string &n : label_names(tb.shape))
		names.push_back(sanitize(n, false));
	std::vector<series> all;
	std::unordered_map<std::string, size_t> by_labels;
	// Each (host, label set) is written out once.
	std::map<std::pair<uint32_t, uint32_t>, size_t> by_sets;
	for (size_t i = 0; i < tb.rows.size(); ++i) {
		const item_row &r = tb.rows[i];
		auto known = by_sets.find({r.host, r.labels});
		if (known != by_sets.end()) {
			all[known->second].rows.push_back(i);
			continue;
		}
		const std::vector<std::string> &labels = row_labels(tb, r);
		std::string l = "host=\"" + label_value(t.hosts[r.host]) + "\"";
		for (size_t k = 0; k < labels.size(); ++k)
			l += "," + names[k] + "=\"" + label_value(labels[k]) + "\"";
		auto [it, fresh] = by_labels.emplace(l, all.size());
		if (fresh)
			all.push_back({l, {}});
		by_sets[{r.host, r.labels}] = it->second;
		all[it->second].rows.push_back(i);
	}
	dropped = 0;
	for (series &s : all) {
		std::stable_sort(s.rows.begin(), s.rows.end(), [&](size_t a, size_t b) {
			return tb.rows[a].timestamp < tb.rows[b].timestamp;
		});
		std::vector<size_t> kept;
		for (size_t i : s.rows)
			if (kept.empty() || tb.rows[i].timestamp > tb.rows[kept.back()].timestamp)
				kept.push_back(i);
		dropped += s.rows.size() - kept.size();
		s.rows = std::move(kept);
	}
	return all;
}

void om_head(dump &d, const head_event &h, bool)
{
	rows_head(state_of<row_tables>(d), h);
}

void om_record(dump &d, const record_event &r)
{
	rows_record(state_of<row_tables>(d), r, d.shown, d.notes);
}

void om_finish(dump &d, bool, bool)
{
	row_tables &t = state_of<row_tables>(d);
	std::unordered_set<std::string> families;
	for (const item_table &tb : t.tables) {
		if (tb.rows.empty())
			continue;
		size_t dropped = 0;
		std::vector<series> all = series_of(t, tb, dropped);
		if (dropped)
			d.notes +=
				fmt::format("{}: {} samples left out: their time stamps repeat or go back\n",
					    tb.shape.act->name, dropped);
		for (const field_desc *f : tb.shape.values) {
			if (f->kind == field_kind::text)
				continue; // text that names nothing is no metric
			std::string unit;
			std::string family = family_name(*tb.shape.act, *f, unit);
			if (!families.insert(family).second)
				continue;
			bool counter = f->role == field_role::counter;
			std::string out =
				fmt::format("# TYPE {} {}\n", family, counter ? "counter" : "gauge");
			if (!unit.empty())
				out += fmt::format("# UNIT {} {}\n", family, unit);
			out += fmt::format("# HELP {} {} {}\n", family, tb.shape.act->name, f->name);
			const std::string sample = counter ? family + "_total" : family;
			for (const series &s : all)
				for (size_t i : s.rows)
					out += fmt::format("{}{{{}}} {} {}\n", sample, s.labels,
							   row_value(tb, i, *f), tb.rows[i].timestamp);
			out_put(d.out, out);
		}
	}
	out_put(d.out, "# EOF\n");
}

} // namespace

const renderer openmetrics_renderer{om_head, om_record, om_finish};
