// --html: the model's rows gathered per section, item and value over the
// window, then laid out as the charts of the page (tools/pym/html/html.h).
//
// Charts per section:
//   cpu       one stacked chart per processor shown ("all" first): the modes
//             user, nice, system, iowait, steal, irq, softirq, guest,
//             guest_nice and idle, adding up to 100 percent
//   memory    used_pct and swap_used_pct
//   queue     load_1, load_5, load_15, runnable_tasks, blocked_tasks
//   psi_*     some_pct (and full_pct) of each resource, in one section
//   io        transfers (tps, read/write/discard) and kB/s
//   disk      util_pct and await_ms with a line per disk, then kB/s per disk
//   net_dev   util_pct with a line per interface, then kB/s per interface
//   fs        used_pct and inodes_used_pct with a line per mount point
//   others    small multiples: one chart per rate (per value where a section
//             has no rate), a line per item, the items of the largest mean
//             when there are many
// Values are kept as float: six significant digits reach the page, and a
// day of one-second samples of a few dozen series stays a few hundred
// megabytes below what double would take.
#include "tools/pym/render_html.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

#include "base/clock.h"
#include "base/fatal.h"
#include "base/io.h"
#include "base/version.h"
#include "tools/pym/html/html.h"
#include "tools/pym/titles.h"

