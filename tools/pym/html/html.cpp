// The HTML report: the page around the charts, the data block the report's
// script draws from, and the bucketed thinning of long windows.
//
// The page, top to bottom: the header (facts of every window, restarts,
// notes such as thinning), one <section> per report section with an empty
// box per chart (filled by the script), the averages table, then three
// scripts: the data (type application/json, never executed), the chart
// library and the report's script.  The policy in the head allows exactly
// these two scripts by their SHA-256 and no fetch of any kind.
#include "tools/pym/html/html.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/pym/sections.h"

#include "pym_html_assets.h"

namespace {

using buffer = std::string;

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are
// not one (overlong forms, surrogates and values above U+10FFFF included).
size_t utf8_sequence(std::string_view s, size_t i)
{
	auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
	unsigned char c = byte(i);
	if (c < 0x80)
		return 1;
	size_t len;
	uint32_t cp;
	if (c >= 0xc2 && c <= 0xdf) {
		len = 2;
		cp = c & 0x1f;
	} else if (c >= 0xe0 && c <= 0xef) {
		len = 3;
		cp = c & 0x0f;
	} else if (c >= 0xf0 && c <= 0xf4) {
		len = 4;
		cp = c & 0x07;
	} else {
		return 0;
	}
	if (i + len > s.size())
		return 0;
	for (size_t k = 1; k < len; k++) {
		if ((byte(i + k) & 0xc0) != 0x80)
			return 0;
		cp = (cp << 6) | (byte(i + k) & 0x3f);
	}
	if ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)))
		return 0;
	return len;
}

constexpr std::string_view replacement_character = "\xef\xbf\xbd";

void append_escaped(buffer &out, std::string_view text)
{
	for (size_t i = 0; i < text.size();) {
		size_t len = utf8_sequence(text, i);
		if (len == 0) {
			out += replacement_character;
			i++;
			continue;
		}
		char c = text[i];
		if (len == 1) {
			switch (c) {
			case '&': out += "&amp;"; break;
			case '<': out += "&lt;"; break;
			case '>': out += "&gt;"; break;
			case '"': out += "&quot;"; break;
			case '\'': out += "&#39;"; break;
			case '\t':
			case '\n': out += c; break;
			default:
				// Other control characters are errors in an HTML document.
				if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
					out += replacement_character;
				else
					out += c;
			}
		} else {
			out.append(text.substr(i, len));
		}
		i += len;
	}
}

