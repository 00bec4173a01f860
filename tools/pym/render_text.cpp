// The readable report: one table per section over the whole window, its
// header (names, then units) repeated every --header-every lines, its
// "Average:" lines at its end; the tables one after another.
//
//   # h (Linux 6.1.0 x86_64), 4 processors, 2026-12-23, times in CET
//   10:00:10  cpu          user     nice   system ...
//                             %        %        % ...
//   10:00:10  all         12.50     0.00     2.50 ...
//   10:00:20  all         11.50     0.00     2.00 ...
//   10:05:00  restart
//   Average:  all         11.00     0.00     2.25 ...
//
// A file's report is read once: the first section's table goes out as
// its rows come, the others wait in temporary files (their memory would
// grow with the file) and follow at the end.  A stream (a pipe, a live
// run) cannot wait: its rows go out as they come, each section's under
// its header whenever the section changes.
//
// The pressure sections share one table (psi: cpu some, io some and full,
// mem some and full).  With --summary each item has its average, minimum
// and maximum, each extreme over the time of the interval it ended.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <vector>

#include "base/fatal.h"
#include "registry/descriptions.h"
#include "tools/common/escape.h"
#include "tools/pym/render.h"
#include "tools/pym/sections.h"

namespace pym {

namespace {

constexpr size_t MIN_VALUE_WIDTH = 9;
constexpr size_t MIN_ITEM_WIDTH = 10;
constexpr size_t MIN_TIME_WIDTH = 8;

// Numbers below 1e15 with two decimals take at most this many characters.
constexpr size_t MAX_FAST_NUMBER = 20;

// A waiting table is written to its file in pieces of this size.
constexpr size_t SPILL_CHUNK = 1 << 16;

// The key of the pressure sections' shared table.
constexpr uint32_t PSI_TABLE = UINT32_MAX;

constexpr char RED[] = "\033[31m", YELLOW[] = "\033[33m", PLAIN[] = "\033[0m";
constexpr size_t COLOUR_EXTRA = sizeof RED - 1 + sizeof PLAIN - 1;

// What --human does to a column: nothing, or bytes (kB: KiB) with binary
// prefixes, alone or per second.
enum class human_kind : uint8_t { none, size, rate };

// A value past yellow or red: above them, or below them for a figure whose
// complement is the one watched (processor idle time, busy = 100 - idle).
struct threshold {
	uint8_t kind = 0; // 0 none, 1 above, 2 below
	double yellow = 0, red = 0;
};

struct threshold_rule {
	const char *section, *value;
	threshold t;
};

// The thresholds of pym(1).
constexpr threshold_rule threshold_rules[] = {
	{"cpu", "idle", {2, 30, 10}},          // busy > 70 %, > 90 %
	{"disk", "util_pct", {1, 60, 80}},
	{"net_dev", "util_pct", {1, 60, 80}},
	{"memory", "used_pct", {1, 80, 90}},
	{"psi_cpu", "some_pct", {1, 5, 10}},
	{"psi_io", "some_pct", {1, 5, 10}},
	{"psi_mem", "some_pct", {1, 5, 10}},
	{"psi", "cpu_some", {1, 5, 10}},
	{"psi", "io_some", {1, 5, 10}},
	{"psi", "mem_some", {1, 5, 10}},
};

struct section_cols {
	const section_info *info = nullptr;
	std::vector<size_t> idx; // by column: the value shown
	std::string tail;             // the header line after its time column
	std::string units;            // the unit line after its time column
	std::vector<uint32_t> widths; // of the value columns
	std::vector<uint8_t> whole;   // a gauge: whole values without decimals
	std::vector<uint8_t> sized;   // kB or B: averages in whole units as well
	std::vector<human_kind> human;
	std::vector<double> factor; // to bytes, for human
	std::vector<threshold> th;
	size_t bound = 0; // the most the value columns of a line take
};

// One table: a section's lines over the window (or, for a stream, the
// whole report).
struct table {
	uint32_t key = 0;
	bool direct = false; // written to the output as it comes
	std::string buf;
	FILE *spill = nullptr;
	bool spill_failed = false; // kept in memory from then on
	const section_info *header_of = nullptr;
	size_t since_header = 0; // lines since the header began
	int64_t shown_day = INT64_MIN;
	bool empty = true;
	~table()
	{
		if (spill)
			std::fclose(spill);
	}
};

// A line of the pressure table being gathered from its sections.
struct merged_line {
	bool pending = false;
	int64_t end = 0, start = 0;
	std::vector<std::optional<double>> v, lo, hi;
	std::vector<int64_t> lo_at, hi_at;
	void reset(size_t n)
	{
		pending = false;
		v.assign(n, std::nullopt);
		lo.assign(n, std::nullopt);
		hi.assign(n, std::nullopt);
		lo_at.assign(n, 0);
		hi_at.assign(n, 0);
	}
};

struct text_state {
	std::vector<std::unique_ptr<section_cols>> cols; // by activity id
	section_cols psi_cols;
	const section_cols *last_cols = nullptr;
	render_options ro;
	output *out;
	bool streaming = false, decided = false;
	std::vector<std::unique_ptr<table>> tables;
	table *last_table = nullptr;
	bool title_done = false;
	int series = 0;
	std::string series_line; // the last one
	int64_t series_day = INT64_MIN;
	int64_t when_time = 0; // the time of the rows being printed, as text
	std::string when;
	// The pressure table: its columns, where each section's values go.
	section_info psi_info;
	std::array<std::array<int, 2>, 3> psi_slot{}; // [cpu, io, mem][some, full], -1 none
	merged_line psi_row, psi_avg;
	const std::string *psi_host = nullptr;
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

bool is_psi(uint32_t id)
{
	return id == A_PSI_CPU || id == A_PSI_IO || id == A_PSI_MEM;
}

size_t psi_index(uint32_t id)
{
	return id == A_PSI_CPU ? 0 : id == A_PSI_IO ? 1 : 2;
}

// What a section's header and unit lines hold after their time column,
// and the widths and kinds of its value columns: made once per section.
void make_columns(const text_state &st, const section_info &s, section_cols &c)
{
	c = section_cols{};
	c.info = &s;
	if (&s != &st.psi_info)
		c.idx = chosen_values(st.ro.columns, s, true);
	if (c.idx.empty())
		for (size_t i = 0; i < s.values.size(); ++i)
			c.idx.push_back(i);
	std::string item = fmt::format("{:<{}}", s.name, MIN_ITEM_WIDTH);
	c.tail = "  " + item;
	c.units = std::string(2 + item.size(), ' ');
	for (size_t j : c.idx) {
		const value_info &v = s.values[j];
		human_kind h = human_kind::none;
		double factor = 1;
		if (st.ro.human && bytes_of_unit(v.unit) > 0) {
			h = v.unit.ends_with("/s") ? human_kind::rate : human_kind::size;
			factor = bytes_of_unit(v.unit);
		}
		// "1023 MiB/s" takes ten characters.
		size_t width = std::max(h == human_kind::rate ? MIN_VALUE_WIDTH + 1 : MIN_VALUE_WIDTH,
					v.name.size());
		c.tail += fmt::format(" {:>{}}", v.name, width);
		c.units += fmt::format(" {:>{}}", h == human_kind::none ? v.unit : std::string(), width);
		c.widths.push_back(static_cast<uint32_t>(width));
		// (A percentage keeps its decimals: its column reads alike.)
		c.whole.push_back(v.how == combine::mean && v.unit != "%");
		c.sized.push_back(v.how == combine::mean && (v.unit == "kB" || v.unit == "B"));
		c.human.push_back(h);
		c.factor.push_back(factor);
		threshold th;
		for (const threshold_rule &r : threshold_rules)
			if (s.name == r.section && v.name == r.value)
				th = r.t;
		c.th.push_back(th);
		c.bound += 1 + std::max<size_t>(width, MAX_FAST_NUMBER) +
			   (st.ro.colour == colour_mode::always ? COLOUR_EXTRA : 0);
	}
	// (A unit line of blanks only is kept: every table has one.)
	c.tail += '\n';
	while (!c.units.empty() && c.units.back() == ' ')
		c.units.pop_back();
	// (No unit at all: an empty line.)
	c.units += '\n';
}

const section_cols &columns(text_state &st, const section_info &s)
{
	if (st.last_cols && st.last_cols->info == &s)
		return *st.last_cols;
	if (&s == &st.psi_info) {
		if (st.psi_cols.info != &s)
			make_columns(st, s, st.psi_cols);
		st.last_cols = &st.psi_cols;
		return st.psi_cols;
	}
	if (s.activity_id >= st.cols.size())
		st.cols.resize(s.activity_id + 1);
	std::unique_ptr<section_cols> &slot = st.cols[s.activity_id];
	if (!slot || slot->info != &s) {
		slot = std::make_unique<section_cols>();
		make_columns(st, s, *slot);
	}
	st.last_cols = slot.get();
	return *slot;
}

// ---------------------------------------------------------------------
// Tables.

std::string &buffer_of(text_state &st, table &t)
{
	return t.direct ? st.out->buf : t.buf;
}

// The key of a section's table, and whether it is the first table.
uint32_t table_key(const text_state &st, uint32_t id)
{
	if (st.streaming)
		return 0;
	return st.ro.merge_psi && is_psi(id) ? PSI_TABLE : id;
}

table &table_for(text_state &st, uint32_t key)
{
	if (st.last_table && st.last_table->key == key)
		return *st.last_table;
	for (auto &t : st.tables)
		if (t->key == key) {
			st.last_table = t.get();
			return *t;
		}
	auto t = std::make_unique<table>();
	t->key = key;
	uint32_t first = st.ro.sections.empty() ? key : table_key(st, st.ro.sections[0]);
	t->direct = st.streaming || key == first;
	t->shown_day = st.series_day;
	// A table that begins after the first series opens with its line.
	if (!t->direct && st.series > 1)
		t->buf = st.series_line;
	st.tables.push_back(std::move(t));
	st.last_table = st.tables.back().get();
	return *st.last_table;
}

// An unlinked file of TMPDIR (or /tmp): nothing is left behind, whatever
// ends the report.
FILE *unlinked_file()
{
	const char *dir = std::getenv("TMPDIR");
	int fd = open(dir && *dir ? dir : "/tmp", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
	if (fd < 0)
		return std::tmpfile();
	FILE *f = fdopen(fd, "w+");
	if (!f)
		close(fd);
	return f;
}

void spill(table &t)
{
	if (t.spill_failed || t.buf.empty())
		return;
	if (!t.spill)
		t.spill = unlinked_file();
	if (!t.spill || std::fwrite(t.buf.data(), 1, t.buf.size(), t.spill) != t.buf.size()) {
		// No room for it on disk: it stays in memory.
		t.spill_failed = true;
		return;
	}
	t.buf.clear();
}

void line_done(text_state &st, table &t)
{
	++t.since_header;
	t.empty = false;
	if (t.direct)
		out_line_done(*st.out);
	else if (t.buf.size() >= SPILL_CHUNK)
		spill(t);
}

void day_line(text_state &st, table &t, int64_t time)
{
	int64_t day = day_number(st, time);
	if (day == t.shown_day)
		return;
	if (t.shown_day != INT64_MIN) {
		buffer_of(st, t) += fmt::format("# {}\n", date_text(st, time));
		line_done(st, t);
	}
	t.shown_day = day;
}

void header(text_state &st, table &t, const section_info &s, const std::string &when)
{
	const section_cols &c = columns(st, s);
	std::string &out = buffer_of(st, t);
	out += when;
	out.append(std::max(when.size(), MIN_TIME_WIDTH) - when.size(), ' ');
	out += c.tail;
	if (c.units.size() > 1)
		out.append(MIN_TIME_WIDTH, ' ');
	out += c.units;
	t.header_of = &s;
	t.since_header = 0;
	line_done(st, t);
	line_done(st, t);
}

// The header when the table's last one is of another section or is
// --header-every lines back.
void header_if_due(text_state &st, table &t, const section_info &s, const std::string &when)
{
	uint32_t every = st.ro.header_every;
	if (t.header_of != &s || (every && t.since_header >= every))
		header(st, t, s, when);
}

// ---------------------------------------------------------------------
// Figures.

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

// Bytes with a binary prefix: "512 B", "1.5 KiB", "153 GiB"; a rate with "/s".
std::string human_text(double bytes, bool rate)
{
	binary_size b = in_binary_multiple(std::fabs(bytes));
	// One decimal below 100 of a unit (its tenths are worth reading), none
	// above; bytes are whole.
	bool tenths = b.prefix > 0 && b.value < 99.95;
	return fmt::format("{}{:.{}f} {}{}", bytes < 0 ? "-" : "", b.value, tenths ? 1 : 0,
			   BINARY_PREFIXES[b.prefix], rate ? "/s" : "");
}

// Surrounds the figure written in [p, end) (after its leading spaces)
// with a colour; returns the new end.  The room is in the line's bound.
char *colour_figure(char *p, char *end, const char *colour)
{
	char *q = p;
	while (q < end && *q == ' ')
		++q;
	size_t n = static_cast<size_t>(end - q), lead = std::strlen(colour);
	std::memmove(q + lead, q, n);
	std::memcpy(q, colour, lead);
	end += lead;
	std::memcpy(end, PLAIN, sizeof PLAIN - 1);
	return end + sizeof PLAIN - 1;
}

const char *colour_of(const threshold &t, double v)
{
	if (t.kind == 1)
		return v > t.red ? RED : v > t.yellow ? YELLOW : nullptr;
	if (t.kind == 2)
		return v < t.red ? RED : v < t.yellow ? YELLOW : nullptr;
	return nullptr;
}

// A line is written in place at the end of the output, over as many
// spaces as it may take at most; what it did not take is given back.
// round: by column, averages shown in whole units (nullptr: none).
void values_line(text_state &st, table &t, const std::string &when, const section_info &s,
		 const std::string &raw, value_list values, bool offline, const uint8_t *round = nullptr)
{
	const section_cols &c = columns(st, s);
	// (Names from the host rarely need it: looked at, not copied.)
	std::string made;
	if (needs_escape(raw))
		made = escaped(raw);
	const std::string &label = made.empty() ? raw : made;
	size_t lead = std::max(when.size(), MIN_TIME_WIDTH);
	size_t bound = lead + 2 + std::max(label.size(), MIN_ITEM_WIDTH) + c.bound + sizeof " offline";
	std::string &out = buffer_of(st, t);
	size_t line_at = out.size();
	out.append(bound, ' ');
	char *p = out.data() + line_at;
	std::memcpy(p, when.data(), when.size());
	p += lead + 2;
	std::memcpy(p, label.data(), label.size());
	p += std::max(label.size(), MIN_ITEM_WIDTH);
	bool colour = st.ro.colour == colour_mode::always;
	if (offline) {
		std::memcpy(p, " offline", 8);
		p += 8;
	} else {
		for (size_t i = 0; i < c.widths.size(); ++i) {
			size_t width = c.widths[i], j = c.idx[i];
			if (j >= values.size() || !values[j]) {
				p[width] = '-';
				p += width + 1;
				continue;
			}
			// Gauges that are whole (counts, kilobytes) are shown
			// without decimals; rates and ratios always with two.
			double v = *values[j];
			char *start = p;
			if (round && round[i])
				v = std::round(v);
			if (c.human[i] != human_kind::none && std::isfinite(v)) {
				std::string h = human_text(v * c.factor[i], c.human[i] == human_kind::rate);
				size_t n = std::min<size_t>(h.size(), MAX_FAST_NUMBER);
				size_t room = std::max(width, n);
				std::memcpy(p + 1 + room - n, h.data(), n);
				p += 1 + room;
			} else if (std::fabs(v) < 1e15) {
				p = put_fixed(p, v, c.whole[i] != 0 || (round && round[i]), width);
			} else {
				// Huge figures: as long as they take (room for them
				// is added at the end, of spaces like the rest).
				int decimals = c.whole[i] && v == std::floor(v) ? 0 : 2;
				fmt::memory_buffer big;
				fmt::format_to(std::back_inserter(big), " {:>{}.{}f}", v, width, decimals);
				auto at = static_cast<size_t>(p - out.data());
				out.append(big.size(), ' ');
				p = out.data() + at;
				std::memcpy(p, big.data(), big.size());
				p += big.size();
				start = p - big.size();
			}
			if (colour) {
				if (const char *k = colour_of(c.th[i], *values[j]))
					p = colour_figure(start, p, k);
			}
		}
	}
	*p++ = '\n';
	out.resize(static_cast<size_t>(p - out.data()));
	line_done(st, t);
}

// The end times of a summary's extremes, under their values; "on" and the
// dates as well when one is of another day than the window's start.
void times_line(text_state &st, table &t, const section_info &s, std::span<const int64_t> at, int64_t start)
{
	const section_cols &c = columns(st, s);
	std::string &out = buffer_of(st, t);
	std::string line = fmt::format("{:<{}}  {:<{}}", "  at", MIN_TIME_WIDTH, "", MIN_ITEM_WIDTH);
	std::string dates = fmt::format("{:<{}}  {:<{}}", "  on", MIN_TIME_WIDTH, "", MIN_ITEM_WIDTH);
	bool other_day = false;
	int64_t first_day = day_number(st, start);
	for (size_t i = 0; i < c.widths.size(); ++i) {
		int64_t when = c.idx[i] < at.size() ? at[c.idx[i]] : 0;
		std::string time = when ? clock_text(st, when) : "-";
		std::string day = when ? date_text(st, when).substr(5) : "-";
		if (when && day_number(st, when) != first_day)
			other_day = true;
		line += fmt::format(" {:>{}}", time, c.widths[i]);
		dates += fmt::format(" {:>{}}", day, c.widths[i]);
	}
	out += line + '\n';
	line_done(st, t);
	if (other_day) {
		out += dates + '\n';
		line_done(st, t);
	}
}

const std::string &label_of(const section_info &s, const item_info *item)
{
	static const std::string none;
	return s.single_item || !item ? none : item->label;
}

// By column: whether an average is shown in whole units: a gauge of kB or
// bytes, or of a count (whose minimum and maximum are whole).
std::vector<uint8_t> rounded_averages(const section_cols &c, value_list lo, value_list hi)
{
	std::vector<uint8_t> r(c.widths.size(), 0);
	for (size_t i = 0; i < r.size(); ++i) {
		size_t j = c.idx[i];
		bool whole_range = j < lo.size() && j < hi.size() && lo[j] && hi[j] &&
				   *lo[j] == std::floor(*lo[j]) && *hi[j] == std::floor(*hi[j]);
		r[i] = c.sized[i] || (c.whole[i] && c.info->values[j].unit.empty() && whole_range);
	}
	return r;
}

// ---------------------------------------------------------------------
// Rows.

const std::string &when_of(text_state &st, table &t, int64_t end)
{
	if (end != st.when_time || st.when.empty()) {
		st.when = clock_text(st, end);
		st.when_time = end;
	}
	day_line(st, t, end);
	return st.when;
}

void interval_line(text_state &st, const section_info &s, const item_info *item, int64_t end, value_list v,
		   bool offline)
{
	table &t = table_for(st, table_key(st, s.activity_id));
	const std::string &when = when_of(st, t, end);
	header_if_due(st, t, s, when);
	values_line(st, t, when, s, label_of(s, item), v, offline);
}

// An item's averages; with --summary its minima and maxima and their times.
void average_lines(text_state &st, const section_info &s, const item_info *item, int64_t start,
		   value_list v, value_list lo, value_list hi, std::span<const int64_t> lo_at,
		   std::span<const int64_t> hi_at, bool offline)
{
	table &t = table_for(st, table_key(st, s.activity_id));
	static const std::string average = "Average:";
	if (st.ro.summary) {
		header_if_due(st, t, s, "");
	} else if (t.header_of != &s) {
		// A stream's averages follow its last interval's lines.
		if (!t.empty)
			buffer_of(st, t) += '\n';
		header(st, t, s, average);
	} else {
		header_if_due(st, t, s, average);
	}
	const section_cols &c = columns(st, s);
	std::vector<uint8_t> round = rounded_averages(c, lo, hi);
	const std::string &label = label_of(s, item);
	values_line(st, t, average, s, label, v, offline, round.data());
	if (st.ro.summary) {
		values_line(st, t, "Minimum:", s, label, lo, false);
		times_line(st, t, s, lo_at, start);
		values_line(st, t, "Maximum:", s, label, hi, false);
		times_line(st, t, s, hi_at, start);
	}
}

// The pressure table's line of an interval, or its averages.
void flush_psi_row(text_state &st)
{
	merged_line &m = st.psi_row;
	if (!m.pending)
		return;
	interval_line(st, st.psi_info, nullptr, m.end, m.v, false);
	m.reset(st.psi_info.values.size());
}

void flush_psi_average(text_state &st)
{
	merged_line &m = st.psi_avg;
	if (!m.pending)
		return;
	average_lines(st, st.psi_info, nullptr, m.start, m.v, m.lo, m.hi, m.lo_at, m.hi_at, false);
	m.reset(st.psi_info.values.size());
}

// Puts a pressure section's values into their columns of the merged line.
template <class T>
void merge_into(const text_state &st, const section_info &s, std::span<const T> from, std::vector<T> &to)
{
	const auto &slot = st.psi_slot[psi_index(s.activity_id)];
	for (size_t i = 0; i < s.values.size() && i < from.size(); ++i) {
		int k = s.values[i].name == "some_pct" ? slot[0] : s.values[i].name == "full_pct" ? slot[1] : -1;
		if (k >= 0)
			to[static_cast<size_t>(k)] = from[i];
	}
}

// The pressure table's columns: of the sections asked for, some and (but
// for the processors) full stall.
void make_psi_table(text_state &st)
{
	section_info &p = st.psi_info;
	p.name = "psi";
	p.single_item = true;
	for (auto &s : st.psi_slot)
		s = {-1, -1};
	struct part {
		uint32_t id;
		const char *some, *full;
	};
	constexpr part parts[] = {{A_PSI_CPU, "cpu_some", nullptr},
				  {A_PSI_IO, "io_some", "io_full"},
				  {A_PSI_MEM, "mem_some", "mem_full"}};
	for (const part &pt : parts) {
		if (std::find(st.ro.sections.begin(), st.ro.sections.end(), pt.id) == st.ro.sections.end())
			continue;
		if (p.values.empty())
			p.activity_id = pt.id;
		auto &slot = st.psi_slot[psi_index(pt.id)];
		slot[0] = static_cast<int>(p.values.size());
		p.values.push_back({pt.some, combine::sums, "%"});
		if (pt.full) {
			slot[1] = static_cast<int>(p.values.size());
			p.values.push_back({pt.full, combine::sums, "%"});
		}
	}
	st.psi_row.reset(p.values.size());
	st.psi_avg.reset(p.values.size());
}

void decide_mode(text_state &st)
{
	if (st.decided)
		return;
	st.decided = true;
	st.streaming = st.out->flush_each;
}

// Writes the tables that waited, in the order of the sections.
void write_tables(text_state &st)
{
	auto order = [&](const table &t) {
		for (size_t i = 0; i < st.ro.sections.size(); ++i)
			if (table_key(st, st.ro.sections[i]) == t.key)
				return i;
		return st.ro.sections.size();
	};
	std::stable_sort(st.tables.begin(), st.tables.end(),
			 [&](const auto &a, const auto &b) { return order(*a) < order(*b); });
	bool any = st.title_done;
	for (auto &t : st.tables) {
		if (t->direct) {
			any |= !t->empty;
			continue;
		}
		if (t->empty)
			continue;
		if (any)
			st.out->buf += '\n';
		any = true;
		if (t->spill && !t->spill_failed) {
			spill(*t);
			std::rewind(t->spill);
			char chunk[SPILL_CHUNK];
			size_t n;
			while ((n = std::fread(chunk, 1, sizeof chunk, t->spill)) > 0 && !st.out->failed) {
				st.out->buf.append(chunk, n);
				out_flush(*st.out);
			}
		}
		st.out->buf += t->buf;
		out_flush(*st.out);
		t.reset();
	}
	st.tables.clear();
	st.last_table = nullptr;
}

} // namespace

renderer make_text_renderer(const render_options &ro, output &out)
{
	auto st = std::make_shared<text_state>();
	st->ro = ro;
	st->out = &out;
	// (Without the list of sections every table is written as it comes,
	// each pressure section on its own.)
	if (ro.sections.empty())
		st->ro.merge_psi = false;
	make_psi_table(*st);
	renderer r;
	r.state = st;
	text_state *s = st.get();
	r.sink.series = [s](const series_info &si) {
		decide_mode(*s);
		flush_psi_row(*s);
		std::string line =
			fmt::format("# {} ({} {} {}), {} processors, {}, times in {}", escaped(si.host),
				    escaped(si.sysname), escaped(si.release), escaped(si.machine), si.cpus,
				    date_text(*s, si.first_time), zone_text(*s, si.first_time));
		if (!si.source.empty())
			line += ", " + escaped(si.source);
		line += '\n';
		++s->series;
		s->series_line = line;
		s->series_day = day_number(*s, si.first_time);
		if (!s->title_done || s->streaming) {
			s->out->buf += line;
			s->title_done = true;
		} else {
			for (auto &t : s->tables) {
				buffer_of(*s, *t) += line;
				line_done(*s, *t);
			}
		}
		for (auto &t : s->tables) {
			t->shown_day = s->series_day;
			t->header_of = nullptr;
		}
		s->when.clear();
	};
	if (!ro.summary) {
		r.sink.row = [s](const interval_row &row) {
			decide_mode(*s);
			if (s->ro.merge_psi && is_psi(row.section->activity_id)) {
				if (s->psi_row.pending && s->psi_row.end != row.end)
					flush_psi_row(*s);
				s->psi_row.pending = true;
				s->psi_row.end = row.end;
				merge_into(*s, *row.section, row.values, s->psi_row.v);
				return;
			}
			interval_line(*s, *row.section, row.item, row.end, row.values, row.offline);
		};
		r.sink.interval_done = [s](int64_t) {
			flush_psi_row(*s);
			out_interval_done(*s->out);
		};
		r.sink.restart = [s](int64_t time, const std::string &) {
			decide_mode(*s);
			flush_psi_row(*s);
			if (s->streaming)
				table_for(*s, 0);
			for (auto &t : s->tables) {
				if (t->empty && !t->direct)
					continue;
				day_line(*s, *t, time);
				buffer_of(*s, *t) += fmt::format("{:<8}  restart\n", clock_text(*s, time));
				t->header_of = nullptr;
				line_done(*s, *t);
			}
			s->when.clear();
			out_interval_done(*s->out);
		};
	}
	r.sink.average = [s](const average_row &row) {
		decide_mode(*s);
		flush_psi_row(*s);
		if (s->ro.merge_psi && is_psi(row.section->activity_id)) {
			merged_line &m = s->psi_avg;
			if (!m.pending)
				m.start = row.start;
			m.pending = true;
			merge_into(*s, *row.section, row.values, m.v);
			merge_into(*s, *row.section, row.min, m.lo);
			merge_into(*s, *row.section, row.max, m.hi);
			merge_into(*s, *row.section, row.min_at, m.lo_at);
			merge_into(*s, *row.section, row.max_at, m.hi_at);
			return;
		}
		flush_psi_average(*s);
		average_lines(*s, *row.section, row.item, row.start, row.values, row.min, row.max, row.min_at,
			      row.max_at, row.offline);
	};
	r.sink.hidden = [s](const section_info &sec, int64_t end, size_t n) {
		decide_mode(*s);
		if (s->ro.merge_psi && is_psi(sec.activity_id))
			return;
		table &t = table_for(*s, table_key(*s, sec.activity_id));
		std::string when = end ? clock_text(*s, end) : std::string("Average:");
		buffer_of(*s, t) += fmt::format("{:<{}}  ", when, MIN_TIME_WIDTH);
		buffer_of(*s, t) += fmt::format(fmt::runtime(_("{} more items, --top 0 shows all")), n);
		buffer_of(*s, t) += '\n';
		line_done(*s, t);
	};
	r.finish = [s]() {
		flush_psi_row(*s);
		flush_psi_average(*s);
		write_tables(*s);
		out_flush(*s->out);
	};
	return r;
}

} // namespace pym