namespace pym {

namespace {

constexpr float NO_VALUE = std::numeric_limits<float>::quiet_NaN();

// Lines in one small multiple: more items than this keep those of the
// largest mean, so that a chart stays legible.
constexpr size_t MAX_LINES = 12;

struct item_store {
	std::string label;
	std::vector<std::vector<float>> values; // per value of the section, per interval
};

struct section_store {
	std::string name;
	uint32_t activity_id = 0;
	std::vector<value_info> values;
	bool single_item = false;
	std::vector<item_store> items;
	std::unordered_map<std::string, size_t> by_label;
};

struct restart_mark {
	int64_t time;
	size_t before; // index of the first interval after it
	std::string host;
};

struct average_store {
	std::string section, item;
	std::vector<std::string> names, units;
	std::vector<std::optional<double>> values, min, max;
};

} // namespace

struct html_window_data {
	std::vector<series_info> heads;
	std::vector<int64_t> starts, ends; // per interval
	std::vector<restart_mark> restarts;
	std::vector<section_store> sections;
	std::vector<average_store> averages;
	bool open = false; // rows of an interval are arriving
	section_store *last = nullptr;
};

namespace {

section_store &section_of(html_window_data &d, const section_info &info)
{
	if (d.last && d.last->name == info.name)
		return *d.last;
	for (section_store &s : d.sections)
		if (s.name == info.name)
			return *(d.last = &s);
	d.sections.push_back({info.name, info.activity_id, info.values, info.single_item, {}, {}});
	// The vector may have moved: the cache points at the new element.
	return *(d.last = &d.sections.back());
}

void take_row(html_window_data &d, const interval_row &r)
{
	if (!d.open) {
		d.open = true;
		d.starts.push_back(r.start);
		d.ends.push_back(r.end);
	}
	size_t at = d.ends.size() - 1;
	section_store &s = section_of(d, *r.section);
	auto [it, fresh] = s.by_label.try_emplace(r.item->label, s.items.size());
	if (fresh)
		s.items.push_back({r.item->label, std::vector<std::vector<float>>(s.values.size())});
	item_store &item = s.items[it->second];
	for (size_t v = 0; v < item.values.size(); ++v) {
		std::vector<float> &col = item.values[v];
		col.resize(at + 1, NO_VALUE);
		const std::optional<double> &x = v < r.values.size() ? r.values[v] : std::nullopt;
		col[at] = x && !r.offline ? static_cast<float>(*x) : NO_VALUE;
	}
}

std::shared_ptr<html_window_data> make_collector(report_sink &sink)
{
	auto d = std::make_shared<html_window_data>();
	html_window_data *p = d.get();
	sink.series = [p](const series_info &si) { p->heads.push_back(si); };
	sink.row = [p](const interval_row &r) { take_row(*p, r); };
	sink.interval_done = [p](int64_t end) {
		if (p->open)
			p->ends.back() = end;
		p->open = false;
	};
	sink.restart = [p](int64_t time, const std::string &host) {
		p->open = false;
		p->restarts.push_back({time, p->ends.size(), host});
	};
	sink.average = [p](const average_row &a) {
		average_store s{a.section->name, a.item->label, {}, {}, {}, {}, {}};
		for (const value_info &v : a.section->values) {
			s.names.push_back(v.name);
			s.units.push_back(v.unit);
		}
		s.values.assign(a.values.begin(), a.values.end());
		s.min.assign(a.min.begin(), a.min.end());
		s.max.assign(a.max.begin(), a.max.end());
		p->averages.push_back(std::move(s));
	};
	return d;
}

// --- Times as the text report gives them --------------------------------

struct tm broken_down(int64_t t, bool utc)
{
	time_t tt = static_cast<time_t>(t);
	struct tm tm {};
	if (utc)
		gmtime_r(&tt, &tm);
	else
		localtime_r(&tt, &tm);
	return tm;
}

std::string time_text(int64_t t, bool utc)
{
	return date_time_text(t, utc ? time_zone::utc : time_zone::local).text;
}

std::string zone_text(int64_t t, bool utc)
{
	if (utc)
		return "UTC";
	struct tm tm = broken_down(t, utc);
	char buf[64];
	size_t n = strftime(buf, sizeof buf, "local time, %Z (UTC%z)", &tm);
	return std::string(buf, n);
}

// --- Charts ---------------------------------------------------------------

int value_index(const section_store &s, std::string_view name)
{
	for (size_t i = 0; i < s.values.size(); ++i)
		if (s.values[i].name == name)
			return static_cast<int>(i);
	return -1;
}

std::vector<double> column(const item_store &item, int v, size_t n)
{
	std::vector<double> out(n, html_no_value);
	if (v < 0)
		return out;
	const std::vector<float> &col = item.values[static_cast<size_t>(v)];
	for (size_t i = 0; i < col.size() && i < n; ++i)
		out[i] = std::isfinite(col[i]) ? static_cast<double>(col[i]) : html_no_value;
	return out;
}

// A chart of the named values of one item, in the unit of the first (the
// values of one chart share their unit).
html_chart values_chart(const section_store &s, const item_store &item, std::string title,
			std::initializer_list<const char *> names, size_t n, double y_min = 0, double y_max = NAN)
{
	html_chart c{std::move(title), "", false, y_min, y_max, {}, {}};
	for (const char *name : names) {
		int v = value_index(s, name);
		if (v < 0)
			continue;
		if (c.series.empty())
			c.unit = s.values[static_cast<size_t>(v)].unit;
		c.series.push_back({name, column(item, v, n)});
	}
	return c;
}

// A chart of one value with a line per item.
html_chart items_chart(const section_store &s, std::string title, std::string_view name, size_t n,
		       double y_min = 0, double y_max = NAN)
{
	html_chart c{std::move(title), "", false, y_min, y_max, {}, {}};
	int v = value_index(s, name);
	if (v < 0)
		return c;
	c.unit = s.values[static_cast<size_t>(v)].unit;
	for (const item_store &item : s.items)
		c.series.push_back({item.label, column(item, v, n)});
	return c;
}

// The section's title in words, and its name for the small type.
html_section section_of(const section_store &s, bool small_multiples = false)
{
	const char *title = section_title(s.activity_id);
	return {s.name, title ? title : s.name, small_multiples, {}};
}

double mean_of(const std::vector<float> &col)
{
	double sum = 0;
	size_t k = 0;
	for (float x : col)
		if (std::isfinite(x)) {
			sum += x;
			++k;
		}
	return k ? sum / static_cast<double>(k) : -1;
}

void add_chart(html_section &sec, html_chart c)
{
	if (!c.series.empty())
		sec.charts.push_back(std::move(c));
}

std::string cpu_title(const std::string &label)
{
	return label == "all" ? "CPU all" : "CPU " + label;
}

// The charts of one kept section, appended to the window's sections (the
// pressure sections share one).
void lay_out(const section_store &s, size_t n, std::vector<html_section> &out)
{
	const std::string &name = s.name;
	if (name == "cpu") {
		html_section sec = section_of(s);
		for (const item_store &item : s.items) {
			html_chart c = values_chart(s, item, cpu_title(item.label),
						    {"user", "nice", "system", "iowait", "steal", "irq", "softirq", "guest",
						     "guest_nice", "idle"},
						    n, 0, 100);
			c.stacked = true;
			add_chart(sec, std::move(c));
		}
		out.push_back(std::move(sec));
	} else if (name == "memory") {
		html_section sec = section_of(s);
		for (const item_store &item : s.items)
			add_chart(sec, values_chart(s, item, "Memory and swap used", {"used_pct", "swap_used_pct"}, n, 0,
						    100));
		out.push_back(std::move(sec));
	} else if (name == "queue") {
		html_section sec = section_of(s);
		for (const item_store &item : s.items)
			add_chart(sec, values_chart(s, item, "Load and run queue",
						    {"load_1", "load_5", "load_15", "runnable_tasks", "blocked_tasks"}, n));
		out.push_back(std::move(sec));
	} else if (name == "psi_cpu" || name == "psi_io" || name == "psi_mem") {
		auto sec = std::find_if(out.begin(), out.end(), [](const html_section &h) { return h.name == "psi"; });
		if (sec == out.end()) {
			out.push_back({"psi", "Pressure stall", false, {}});
			sec = out.end() - 1;
		}
		const char *title = name == "psi_cpu" ? "CPU pressure" : name == "psi_io" ? "I/O pressure" : "Memory pressure";
		for (const item_store &item : s.items)
			add_chart(*sec, values_chart(s, item, title, {"some_pct", "full_pct"}, n, 0, NAN));
	} else if (name == "io") {
		html_section sec = section_of(s);
		for (const item_store &item : s.items) {
			add_chart(sec, values_chart(s, item, "Transfers", {"tps", "read_tps", "write_tps", "discard_tps"}, n));
			add_chart(sec, values_chart(s, item, "Throughput", {"read_kBps", "write_kBps", "discard_kBps"}, n));
		}
		out.push_back(std::move(sec));
	} else if (name == "disk") {
		html_section sec = section_of(s);
		add_chart(sec, items_chart(s, "Utilisation", "util_pct", n, 0, 100));
		add_chart(sec, items_chart(s, "Await", "await_ms", n));
		for (const item_store &item : s.items)
			add_chart(sec, values_chart(s, item, item.label, {"read_kBps", "write_kBps", "discard_kBps"}, n));
		out.push_back(std::move(sec));
	} else if (name == "net_dev") {
		html_section sec = section_of(s);
		html_chart util = items_chart(s, "Utilisation", "util_pct", n, 0, 100);
		util.empty_note = "no interface has a link speed";
		add_chart(sec, std::move(util));
		for (const item_store &item : s.items)
			add_chart(sec, values_chart(s, item, item.label, {"rx_kBps", "tx_kBps"}, n));
		out.push_back(std::move(sec));
	} else if (name == "fs") {
		html_section sec = section_of(s);
		add_chart(sec, items_chart(s, "Used", "used_pct", n, 0, 100));
		add_chart(sec, items_chart(s, "Inodes used", "inodes_used_pct", n, 0, 100));
		out.push_back(std::move(sec));
	} else {
		html_section sec = section_of(s, true);
		bool any_rate = std::any_of(s.values.begin(), s.values.end(),
					    [](const value_info &v) { return v.how == combine::sums; });
		for (size_t v = 0; v < s.values.size(); ++v) {
			if (any_rate && s.values[v].how != combine::sums)
				continue;
			// The items of the largest mean, in their own order.
			std::vector<size_t> chosen(s.items.size());
			for (size_t i = 0; i < chosen.size(); ++i)
				chosen[i] = i;
			std::string title = s.values[v].name;
			if (chosen.size() > MAX_LINES) {
				std::vector<double> means;
				for (const item_store &item : s.items)
					means.push_back(mean_of(item.values[v]));
				std::stable_sort(chosen.begin(), chosen.end(),
						 [&](size_t a, size_t b) { return means[a] > means[b]; });
				chosen.resize(MAX_LINES);
				std::sort(chosen.begin(), chosen.end());
				title += fmt::format(" ({} of {} items, largest mean)", MAX_LINES, s.items.size());
			}
			html_chart c{title, s.values[v].unit, false, NAN, NAN, {}, {}};
			for (size_t i : chosen) {
				const item_store &item = s.items[i];
				std::string label = s.single_item || item.label.empty() ? s.values[v].name : item.label;
				c.series.push_back({label, column(item, static_cast<int>(v), n)});
			}
			add_chart(sec, std::move(c));
		}
		out.push_back(std::move(sec));
	}
}

std::string joined_unique(const std::vector<series_info> &heads, std::string series_info::*field)
{
	std::vector<std::string> seen;
	for (const series_info &h : heads)
		if (std::find(seen.begin(), seen.end(), h.*field) == seen.end())
			seen.push_back(h.*field);
	std::string out;
	for (const std::string &s : seen)
		out += (out.empty() ? "" : ", ") + s;
	return out;
}

html_window window_of(html_window_data &d, const render_options &ro, const std::string &label,
		      const std::string &source)
{
	html_window w;
	w.label = label;
	w.host = joined_unique(d.heads, &series_info::host);
	w.source = source.empty() ? joined_unique(d.heads, &series_info::source) : source;
	if (!d.heads.empty()) {
		const series_info &h = d.heads.front();
		w.kernel = joined_unique(d.heads, &series_info::release) + " (" + h.sysname + " " + h.machine + ")";
		// A rate the writer could not learn is stored as all ones.
		w.tick_hz = h.ticks_per_second <= INT32_MAX ? h.ticks_per_second : 0;
		w.processors = h.cpus;
	}
	size_t n = d.ends.size();
	w.start = n ? time_text(d.starts.front(), ro.utc) : "-";
	w.end = n ? time_text(d.ends.back(), ro.utc) : "-";
	w.start_time = n ? static_cast<double>(d.starts.front()) : 0;
	for (int64_t t : d.ends)
		w.times.push_back(static_cast<double>(t));
	for (const restart_mark &r : d.restarts)
		w.restarts.push_back({static_cast<double>(r.time), r.before, time_text(r.time, ro.utc), r.host});
	// Each section's columns are dropped once its charts hold them.
	for (section_store &s : d.sections) {
		lay_out(s, n, w.sections);
		std::vector<item_store>().swap(s.items);
	}
	return w;
}

double or_nan(const std::optional<double> &v)
{
	return v ? *v : html_no_value;
}

} // namespace

std::shared_ptr<html_window_data> html_collect(report_sink &sink)
{
	return make_collector(sink);
}

bool write_html_report(const std::string &path, const render_options &ro,
		       const std::vector<std::shared_ptr<html_window_data>> &windows,
		       const std::vector<std::string> &labels)
{
	html_report r;
	r.title = "pym report";
	r.generator = fmt::format("pym (vantrel) {}", VERSION);
	r.compare = windows.size() == 2;
	r.utc = ro.utc;
	for (size_t i = 0; i < windows.size(); ++i) {
		html_window_data &d = *windows[i];
		std::string label = r.compare ? std::string(1, static_cast<char>('A' + i)) : "";
		r.windows.push_back(window_of(d, ro, label, i < labels.size() ? labels[i] : ""));
	}
	int64_t first = 0;
	for (const auto &w : windows)
		if (!w->starts.empty()) {
			first = w->starts.front();
			break;
		}
	r.time_note = zone_text(first ? first : time(nullptr), ro.utc);

	// Averages: one row per section, item and value; with two windows
	// matched by section and item, in the order of A, then what only B has.
	std::map<std::string, size_t> at;
	for (size_t wi = 0; wi < windows.size() && wi < 2; ++wi) {
		for (const average_store &a : windows[wi]->averages) {
			for (size_t v = 0; v < a.names.size(); ++v) {
				std::string key = a.section + '\x1f' + a.item + '\x1f' + a.names[v];
				auto [it, fresh] = at.try_emplace(key, r.averages.size());
				if (fresh)
					r.averages.push_back({a.section, a.item, a.names[v], a.units[v], {}, {}, {}});
				html_average &row = r.averages[it->second];
				row.average[wi] = or_nan(a.values[v]);
				row.minimum[wi] = v < a.min.size() ? or_nan(a.min[v]) : html_no_value;
				row.maximum[wi] = v < a.max.size() ? or_nan(a.max[v]) : html_no_value;
			}
		}
	}

	std::string page = render_html(std::move(r));
	if (path == "-") {
		if (!write_all(STDOUT_FILENO, page)) {
			fmt::print(stderr, fmt::runtime(_("pym: cannot write the HTML report to standard output: {}\n")),
				   std::strerror(errno));
			return false;
		}
		return true;
	}
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	bool ok = fd >= 0 && write_all(fd, page);
	int e = errno;
	if (fd >= 0 && close(fd) != 0 && ok) {
		ok = false;
		e = errno;
	}
	if (!ok) {
		fmt::print(stderr, fmt::runtime(_("pym: cannot write {}: {}\n")), path, std::strerror(e));
		return false;
	}
	return true;
}

} // namespace pym