// A JSON string literal of any bytes (invalid UTF-8 as U+FFFD).  The whole
// data block goes through script_safe_json afterwards.
void append_json_string(buffer &out, std::string_view text)
{
	out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Numbers of the data block: six significant digits are more than a chart
// shows and keep a day of samples small; no value is null.
void append_json_number(buffer &out, double v)
{
	if (!std::isfinite(v)) {
		out += "null";
		return;
	}
	fmt::format_to(std::back_inserter(out), "{:.6g}", v);
}

// Times to the millisecond, in full (seconds since the Epoch need ten digits).
void append_json_time(buffer &out, double t)
{
	fmt::format_to(std::back_inserter(out), "{}", std::round(t * 1000) / 1000);
}

// Figures of the tables: two decimals, "-" for no value.
std::string table_number(double v)
{
	if (!std::isfinite(v))
		return "-";
	return fmt::format("{:.2f}", v);
}

std::string thousands(size_t n)
{
	std::string digits = fmt::format("{}", n);
	std::string out;
	for (size_t i = 0; i < digits.size(); i++) {
		if (i > 0 && (digits.size() - i) % 3 == 0)
			out += ',';
		out += digits[i];
	}
	return out;
}

// The first interval after each restart, sorted, once each, and only where
// it separates two intervals.
std::vector<size_t> gap_indices(const html_window &w)
{
	std::vector<size_t> gaps;
	for (const html_restart &r : w.restarts)
		if (r.before > 0 && r.before < w.times.size())
			gaps.push_back(r.before);
	std::sort(gaps.begin(), gaps.end());
	gaps.erase(std::unique(gaps.begin(), gaps.end()), gaps.end());
	return gaps;
}

// Makes the model safe to draw: times finite and never decreasing (the
// chart's axis needs them ascending; a clock set back is drawn as a pause),
// every series exactly as long as the times.  Returns whether times had to
// be moved.
bool normalise_window(html_window &w)
{
	bool moved = false;
	double last = -INFINITY;
	for (double &t : w.times) {
		if (!std::isfinite(t) || t < last) {
			t = std::isfinite(last) ? last : 0;
			moved = true;
		}
		last = t;
	}
	for (html_section &s : w.sections)
		for (html_chart &c : s.charts)
			for (html_series &se : c.series)
				se.values.resize(w.times.size(), html_no_value);
	return moved;
}

// --- The data block ---------------------------------------------------------

// Where the null row of the restart before interval i lies: the restart's
// own time where it falls between its neighbours, else their midpoint.
double gap_time(const html_window &w, size_t i)
{
	for (const html_restart &r : w.restarts)
		if (r.before == i && r.time > w.times[i - 1] && r.time < w.times[i])
			return r.time;
	return (w.times[i - 1] + w.times[i]) / 2;
}

// The x values of a window with a null row at each restart.
void append_window_axis(buffer &out, const html_window &w, const std::vector<size_t> &gaps, double origin)
{
	out += '[';
	size_t g = 0;
	for (size_t i = 0; i < w.times.size(); i++) {
		if (i > 0)
			out += ',';
		if (g < gaps.size() && gaps[g] == i) {
			append_json_time(out, gap_time(w, i) - origin);
			out += ',';
			g++;
		}
		append_json_time(out, w.times[i] - origin);
	}
	out += ']';
}

void append_values(buffer &out, const std::vector<double> &values, const std::vector<size_t> &gaps)
{
	out += '[';
	size_t g = 0;
	for (size_t i = 0; i < values.size(); i++) {
		if (i > 0)
			out += ',';
		if (g < gaps.size() && gaps[g] == i) {
			out += "null,";
			g++;
		}
		append_json_number(out, values[i]);
	}
	out += ']';
}

double window_origin(const html_report &r, const html_window &w)
{
	if (!r.compare)
		return 0;
	if (w.start_time > 0)
		return w.start_time;
	return w.times.empty() ? 0 : w.times.front();
}

struct chart_ref {
	size_t window;
	const html_chart *chart;
};

// What a merged chart shows: nothing (not drawn), zeros alone (idle), or
// values; the box id of what is drawn; with two windows, the series kept.
struct chart_state {
	bool empty = false;
	bool idle = false;
	size_t id = 0;
	std::vector<std::string_view> kept; // labels; empty: all
	size_t labels = 0;                  // distinct labels before the choice
};

// Series of a compare chart beyond which only the largest differences stay.
constexpr size_t compare_max_labels = 7;

// Charts of all windows matched by section name and chart title, in the
// order they first appear (the first window's, then what only the second
// has).
struct merged_section {
	const html_section *first;
	std::vector<std::vector<chart_ref>> charts;
	std::vector<chart_state> state; // per chart, by chart_states
};

std::vector<merged_section> merge_sections(const std::vector<html_window> &windows)
{
	// Found by name, not by a search: a section may have a chart per
	// interface, hundreds of thousands of them.
	std::vector<merged_section> merged;
	std::unordered_map<std::string_view, size_t> section_at;
	std::vector<std::unordered_map<std::string_view, size_t>> chart_at;
	for (size_t wi = 0; wi < windows.size(); wi++) {
		for (const html_section &s : windows[wi].sections) {
			auto [ms, fresh] = section_at.try_emplace(s.name, merged.size());
			if (fresh) {
				merged.push_back({&s, {}, {}});
				chart_at.emplace_back();
			}
			merged_section &m = merged[ms->second];
			auto &charts = chart_at[ms->second];
			for (const html_chart &c : s.charts) {
				auto [mc, new_chart] = charts.try_emplace(c.title, m.charts.size());
				if (new_chart)
					m.charts.push_back({{wi, &c}});
				else
					m.charts[mc->second].push_back({wi, &c});
			}
		}
	}
	return merged;
}

double mean_of(const std::vector<double> &values)
{
	double sum = 0;
	size_t n = 0;
	for (double v : values)
		if (std::isfinite(v)) {
			sum += v;
			n++;
		}
	return n ? sum / static_cast<double>(n) : 0;
}

// With two windows: "all" and the six labels whose means differ most, in
// the order the chart has them, once a chart has more than
// compare_max_labels.
void choose_compare_series(chart_state &st, const std::vector<chart_ref> &refs)
{
	std::vector<std::string_view> labels;
	std::unordered_map<std::string_view, double> mean[2];
	for (const chart_ref &ref : refs)
		for (const html_series &se : ref.chart->series) {
			if (std::find(labels.begin(), labels.end(), se.label) == labels.end())
				labels.push_back(se.label);
			if (ref.window < 2)
				mean[ref.window][se.label] = mean_of(se.values);
		}
	st.labels = labels.size();
	if (labels.size() <= compare_max_labels)
		return;
	bool has_all = std::find(labels.begin(), labels.end(), "all") != labels.end();
	std::vector<std::pair<double, size_t>> by_difference;
	for (size_t i = 0; i < labels.size(); i++) {
		if (labels[i] == "all")
			continue;
		auto at = [&](int w) {
			auto it = mean[w].find(labels[i]);
			return it == mean[w].end() ? 0.0 : it->second;
		};
		by_difference.push_back({-std::fabs(at(1) - at(0)), i});
	}
	// Ties keep the chart's order.
	std::stable_sort(by_difference.begin(), by_difference.end(),
	                 [](const auto &a, const auto &b) { return a.first < b.first; });
	// "all" has a place of its own: six differences with it or without it.
	size_t room = compare_max_labels - 1;
	std::vector<size_t> keep;
	for (size_t k = 0; k < room && k < by_difference.size(); k++)
		keep.push_back(by_difference[k].second);
	std::sort(keep.begin(), keep.end());
	if (has_all)
		st.kept.push_back("all");
	for (size_t i : keep)
		st.kept.push_back(labels[i]);
}

// Empty, idle or drawn, for every merged chart, and the ids of the drawn
// ones in page order (the section's drawn charts, then its idle ones).
void chart_states(std::vector<merged_section> &sections, bool compare)
{
	size_t id = 0;
	for (merged_section &ms : sections) {
		ms.state.assign(ms.charts.size(), {});
		for (size_t ci = 0; ci < ms.charts.size(); ci++) {
			bool any = false, nonzero = false;
			for (const chart_ref &ref : ms.charts[ci])
				for (const html_series &se : ref.chart->series)
					for (double v : se.values)
						if (std::isfinite(v)) {
							any = true;
							nonzero = nonzero || v != 0;
						}
			chart_state &st = ms.state[ci];
			st.empty = !any;
			st.idle = any && !nonzero;
			if (compare)
				choose_compare_series(st, ms.charts[ci]);
		}
		for (int idle = 0; idle < 2; idle++)
			for (chart_state &st : ms.state)
				if (!st.empty && st.idle == (idle == 1))
					st.id = id++;
	}
}

std::string data_block(const html_report &r, const std::vector<html_window> &windows,
                       const std::vector<merged_section> &sections, const std::vector<size_t> &intervals)
{
	std::vector<std::vector<size_t>> gaps;
	for (const html_window &w : windows)
		gaps.push_back(gap_indices(w));

	buffer out;
	out += "{\"compare\":";
	out += r.compare ? "true" : "false";
	out += ",\"utc\":";
	out += r.utc ? "true" : "false";
	out += ",\"windows\":[";
	for (size_t wi = 0; wi < windows.size(); wi++) {
		const html_window &w = windows[wi];
		double origin = window_origin(r, w);
		if (wi > 0)
			out += ',';
		out += "{\"label\":";
		append_json_string(out, w.label);
		out += fmt::format(",\"intervals\":{},\"points\":{}", intervals[wi], w.times.size());
		out += ",\"restarts\":[";
		for (size_t g = 0; g < gaps[wi].size(); g++) {
			if (g > 0)
				out += ',';
			// The restart's place on the axis: its null row.
			append_json_time(out, gap_time(w, gaps[wi][g]) - origin);
		}
		out += "],\"x\":";
		append_window_axis(out, w, gaps[wi], origin);
		out += '}';
	}
	out += "],\"sections\":[";
	for (size_t si = 0; si < sections.size(); si++) {
		const merged_section &ms = sections[si];
		if (si > 0)
			out += ',';
		out += "{\"name\":";
		append_json_string(out, ms.first->name);
		out += ",\"title\":";
		append_json_string(out, ms.first->title);
		out += ",\"small\":";
		out += ms.first->small_multiples ? "true" : "false";
		out += ",\"charts\":[";
		bool first_chart = true;
		for (size_t ci = 0; ci < ms.charts.size(); ci++) {
			const html_chart &c = *ms.charts[ci].front().chart;
			const chart_state &st = ms.state[ci];
			if (st.empty)
				continue;
			if (!first_chart)
				out += ',';
			first_chart = false;
			out += fmt::format("{{\"id\":\"chart-{}\",\"idle\":{},\"title\":", st.id, st.idle ? "true" : "false");
			append_json_string(out, c.title);
			if (!st.kept.empty()) {
				bool all = st.kept.front() == "all";
				out += fmt::format(",\"chosen\":\"{}the {} of {} series that differ most\"", all ? "all and " : "",
				                   st.kept.size() - all, st.labels - all);
			}
			out += ",\"unit\":";
			append_json_string(out, c.unit);
			out += ",\"stacked\":";
			out += c.stacked && !r.compare ? "true" : "false";
			out += ",\"ymin\":";
			append_json_number(out, c.y_min);
			out += ",\"ymax\":";
			append_json_number(out, c.y_max);
			out += ",\"series\":[";
			bool first = true;
			for (const chart_ref &ref : ms.charts[ci]) {
				for (const html_series &se : ref.chart->series) {
					if (!st.kept.empty() && std::find(st.kept.begin(), st.kept.end(), se.label) == st.kept.end())
						continue;
					if (!first)
						out += ',';
					first = false;
					out += "{\"label\":";
					append_json_string(out, se.label);
					out += fmt::format(",\"w\":{},\"v\":", ref.window);
					append_values(out, se.values, gaps[ref.window]);
					out += '}';
				}
			}
			out += "]}";
		}
		out += "]}";
	}
	out += "]}";
	return script_safe_json(out);
}

// --- The page ---------------------------------------------------------------

void append_fact(buffer &out, std::string_view name, std::string_view value)
{
	out += "<tr><th scope=\"row\">";
	append_escaped(out, name);
	out += "</th><td>";
	append_escaped(out, value);
	out += "</td></tr>\n";
}

void append_window_facts(buffer &out, const html_window &w, size_t intervals, size_t bucket)
{
	out += "<table class=\"facts\">\n";
	if (!w.label.empty()) {
		out += "<caption>Window ";
		append_escaped(out, w.label);
		out += "</caption>\n";
	}
	append_fact(out, "Source", w.source);
	append_fact(out, "Host", w.host);
	if (!w.kernel.empty())
		append_fact(out, "Kernel", w.kernel);
	append_fact(out, "Tick rate", w.tick_hz > 0 ? fmt::format("{} Hz", w.tick_hz) : "-");
	append_fact(out, "Processors", w.processors > 0 ? fmt::format("{}", w.processors) : "-");
	append_fact(out, "Window", fmt::format("{} \u2013 {}", w.start, w.end));
	append_fact(out, "Intervals", thousands(intervals));
	if (bucket > 1)
		append_fact(out, "Drawn",
		            fmt::format("{} points: the minimum and maximum of every {} intervals", thousands(w.times.size()),
		                        bucket));
	std::string restarts = thousands(w.restarts.size());
	out += "<tr><th scope=\"row\">Restarts</th><td>";
	append_escaped(out, restarts);
	if (!w.restarts.empty()) {
		out += "<ul class=\"restarts\">";
		for (const html_restart &rs : w.restarts) {
			out += "<li>";
			append_escaped(out, rs.when);
			if (!rs.host.empty()) {
				out += " (";
				append_escaped(out, rs.host);
				out += ')';
			}
			out += "</li>";
		}
		out += "</ul>";
	}
	out += "</td></tr>\n</table>\n";
}

// A section: its title in words with its name in small type, the boxes of
// its drawn charts, a note naming the charts without any value, and one
// line naming the idle charts that opens onto their boxes.
void append_section(buffer &out, const merged_section &ms)
{
	out += "<section class=\"report-section";
	if (ms.first->small_multiples)
		out += " small";
	out += "\" id=\"section-";
	append_escaped(out, ms.first->name);
	out += "\">\n<h2>";
	append_escaped(out, ms.first->title.empty() ? ms.first->name : ms.first->title);
	if (!ms.first->title.empty() && ms.first->title != ms.first->name) {
		out += " <small class=\"internal\">";
		append_escaped(out, ms.first->name);
		out += "</small>";
	}
	out += "</h2>\n";
	auto boxes = [&](bool idle) {
		out += "<div class=\"grid\">\n";
		for (const chart_state &st : ms.state)
			if (!st.empty && st.idle == idle)
				fmt::format_to(std::back_inserter(out), "<div class=\"chart\" id=\"chart-{}\"></div>\n", st.id);
		out += "</div>\n";
	};
	if (std::any_of(ms.state.begin(), ms.state.end(), [](const chart_state &st) { return !st.empty && !st.idle; }))
		boxes(false);
	for (size_t ci = 0; ci < ms.charts.size(); ci++) {
		if (!ms.state[ci].empty)
			continue;
		const html_chart &c = *ms.charts[ci].front().chart;
		out += "<p class=\"note empty\">Not drawn, no value in the window: ";
		append_escaped(out, c.title);
		if (!c.empty_note.empty()) {
			out += " (";
			append_escaped(out, c.empty_note);
			out += ')';
		}
		out += ".</p>\n";
	}
	std::string idle;
	for (size_t ci = 0; ci < ms.charts.size(); ci++)
		if (!ms.state[ci].empty && ms.state[ci].idle)
			idle += (idle.empty() ? "" : ", ") + ms.charts[ci].front().chart->title;
	if (!idle.empty()) {
		out += "<details class=\"idle\"><summary title=\"Every value zero in the window\">idle: ";
		append_escaped(out, idle);
		out += "</summary>\n";
		boxes(true);
		out += "</details>\n";
	}
	out += "</section>\n";
}

void append_averages(buffer &out, const html_report &r)
{
	out += "<section id=\"averages\">\n<h2>Averages</h2>\n";
	if (r.averages.empty()) {
		out += "<p>No interval in the window.</p>\n</section>\n";
		return;
	}
	std::string a = r.windows.size() > 0 && !r.windows[0].label.empty() ? r.windows[0].label : "A";
	std::string b = r.windows.size() > 1 && !r.windows[1].label.empty() ? r.windows[1].label : "B";
	out += "<div class=\"scroll\"><table class=\"averages\">\n<thead><tr><th>Section</th><th>Item</th><th>Metric</th><th>Unit</th>";
	if (r.compare) {
		out += "<th>Average ";
		append_escaped(out, a);
		out += "</th><th>Average ";
		append_escaped(out, b);
		out += "</th><th>Ratio ";
		append_escaped(out, b + "/" + a);
		out += "</th>";
	} else {
		out += "<th>Average</th><th>Minimum</th><th>Maximum</th>";
	}
	out += "</tr></thead>\n<tbody>\n";
	for (const html_average &av : r.averages) {
		out += "<tr><td>";
		append_escaped(out, av.section);
		out += "</td><td>";
		append_escaped(out, av.item);
		out += "</td><td>";
		append_escaped(out, av.metric);
		out += "</td>";
		std::vector<double> cells(3);
		if (r.compare) {
			cells[0] = av.average[0];
			cells[1] = av.average[1];
			// The ratio only where both are figures and A is not zero.
			cells[2] = std::isfinite(av.average[0]) && std::isfinite(av.average[1]) && av.average[0] != 0
			                   ? av.average[1] / av.average[0]
			                   : html_no_value;
		} else {
			cells[0] = av.average[0];
			cells[1] = av.minimum[0];
			cells[2] = av.maximum[0];
		}
		// The ratio has no unit: it stays as it is.
		html_row_figures fig = human_figures(av.unit, r.compare ? std::vector<double>{cells[0], cells[1]} : cells);
		if (r.compare)
			fig.cells.push_back(table_number(cells[2]));
		out += "<td>";
		append_escaped(out, fig.unit);
		out += "</td>";
		for (const std::string &cell : fig.cells) {
			out += "<td class=\"num\">";
			out += cell;
			out += "</td>";
		}
		out += "</tr>\n";
	}
	out += "</tbody>\n</table></div>\n</section>\n";
}

// A stack's series as running sums (forward) or back as the differences of
// running sums.  A point that has no value in a series stays without one and
// adds nothing to the series above it.
void stack_sums(html_chart &c, bool forward)
{
	if (c.series.empty())
		return;
	size_t n = c.series.front().values.size();
	for (size_t i = 0; i < n; i++) {
		double below = 0;
		for (html_series &se : c.series) {
			double &v = se.values[i];
			if (!std::isfinite(v))
				continue;
			if (forward) {
				below += v;
				v = below;
			} else {
				double sum = v;
				v = std::max(0.0, sum - below);
				below = sum;
			}
		}
	}
}

} // namespace

