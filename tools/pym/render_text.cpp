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
#include <array>
#include <cmath>
#include <ctime>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "base/fatal.h"
#include "tools/common/escape.h"
#include "tools/pym/render.h"

namespace pym {

namespace {

constexpr size_t MIN_VALUE_WIDTH = 9;
constexpr size_t MIN_ITEM_WIDTH = 10;

// Numbers below 1e15 with two decimals take at most this many characters.
constexpr size_t MAX_FAST_NUMBER = 20;

struct section_cols {
	const section_info *info = nullptr;
	std::string tail;             // the header line after its time column
	std::vector<uint32_t> widths; // of the value columns
	std::vector<uint8_t> whole;   // a gauge: whole values without decimals
	size_t bound = 0;             // the most the value columns of a line take
};

struct text_state {
	// The columns of each section met, by activity id.
	std::vector<std::unique_ptr<section_cols>> cols;
	const section_cols *last_cols = nullptr;
	render_options ro;
	output *out;
	std::string last_header; // section of the last header line
	// The section whose header line of rows (not of averages) is the
	// last one: the same test as last_header, without comparing text.
	const section_info *header_of = nullptr;
	int64_t shown_day = INT64_MIN;
	bool any_row = false;
	int64_t when_time = 0; // the time of the rows being printed, as text
	std::string when;
	// The last time broken down.
	mutable bool tm_valid = false;
	mutable int64_t tm_time = 0;
	mutable struct tm tm_last {};
};

struct tm broken_down(const text_state &st, int64_t t)
{
	// The rows of an interval ask for its time twice (day and clock).
	if (st.tm_valid && st.tm_time == t)
		return st.tm_last;
	time_t tt = static_cast<time_t>(t);
	struct tm tm {};
	if (st.ro.utc)
		gmtime_r(&tt, &tm);
	else
		localtime_r(&tt, &tm);
	st.tm_valid = true;
	st.tm_time = t;
	st.tm_last = tm;
	return tm;
}

// HH:MM:SS (each part two digits: hours, minutes and seconds are below 100).
std::string clock_text(const text_state &st, int64_t t)
{
	struct tm tm = broken_down(st, t);
	char b[8];
	auto two = [&](int at, int v) {
		b[at] = static_cast<char>('0' + v / 10 % 10);
		b[at + 1] = static_cast<char>('0' + v % 10);
	};
	two(0, tm.tm_hour);
	b[2] = ':';
	two(3, tm.tm_min);
	b[5] = ':';
	two(6, tm.tm_sec);
	return std::string(b, sizeof b);
}

std::string date_text(const text_state &st, int64_t t)
{
	struct tm tm = broken_down(st, t);
	return fmt::format("{:04}-{:02}-{:02}", static_cast<int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1,
			   tm.tm_mday);
}

int64_t day_number(const text_state &st, int64_t t)
{
	struct tm tm = broken_down(st, t);
	return (static_cast<int64_t>(tm.tm_year) + 1900) * 400 + tm.tm_yday;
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

// What a section's header line holds after its time column, and the
// widths of its value columns: made once per section.
const section_cols &columns(text_state &st, const section_info &s)
{
	if (st.last_cols && st.last_cols->info == &s)
		return *st.last_cols;
	if (s.activity_id >= st.cols.size())
		st.cols.resize(s.activity_id + 1);
	std::unique_ptr<section_cols> &slot = st.cols[s.activity_id];
	if (!slot || slot->info != &s) {
		slot = std::make_unique<section_cols>();
		section_cols &c = *slot;
		c.info = &s;
		c.tail = "  " + item_column(s.name);
		for (const value_info &v : s.values) {
			c.tail += fmt::format(" {:>{}}", v.name, value_width(v));
			c.widths.push_back(static_cast<uint32_t>(value_width(v)));
			c.whole.push_back(v.how == combine::mean);
			c.bound += 1 + std::max<size_t>(value_width(v), MAX_FAST_NUMBER);
		}
		c.tail += '\n';
	}
	st.last_cols = slot.get();
	return *slot;
}

void header(text_state &st, const section_info &s, const std::string &when)
{
	const section_cols &c = columns(st, s);
	std::string &out = st.out->buf;
	size_t at = out.size(), lead = std::max<size_t>(when.size(), 8);
	out.append(lead + c.tail.size(), ' ');
	std::memcpy(out.data() + at, when.data(), when.size());
	std::memcpy(out.data() + at + lead, c.tail.data(), c.tail.size());
	st.last_header = s.name;
	st.header_of = &s;
}

constexpr char DIGIT_PAIRS[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
			       "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
			       "8081828384858687888990919293949596979899";

// Writes n in decimal ending at end; returns its first character.
char *put_digits(char *end, uint64_t n)
{
	char *p = end;
	while (n >= 100) {
		const char *d = DIGIT_PAIRS + 2 * (n % 100);
		n /= 100;
		p -= 2;
		std::memcpy(p, d, 2);
	}
	if (n >= 10) {
		p -= 2;
		std::memcpy(p, DIGIT_PAIRS + 2 * n, 2);
	} else {
		*--p = static_cast<char>('0' + n);
	}
	return p;
}

constexpr auto POWERS_OF_TEN = [] {
	std::array<uint64_t, 20> p{};
	uint64_t x = 1;
	for (uint64_t &e : p) {
		e = x;
		x *= 10; // (wraps after the last, unused)
	}
	return p;
}();

// The number of decimal digits of n, without a loop: the binary length
// of n gives its decimal length or one less (1233 / 4096 is just above
// log10 2).  n | 1 has as many digits as n, and 1 for 0.
size_t digit_count(uint64_t n)
{
	uint64_t m = n | 1;
	auto t = static_cast<size_t>(((64 - __builtin_clzll(m)) * 1233) >> 12);
	return t - (m < POWERS_OF_TEN[t]) + 1;
}

// x rounded to the nearest whole number, halves away from zero, for
// 0 <= x < 2^63 (the same as std::llround there).
uint64_t round_half_away(double x)
{
	// x - n is exact below 2^52; above, x is whole.
	auto n = static_cast<uint64_t>(static_cast<int64_t>(x));
	return n + (x - static_cast<double>(n) >= 0.5);
}

// Writes v (below 1e15 in magnitude) right-aligned in width after a
// space, over the spaces at p; returns the end.  A whole v is written
// without decimals when whole_ok, any other with 2 (half away from zero).
// Written by hand, in place: formatting is most of the cost of a long
// report.
char *put_fixed(char *p, double v, bool whole_ok, size_t width)
{
	double a = std::fabs(v);
	uint64_t n;
	bool decimals = true;
	if (whole_ok) {
		auto w = static_cast<uint64_t>(static_cast<int64_t>(a)); // exact: a < 1e15 < 2^53
		decimals = static_cast<double>(w) != a;
		n = decimals ? round_half_away(a * 100) : w;
	} else {
		n = round_half_away(a * 100);
	}
	size_t digits = digit_count(n);
	size_t len = decimals ? std::max<size_t>(digits, 3) + 1 : digits;
	// "-0" cannot occur (a negative whole value is at most -1), "-0.00" can.
	bool minus = v < 0 && (decimals || n != 0);
	len += minus;
	char *end = p + 1 + std::max(width, len);
	char *q = end;
	if (decimals) {
		std::memcpy(q - 2, DIGIT_PAIRS + 2 * (n % 100), 2);
		q[-3] = '.';
		q = put_digits(q - 3, n / 100);
	} else {
		q = put_digits(q, n);
	}
	if (minus)
		q[-1] = '-';
	return end;
}

// A line is written in place at the end of the output, over as many
// spaces as it may take at most; what it did not take is given back.
void values_line(text_state &st, const std::string &when, const section_info &s, const item_info &item,
		 value_list values, bool offline)
{
	const section_cols &c = columns(st, s);
	static const std::string no_label;
	const std::string &raw = s.single_item ? no_label : item.label;
	// (Names from the host rarely need it: looked at, not copied.)
	std::string made;
	if (needs_escape(raw))
		made = escaped(raw);
	const std::string &label = made.empty() ? raw : made;
	size_t bound = std::max<size_t>(when.size(), 8) + 2 + std::max(label.size(), MIN_ITEM_WIDTH) +
		       c.bound + sizeof " offline";
	std::string &out = st.out->buf;
	size_t line_at = out.size();
	out.append(bound, ' ');
	char *p = out.data() + line_at;
	std::memcpy(p, when.data(), when.size());
	p += std::max<size_t>(when.size(), 8) + 2;
	std::memcpy(p, label.data(), label.size());
	p += std::max(label.size(), MIN_ITEM_WIDTH);
	if (offline) {
		std::memcpy(p, " offline", 8);
		p += 8;
	} else {
		for (size_t i = 0; i < c.widths.size(); ++i) {
			size_t width = c.widths[i];
			if (i >= values.size() || !values[i]) {
				p[width] = '-';
				p += width + 1;
				continue;
			}
			// Gauges that are whole (counts, kilobytes) are shown
			// without decimals; rates and ratios always with two.
			double v = *values[i];
			if (std::fabs(v) < 1e15) {
				p = put_fixed(p, v, c.whole[i] != 0, width);
				continue;
			}
			// Huge figures: as long as they take (room for them is
			// added at the end, of spaces like the rest).
			int decimals = c.whole[i] && v == std::floor(v) ? 0 : 2;
			fmt::memory_buffer big;
			fmt::format_to(std::back_inserter(big), " {:>{}.{}f}", v, width, decimals);
			auto at = static_cast<size_t>(p - out.data());
			out.append(big.size(), ' ');
			p = out.data() + at;
			std::memcpy(p, big.data(), big.size());
			p += big.size();
		}
	}
	*p++ = '\n';
	out.resize(static_cast<size_t>(p - out.data()));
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
		s->out->buf +=
			fmt::format("# {} ({} {} {}), {} processors, {}, times in {}", escaped(si.host),
				    escaped(si.sysname), escaped(si.release), escaped(si.machine), si.cpus,
				    date_text(*s, si.first_time), zone_text(*s, si.first_time));
		if (!si.source.empty())
			s->out->buf += ", " + escaped(si.source);
		s->out->buf += '\n';
		s->shown_day = day_number(*s, si.first_time);
		s->last_header.clear();
		s->header_of = nullptr;
	};
	if (!ro.summary) {
		r.sink.row = [s](const interval_row &row) {
			if (row.end != s->when_time || s->when.empty()) {
				day_line(*s, row.end);
				s->when = clock_text(*s, row.end);
				s->when_time = row.end;
			}
			const std::string &when = s->when;
			if (s->header_of != row.section)
				header(*s, *row.section, when);
			values_line(*s, when, *row.section, *row.item, row.values, row.offline);
			s->any_row = true;
			out_line_done(*s->out);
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
			s->header_of = nullptr;
			out_interval_done(*s->out);
		};
	}
	r.sink.average = [s](const average_row &row) {
		if (s->last_header != std::string("avg:") + row.section->name) {
			if (s->any_row || !s->last_header.empty())
				s->out->buf += '\n';
			header(*s, *row.section, s->ro.summary ? "" : "Average:");
			s->last_header = std::string("avg:") + row.section->name;
			s->header_of = nullptr;
		}
		values_line(*s, "Average:", *row.section, *row.item, row.values, row.offline);
		if (s->ro.summary) {
			values_line(*s, "Minimum:", *row.section, *row.item, row.min, false);
			values_line(*s, "Maximum:", *row.section, *row.item, row.max, false);
		}
		out_line_done(*s->out);
	};
	r.sink.hidden = [s](const section_info &, int64_t end, size_t n) {
		std::string when = end ? clock_text(*s, end) : std::string("Average:");
		s->out->buf += fmt::format("{:<8}  ", when);
		s->out->buf += fmt::format(fmt::runtime(_("{} more items, --top 0 shows all")), n);
		s->out->buf += '\n';
	};
	r.finish = [s]() { out_flush(*s->out); };
	return r;
}

} // namespace pym
