// The readable report: per interval and section a header line, then one
// line per item; "Average:" lines at the end.
//
//   # h (Linux 6.1.0 x86_64), 4 processors, 2026-12-23, times in CET
//   10:00:10  cpu          user     nice   system ...
//   10:00:10  all         12.50     0.00     2.50 ...
//   10:05:00  restart
//   Average:  all         11.00     0.00     2.25 ...
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <ctime>

#include "tools/pym/render.h"

namespace pym {

namespace {

constexpr size_t MIN_VALUE_WIDTH = 9;
constexpr size_t MIN_ITEM_WIDTH = 10;

struct text_state {
	render_options ro;
	output *out;
	std::string last_header; // section of the last header line
	int64_t shown_day = INT64_MIN;
	bool any_row = false;
	int64_t when_time = 0; // the time of the rows being printed, as text
	std::string when;
};

struct tm broken_down(const text_state &st, int64_t t)
{
	time_t tt = static_cast<time_t>(t);
	struct tm tm {};
	if (st.ro.utc)
		gmtime_r(&tt, &tm);
	else
		localtime_r(&tt, &tm);
	return tm;
}

std::string clock_text(const text_state &st, int64_t t)
{
	struct tm tm = broken_down(st, t);
	return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string date_text(const text_state &st, int64_t t)
{
	struct tm tm = broken_down(st, t);
	return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

int64_t day_number(const text_state &st, int64_t t)
{
	struct tm tm = broken_down(st, t);
	return (tm.tm_year + 1900) * 400 + tm.tm_yday;
}

std::string zone_text(const text_state &st, int64_t t)
{
	if (st.ro.utc)
		return "UTC";
	struct tm tm = broken_down(st, t);
	char buf[64];
	size_t n = strftime(buf, sizeof buf, "%Z (UTC%z)", &tm);
	return std::string(buf, n);
}

size_t value_width(const value_info &v)
{
	return std::max(MIN_VALUE_WIDTH, v.name.size());
}

std::string item_column(const std::string &label)
{
	return fmt::format("{:<{}}", label, MIN_ITEM_WIDTH);
}

void header(text_state &st, const section_info &s, const std::string &when)
{
	std::string line = fmt::format("{:<8}  {}", when, item_column(s.name));
	for (const value_info &v : s.values)
		line += fmt::format(" {:>{}}", v.name, value_width(v));
	st.out->buf += line;
	st.out->buf += '\n';
	st.last_header = s.name;
}

// Appends v right-aligned in width, with 0 or 2 decimals (half away from
// zero), written by hand: formatting is most of the cost of a long report.
void put_fixed(std::string &out, double v, int decimals, size_t width)
{
	double a = std::fabs(v);
	if (a >= 1e15) {
		fmt::format_to(std::back_inserter(out), " {:>{}.{}f}", v, width, decimals);
		return;
	}
	char buf[32];
	char *end = buf + sizeof buf, *p = end;
	auto n = static_cast<uint64_t>(std::llround(decimals ? a * 100 : a));
	if (decimals) {
		*--p = static_cast<char>('0' + n % 10);
		n /= 10;
		*--p = static_cast<char>('0' + n % 10);
		n /= 10;
		*--p = '.';
	}
	do {
		*--p = static_cast<char>('0' + n % 10);
		n /= 10;
	} while (n);
	if (v < 0 && (p[0] != '0' || p + 1 != end))
		*--p = '-';
	auto len = static_cast<size_t>(end - p);
	out += ' ';
	if (len < width)
		out.append(width - len, ' ');
	out.append(p, len);
}

void put_number(std::string &out, const std::optional<double> &v, const value_info &info)
{
	size_t width = value_width(info);
	if (!v) {
		out += ' ';
		out.append(width - 1, ' ');
		out += '-';
		return;
	}
	// Gauges that are whole (counts, kilobytes) are shown without decimals;
	// rates and ratios always with two.
	put_fixed(out, *v, info.how == combine::mean && *v == std::floor(*v) ? 0 : 2, width);
}

void values_line(text_state &st, const std::string &when, const section_info &s, const item_info &item,
		 value_list values, bool offline)
{
	std::string &out = st.out->buf;
	const std::string &label = s.single_item ? std::string() : item.label;
	out += when;
	out.append(when.size() < 8 ? 8 - when.size() : 0, ' ');
	out += "  ";
	out += label;
	out.append(label.size() < MIN_ITEM_WIDTH ? MIN_ITEM_WIDTH - label.size() : 0, ' ');
	if (offline) {
		out += " offline";
	} else {
		for (size_t i = 0; i < s.values.size(); ++i)
			put_number(out, i < values.size() ? values[i] : std::nullopt, s.values[i]);
	}
	out += '\n';
}

void day_line(text_state &st, int64_t t)
{
	int64_t day = day_number(st, t);
	if (day == st.shown_day)
		return;
	if (st.shown_day != INT64_MIN)
		st.out->buf += fmt::format("# {}\n", date_text(st, t));
	st.shown_day = day;
}

} // namespace

renderer make_text_renderer(const render_options &ro, output &out)
{
	auto st = std::make_shared<text_state>();
	st->ro = ro;
	st->out = &out;
	renderer r;
	r.state = st;
	text_state *s = st.get();
	r.sink.series = [s](const series_info &si) {
		s->out->buf += fmt::format("# {} ({} {} {}), {} processors, {}, times in {}", si.host, si.sysname,
					   si.release, si.machine, si.cpus, date_text(*s, si.first_time),
					   zone_text(*s, si.first_time));
		if (!si.source.empty())
			s->out->buf += ", " + si.source;
		s->out->buf += '\n';
		s->shown_day = day_number(*s, si.first_time);
		s->last_header.clear();
	};
	if (!ro.summary) {
		r.sink.row = [s](const interval_row &row) {
			if (row.end != s->when_time || s->when.empty()) {
				day_line(*s, row.end);
				s->when = clock_text(*s, row.end);
				s->when_time = row.end;
			}
			const std::string &when = s->when;
			if (s->last_header != row.section->name)
				header(*s, *row.section, when);
			values_line(*s, when, *row.section, *row.item, row.values, row.offline);
			s->any_row = true;
		};
		r.sink.interval_done = [s](int64_t) {
			// With several sections each interval is a block of its own.
			if (s->last_header.empty())
				return;
			out_interval_done(*s->out);
		};
		r.sink.restart = [s](int64_t t, const std::string &) {
			day_line(*s, t);
			s->out->buf += fmt::format("{:<8}  restart\n", clock_text(*s, t));
			s->when.clear();
			s->last_header.clear();
			out_interval_done(*s->out);
		};
	}
	r.sink.average = [s](const average_row &row) {
		if (s->last_header != std::string("avg:") + row.section->name) {
			if (s->any_row || !s->last_header.empty())
				s->out->buf += '\n';
			header(*s, *row.section, s->ro.summary ? "" : "Average:");
			s->last_header = std::string("avg:") + row.section->name;
		}
		if (!s->ro.summary) {
			values_line(*s, "Average:", *row.section, *row.item, row.values, row.offline);
			return;
		}
		values_line(*s, "Average:", *row.section, *row.item, row.values, row.offline);
		values_line(*s, "Minimum:", *row.section, *row.item, row.min, false);
		values_line(*s, "Maximum:", *row.section, *row.item, row.max, false);
	};
	r.finish = [s]() { out_flush(*s->out); };
	return r;
}

} // namespace pym