html_row_figures human_figures(const std::string &unit, const std::vector<double> &values)
{
	html_row_figures f{unit, {}};
	const double scale = pym::bytes_of_unit(unit); // 0: not a size
	if (scale == 0) {
		for (double v : values)
			f.cells.push_back(table_number(v));
		return f;
	}
	// One multiple for the row, the one its largest value reaches.
	double largest = 0;
	for (double v : values)
		if (std::isfinite(v))
			largest = std::max(largest, std::fabs(v) * scale);
	const size_t p = pym::in_binary_multiple(largest).prefix;
	const double step = std::ldexp(1.0, 10 * static_cast<int>(p));
	f.unit = std::string(pym::BINARY_PREFIXES[p]) + (unit.ends_with("/s") ? "/s" : "");
	for (double v : values) {
		if (!std::isfinite(v)) {
			f.cells.push_back("-");
			continue;
		}
		double x = v * scale / step;
		double a = std::fabs(x);
		// Three significant digits, never fewer than the whole part.
		f.cells.push_back(fmt::format("{:.{}f}", x, a >= 99.95 || x == 0 ? 0 : a >= 9.995 ? 1 : 2));
	}
	return f;
}

std::string html_escape(std::string_view text)
{
	buffer out;
	append_escaped(out, text);
	return out;
}

