// --top, --sort and the busiest-10 rule over the rows of the model.
//
// The rows of one interval of one section arrive one after another, and
// the section, item and host they point to stay as they are until the
// interval's interval_done; their values do not (the model reuses one
// buffer), so the filter copies the values into buffers of its own,
// reused from one interval to the next.
#include "tools/pym/item_filter.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

namespace pym {

namespace {

// How a section's main value is made from its values.
struct main_rule {
	std::vector<size_t> sum; // the values added
	bool busy = false;       // 100 minus the one value in sum (idle)
};

// The main values named by section; the other sections add their rates.
struct main_def {
	const char *section;
	const char *values[2];
	bool busy;
};
constexpr main_def main_defs[] = {
	{"cpu", {"idle", nullptr}, true},
	{"disk", {"util_pct", nullptr}, false},
	{"net_dev", {"rx_kBps", "tx_kBps"}, false},
	{"fs", {"used_pct", nullptr}, false},
	{"pwr_cpu", {"cpu_clock", nullptr}, false},
};

std::optional<size_t> value_index(const section_info &s, std::string_view name)
{
	for (size_t i = 0; i < s.values.size(); ++i)
		if (s.values[i].name == name)
			return i;
	return std::nullopt;
}

bool is_rate(const value_info &v)
{
	return v.unit.size() >= 2 && v.unit.compare(v.unit.size() - 2, 2, "/s") == 0;
}

main_rule make_main_rule(const section_info &s)
{
	main_rule r;
	for (const main_def &d : main_defs) {
		if (s.name != d.section)
			continue;
		for (const char *v : d.values)
			if (v)
				if (std::optional<size_t> i = value_index(s, v))
					r.sum.push_back(*i);
		r.busy = d.busy && r.sum.size() == 1;
		if (!r.sum.empty())
			return r;
	}
	for (size_t i = 0; i < s.values.size(); ++i)
		if (is_rate(s.values[i]))
			r.sum.push_back(i);
	if (r.sum.empty() && !s.values.empty())
		r.sum.push_back(0);
	return r;
}

std::optional<double> main_of(const main_rule &r, value_list v)
{
	std::optional<double> total;
	for (size_t i : r.sum)
		if (i < v.size() && v[i])
			total = total.value_or(0) + *v[i];
	if (r.busy && total)
		return 100 - *total;
	return total;
}

// What orders the items of a section.
struct order_rule {
	const section_info *section = nullptr;
	main_rule main;
	std::optional<size_t> sort; // --sort's column; none: the main value
};

// The aggregate line of a per-processor section: "all" (and, of the
// interrupts, their sum over all processors).
bool pinned(const item_info &item)
{
	if (item.parts.empty() || item.parts[0].name != "cpu" || item.parts[0].text != "all")
		return false;
	return item.parts.size() == 1 || (item.parts.size() == 2 && item.parts[1].text == "sum");
}

// A row held until its section's interval (or averages) is complete.
struct held {
	const item_info *item;
	const std::string *host;
	int64_t start, end;
	double seconds;
	uint32_t intervals;
	bool offline;
	bool pinned;
	std::optional<double> key;
	size_t seq; // in the order the model gave them
	size_t at;  // of its values (then its minima and maxima) in the buffer
};

// x comes before y: the larger value, a value before none, then the
// model's order.
bool before(const held &x, const held &y)
{
	if (x.key.has_value() != y.key.has_value())
		return x.key.has_value();
	if (x.key && *x.key != *y.key)
		return *x.key > *y.key;
	return x.seq < y.seq;
}

struct filter_state {
	item_choice choice;
	renderer inner;
	std::vector<order_rule> rules; // by section met
	// The group being held: rows of one section and interval end, or
	// (averages) of one section.  Of the rows that are not pinned only
	// the best `limit` are held (a heap, the worst on top), so that the
	// busiest 10 of a section of many items take the memory of 10.
	const section_info *section = nullptr;
	int64_t end = 0;
	bool averages = false;
	size_t limit = SIZE_MAX;
	size_t met = 0;    // rows met
	size_t others = 0; // rows met that are not pinned
	std::vector<held> rows;
	std::vector<size_t> heap; // indexes in rows of those not pinned
	std::vector<std::optional<double>> values;
	// Of averages: the times of the minima and maxima, at the place of
	// the minima and maxima in values (when the model gives them).
	std::vector<int64_t> times;
	bool timed = false;
	std::vector<size_t> order;
};

const order_rule &rule_of(filter_state &st, const section_info &s)
{
	for (const order_rule &r : st.rules)
		if (r.section == &s)
			return r;
	order_rule r;
	r.section = &s;
	r.main = make_main_rule(s);
	// A column named for this section comes before one for any section.
	for (int pass = 0; pass < 2 && !r.sort; ++pass)
		for (const sort_column &c : st.choice.sort) {
			bool named = std::find(c.sections.begin(), c.sections.end(), s.activity_id) !=
				     c.sections.end();
			if ((pass == 0 && !named) || (pass == 1 && !c.sections.empty()))
				continue;
			if ((r.sort = value_index(s, c.column)))
				break;
		}
	st.rules.push_back(std::move(r));
	return st.rules.back();
}

std::optional<double> key_of(const order_rule &r, value_list v)
{
	if (r.sort)
		return *r.sort < v.size() ? v[*r.sort] : std::nullopt;
	return main_of(r.main, v);
}

void flush(filter_state &st)
{
	if (!st.section)
		return;
	const section_info &s = *st.section;
	const order_rule &rule = rule_of(st, s);
	const item_choice &c = st.choice;
	size_t nv = s.values.size();
	size_t kept = st.heap.size();
	// Ordered by value, or as the model gave them.
	bool ordered = rule.sort.has_value() || (c.top && *c.top > 0) ||
		       (c.text && !c.top && st.others > DEFAULT_TEXT_ITEMS) || (st.averages && c.text);
	st.order.clear();
	for (size_t i = 0; i < st.rows.size(); ++i)
		st.order.push_back(i);
	std::sort(st.order.begin(), st.order.end(), [&](size_t a, size_t b) {
		const held &x = st.rows[a], &y = st.rows[b];
		if (x.pinned != y.pinned)
			return x.pinned;
		return ordered ? before(x, y) : x.seq < y.seq;
	});
	for (size_t i : st.order) {
		const held &h = st.rows[i];
		const std::optional<double> *v = st.values.data() + h.at;
		if (st.averages) {
			std::span<const int64_t> lo_at, hi_at;
			if (st.timed) {
				const int64_t *t = st.times.data() + h.at;
				lo_at = {t + nv, nv};
				hi_at = {t + 2 * nv, nv};
			}
			if (st.inner.sink.average)
				st.inner.sink.average({&s, h.item, h.start, h.end, h.seconds, h.intervals, h.host,
						       value_list(v, nv), value_list(v + nv, nv),
						       value_list(v + 2 * nv, nv), lo_at, hi_at, h.offline});
		} else if (st.inner.sink.row) {
			st.inner.sink.row({&s, h.item, h.start, h.end, h.seconds, h.host, value_list(v, nv),
					   h.offline});
		}
	}
	if (st.others > kept && st.inner.sink.hidden)
		st.inner.sink.hidden(s, st.averages ? 0 : st.end, st.others - kept);
	st.section = nullptr;
	st.rows.clear();
	st.heap.clear();
	st.values.clear();
	st.times.clear();
	st.others = 0;
	st.met = 0;
}

// The most rows not pinned a group holds.
size_t limit_of(const item_choice &c)
{
	if (c.top)
		return *c.top > 0 ? *c.top : SIZE_MAX;
	return c.text ? DEFAULT_TEXT_ITEMS : SIZE_MAX;
}

// Keeps a row: its values (of an average, then its minima and maxima).
void hold(filter_state &st, const section_info &s, bool averages, int64_t end, held h, value_list values,
	  value_list min = {}, value_list max = {}, std::span<const int64_t> min_at = {},
	  std::span<const int64_t> max_at = {})
{
	if (st.section != &s || st.averages != averages || st.end != end) {
		flush(st);
		st.section = &s;
		st.averages = averages;
		st.end = end;
		st.limit = limit_of(st.choice);
	}
	h.pinned = pinned(*h.item);
	h.key = key_of(rule_of(st, s), values);
	h.seq = st.met++;
	const size_t nv = s.values.size(), lists = averages ? 3 : 1;
	auto worse_on_top = [&st](size_t a, size_t b) { return before(st.rows[a], st.rows[b]); };
	size_t slot = st.rows.size();
	if (!h.pinned) {
		++st.others;
		if (st.heap.size() >= st.limit) {
			// Full: the new row takes the place of the worst, if better.
			if (!before(h, st.rows[st.heap.front()]))
				return;
			std::pop_heap(st.heap.begin(), st.heap.end(), worse_on_top);
			slot = st.heap.back();
			st.heap.pop_back();
		}
	}
	if (slot == st.rows.size()) {
		h.at = st.values.size();
		st.values.resize(st.values.size() + nv * lists);
		st.rows.push_back(h);
	} else {
		h.at = st.rows[slot].at;
		st.rows[slot] = h;
	}
	const value_list from[3] = {values, min, max};
	for (size_t k = 0; k < lists; ++k)
		for (size_t i = 0; i < nv; ++i)
			st.values[h.at + k * nv + i] = i < from[k].size() ? from[k][i] : std::nullopt;
	st.timed = averages && !min_at.empty();
	if (st.timed) {
		st.times.resize(st.values.size());
		for (size_t i = 0; i < nv; ++i) {
			st.times[h.at + nv + i] = i < min_at.size() ? min_at[i] : 0;
			st.times[h.at + 2 * nv + i] = i < max_at.size() ? max_at[i] : 0;
		}
	}
	if (!h.pinned) {
		st.heap.push_back(slot);
		std::push_heap(st.heap.begin(), st.heap.end(), worse_on_top);
	}
}

} // namespace

bool parse_sort(std::string_view text, std::vector<sort_column> &out, std::string &bad)
{
	while (true) {
		size_t comma = text.find(',');
		std::string_view piece = text.substr(0, comma);
		sort_column c;
		size_t colon = piece.find(':');
		if (colon != std::string_view::npos) {
			c.section_text = std::string(piece.substr(0, colon));
			std::string none;
			if (c.section_text.empty() || c.section_text == "all" ||
			    !resolve_sections(c.section_text, c.sections, none)) {
				bad = std::string(piece);
				return false;
			}
			piece.remove_prefix(colon + 1);
		}
		c.column = std::string(piece);
		if (c.column.empty() || c.column.find(':') != std::string::npos) {
			bad = std::string(text.substr(0, comma));
			return false;
		}
		out.push_back(std::move(c));
		if (comma == std::string_view::npos)
			return true;
		text.remove_prefix(comma + 1);
	}
}

bool check_sort(const std::vector<sort_column> &sort, const std::vector<const section_info *> &sections,
		std::string &bad)
{
	for (const sort_column &c : sort) {
		bool found = false;
		for (const section_info *s : sections) {
			bool named = c.sections.empty() || std::find(c.sections.begin(), c.sections.end(),
								     s->activity_id) != c.sections.end();
			found |= named && value_index(*s, c.column).has_value();
		}
		if (!found) {
			bad = c.section_text.empty() ? c.column : c.section_text + ":" + c.column;
			return false;
		}
	}
	return true;
}

bool choice_active(const item_choice &c)
{
	return c.text || c.top.has_value() || !c.sort.empty();
}

std::optional<double> main_value(const section_info &s, value_list values)
{
	return main_of(make_main_rule(s), values);
}

renderer filter_items(const item_choice &c, renderer inner)
{
	if (!choice_active(c))
		return inner;
	auto st = std::make_shared<filter_state>();
	st->choice = c;
	st->inner = std::move(inner);
	filter_state *s = st.get();
	const report_sink &in = s->inner.sink;
	renderer r;
	r.state = st;
	r.sink = in;
	if (in.row)
		r.sink.row = [s](const interval_row &row) {
			// One item: nothing to order, given on at once.
			if (row.section->single_item) {
				flush(*s);
				s->inner.sink.row(row);
				return;
			}
			hold(*s, *row.section, false, row.end,
			     {row.item, row.host, row.start, row.end, row.seconds, 0, row.offline, false, {}, 0, 0},
			     row.values);
		};
	r.sink.interval_done = [s](int64_t end) {
		flush(*s);
		if (s->inner.sink.interval_done)
			s->inner.sink.interval_done(end);
	};
	r.sink.restart = [s](int64_t t, const std::string &host) {
		flush(*s);
		if (s->inner.sink.restart)
			s->inner.sink.restart(t, host);
	};
	r.sink.series = [s](const series_info &si) {
		flush(*s);
		if (s->inner.sink.series)
			s->inner.sink.series(si);
	};
	if (in.average)
		r.sink.average = [s](const average_row &row) {
			hold(*s, *row.section, true, 0,
			     {row.item, row.host, row.start, row.end, row.seconds, row.intervals, row.offline,
			      false, {}, 0, 0},
			     row.values, row.min, row.max, row.min_at, row.max_at);
		};
	r.finish = [s]() {
		flush(*s);
		if (s->inner.finish)
			s->inner.finish();
	};
	return r;
}

} // namespace pym
