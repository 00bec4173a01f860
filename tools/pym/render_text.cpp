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

std::string number(const std::optional<double> &v, size_t width)
{
	if (!v)
		return fmt::format("{:>{}}", "-", width);
	// Counts and kilobytes are whole: shown without decimals.
	if (*v == std::floor(*v) && std::fabs(*v) < 1e15)
		return fmt::format("{:>{}.0f}", *v, width);
	return fmt::format("{:>{}.2f}", *v, width);
}

void values_line(text_state &st, const std::string &when, const section_info &s, const item_info &item,
		 value_list values, bool offline)
{
	std::string line = fmt::format("{:<8}  {}", when, item_column(s.single_item ? "" : item.label));
	if (offline) {
		line += " offline";
	} else {
		for (size_t i = 0; i < s.values.size(); ++i)
			line += " " + number(i < values.size() ? values[i] : std::nullopt, value_width(s.values[i]));
	}
	st.out->buf += line;
	st.out->buf += '\n';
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
			day_line(*s, row.end);
			std::string when = clock_text(*s, row.end);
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