std::string script_safe_json(std::string_view json)
{
	std::string out;
	out.reserve(json.size() + json.size() / 64);
	for (size_t i = 0; i < json.size(); i++) {
		char c = json[i];
		switch (c) {
		case '<': out += "\\u003c"; break;
		case '>': out += "\\u003e"; break;
		case '&': out += "\\u0026"; break;
		case '\xe2':
			// U+2028 and U+2029 end a line in older script grammars.
			if (i + 2 < json.size() && json[i + 1] == '\x80' && (json[i + 2] == '\xa8' || json[i + 2] == '\xa9')) {
				out += json[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
				i += 2;
				break;
			}
			out += c;
			break;
		default: out += c;
		}
	}
	return out;
}

size_t thin_window(html_window &w, size_t max_points)
{
	size_t n = w.times.size();
	if (max_points < 2 || n <= max_points)
		return 1;
	for (html_section &s : w.sections)
		for (html_chart &c : s.charts)
			for (html_series &se : c.series)
				se.values.resize(n, html_no_value);

	// Segments between restarts; no bucket crosses one.
	std::vector<size_t> bounds = gap_indices(w);
	bounds.insert(bounds.begin(), 0);
	bounds.push_back(n);
	auto points_for = [&](size_t k) {
		size_t points = 0;
		for (size_t i = 0; i + 1 < bounds.size(); i++) {
			size_t len = bounds[i + 1] - bounds[i];
			points += len / k * 2 + (len % k == 0 ? 0 : len % k == 1 ? 1 : 2);
		}
		return points;
	};
	size_t k = std::max<size_t>(2, (2 * n + max_points - 1) / max_points);
	while (points_for(k) > max_points && k < n)
		k++;

	struct bucket {
		size_t begin, end;
	};
	std::vector<bucket> buckets;
	std::vector<size_t> first_bucket; // per segment
	for (size_t i = 0; i + 1 < bounds.size(); i++) {
		first_bucket.push_back(buckets.size());
		for (size_t b = bounds[i]; b < bounds[i + 1]; b += k)
			buckets.push_back({b, std::min(b + k, bounds[i + 1])});
	}

	std::vector<double> times;
	std::vector<size_t> bucket_start; // output index of each bucket's first point
	for (const bucket &b : buckets) {
		bucket_start.push_back(times.size());
		times.push_back(w.times[b.begin]);
		if (b.end - b.begin > 1)
			times.push_back(w.times[b.end - 1]);
	}
	for (html_section &s : w.sections) {
		for (html_chart &c : s.charts) {
			if (c.stacked)
				stack_sums(c, true);
			for (html_series &se : c.series) {
				std::vector<double> values;
				values.reserve(times.size());
				for (const bucket &b : buckets) {
					size_t lo = b.end, hi = b.end;
					for (size_t i = b.begin; i < b.end; i++) {
						double v = se.values[i];
						if (!std::isfinite(v))
							continue;
						if (lo == b.end || v < se.values[lo])
							lo = i;
						if (hi == b.end || v > se.values[hi])
							hi = i;
					}
					// Lines keep the order in which the two occurred; the
					// running sums of a stack take the minimum first, so
					// that the stacked bounds stay in order at every point.
					size_t a = c.stacked ? lo : std::min(lo, hi);
					size_t z = c.stacked ? hi : std::max(lo, hi);
					values.push_back(lo == b.end ? html_no_value : se.values[a]);
					if (b.end - b.begin > 1)
						values.push_back(lo == b.end ? html_no_value : se.values[z]);
				}
				se.values = std::move(values);
			}
			if (c.stacked)
				stack_sums(c, false);
		}
	}
	for (html_restart &rs : w.restarts) {
		auto seg = std::find(bounds.begin() + 1, bounds.end() - 1, rs.before);
		if (seg != bounds.end() - 1)
			rs.before = bucket_start[first_bucket[seg - bounds.begin()]];
		else
			rs.before = rs.before == 0 ? 0 : times.size();
	}
	w.times = std::move(times);
	return k;
}

std::string render_html(html_report report)
{
	std::vector<html_window> windows = std::move(report.windows);
	std::vector<size_t> intervals, buckets;
	std::vector<std::string> notes = report.notes;
	for (html_window &w : windows) {
		if (normalise_window(w))
			notes.push_back(fmt::format("Window {}: time stamps that went back are drawn at the time before them.",
			                            w.label.empty() ? "" : w.label));
		intervals.push_back(w.times.size());
		buckets.push_back(thin_window(w, report.max_points));
	}
	std::vector<merged_section> sections = merge_sections(windows);
	chart_states(sections, report.compare);

	std::string host;
	for (size_t i = 0; i < windows.size(); i++)
		if (i == 0 || windows[i].host != windows[0].host)
			host += (host.empty() ? "" : ", ") + windows[i].host;
	std::string title = (report.title.empty() ? std::string("pym report") : report.title) + (host.empty() ? "" : ": " + host);

	buffer out;
	out.reserve(1 << 20);
	out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
	       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
	// Nothing may be fetched, and only the two embedded scripts may run.
	fmt::format_to(std::back_inserter(out),
	               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
	               "script-src 'sha256-{}' 'sha256-{}'; style-src 'unsafe-inline'; "
	               "base-uri 'none'; form-action 'none'\">\n",
	               pym_asset_uplot_js_sha256, pym_asset_report_js_sha256);
	out += "<meta name=\"generator\" content=\"";
	append_escaped(out, report.generator);
	out += "\">\n<title>";
	append_escaped(out, title);
	out += "</title>\n<style>\n";
	out += pym_asset_uplot_css;
	out += "\n";
	out += pym_asset_report_css;
	out += "</style>\n</head>\n<body>\n<header>\n<h1>";
	append_escaped(out, title);
	out += "</h1>\n<div class=\"windows\">\n";
	for (size_t i = 0; i < windows.size(); i++)
		append_window_facts(out, windows[i], intervals[i], buckets[i]);
	out += "</div>\n";
	if (!report.time_note.empty()) {
		out += "<p class=\"note\">Times in the tables: ";
		append_escaped(out, report.time_note);
		out += report.compare ? ". Charts: time since each window's start, A solid, B dashed."
		       : report.utc   ? ". Charts: UTC."
		                      : ". Charts: the viewer's local time.";
		out += "</p>\n";
	}
	for (size_t i = 0; i < windows.size(); i++) {
		if (buckets[i] > 1) {
			std::string what = windows[i].label.empty() ? "The window's" : "Window " + windows[i].label + "'s";
			notes.push_back(fmt::format("Thinned: {} {} intervals are drawn as {} points, the minimum and the "
			                            "maximum of each series in every {} consecutive intervals (the averages "
			                            "table is computed from every interval).",
			                            what, thousands(intervals[i]), thousands(windows[i].times.size()), buckets[i]));
		}
	}
	for (const std::string &note : notes) {
		out += "<p class=\"note\">";
		append_escaped(out, note);
		out += "</p>\n";
	}
	out += "<noscript><p class=\"note\">The charts need JavaScript; the facts above and the averages below "
	       "do not.</p></noscript>\n";
	out += "<nav class=\"toc\">";
	for (const merged_section &ms : sections) {
		out += "<a href=\"#section-";
		append_escaped(out, ms.first->name);
		out += "\">";
		append_escaped(out, ms.first->title.empty() ? ms.first->name : ms.first->title);
		out += "</a> ";
	}
	out += "<a href=\"#averages\">Averages</a></nav>\n";
	out += "<p class=\"hint\">Drag across a chart to zoom every chart to that range; double-click to reset.</p>\n";
	out += "</header>\n<main>\n";

	for (const merged_section &ms : sections)
		append_section(out, ms);
	append_averages(out, report);
	out += "</main>\n";

	out += "<script type=\"application/json\" id=\"lorv-data\">";
	out += data_block(report, windows, sections, intervals);
	out += "</script>\n<script>";
	out += pym_asset_uplot_js;
	out += "</script>\n<script>";
	out += pym_asset_report_js;
	out += "</script>\n</body>\n</html>\n";
	return out;
}
