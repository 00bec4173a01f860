// The interval kernel and its staging (see kernel.h).
#include "tools/pym/kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "tools/common/decoder.h"

namespace pym {

namespace {

constexpr double NONE = std::numeric_limits<double>::quiet_NaN();

// Where the bytes of a row are, interval by interval: at(offset) gives
// a cursor on a field of the row, whose before() and after() are the
// field in the records that begin and end the interval, and next() steps
// to the next interval.  single: the run is one interval, known when
// compiling, so that the loops of the kernel over the run are no loops
// (a stream computes every row of every record alone).
struct slot_rows {
	static constexpr bool single = false;
	// The row in the first slot, and the size of a slot.
	const unsigned char *row0;
	size_t stride;
	struct cursor {
		const unsigned char *p;
		size_t stride;
		const unsigned char *before() const { return p; }
		const unsigned char *after() const { return p + stride; }
		void next() { p += stride; }
	};
	cursor at(uint32_t offset) const { return {row0 + offset, stride}; }
};

struct pair_rows {
	static constexpr bool single = true;
	const unsigned char *prev, *cur;
	struct cursor {
		const unsigned char *p, *c;
		const unsigned char *before() const { return p; }
		const unsigned char *after() const { return c; }
		void next() {}
	};
	cursor at(uint32_t offset) const { return {prev + offset, cur + offset}; }
};

// The deltas of a counter of fixed width at offset over the run, and
// whether each is one.
template <counter_width W, class Rows>
void deltas_of(const Rows &rows, uint32_t offset, uint32_t n, double *delta, uint8_t *in)
{
	auto c = rows.at(offset);
	for (uint32_t b = 0; b < n; ++b, c.next())
		in[b] = fixed_delta(W, c.before(), c.after(), delta[b]);
}

template <class Rows>
void deltas_of(counter_width w, const Rows &rows, uint32_t offset, uint32_t n, double *delta, uint8_t *in)
{
	switch (w) {
	case counter_width::u64:
		return deltas_of<counter_width::u64>(rows, offset, n, delta, in);
	case counter_width::slot:
		return deltas_of<counter_width::slot>(rows, offset, n, delta, in);
	case counter_width::u32:
		return deltas_of<counter_width::u32>(rows, offset, n, delta, in);
	}
}

void begin_interval(accumulator &a, int64_t start, int64_t end, double seconds)
{
	if (a.intervals == 0)
		a.start = start;
	a.end = end;
	a.seconds += seconds;
	++a.intervals;
}

// The kernel.  Every cell of the accumulator has one writer, which takes
// the intervals in their order.
// (Inlined in its two callers, which are its two instances: a stream
// calls it for every row of every record.)
template <class Rows>
[[gnu::always_inline]] inline void row_over(const section_plan &rt, kernel_scratch &k,
					    const interval_run &run, const Rows &rows, accumulator &a,
					    double *val, uint8_t *offline, bool want_rows)
{
	const uint32_t n = Rows::single ? 1 : run.n;
	const size_t F = k.fields, nv = rt.values.size();
	double *d = k.d.data(), *g = k.g.data();
	uint8_t *ok = k.ok.data();
	double *acc = a.v.data();
	int64_t *when = a.when.data();
	const int64_t *end = run.end;
	double dl[BATCH];
	uint8_t il[BATCH];

	double seconds_before = a.seconds;
	for (uint32_t b = 0; b < n; ++b)
		begin_interval(a, run.start[b], run.end[b], run.seconds[b]);

	// (One interval: the same arithmetic as the loops below, without
	// their locals.  A counter's seconds: its own sum plus the interval's,
	// which is the item's sum too when it had a delta in every interval.)
	const double seconds0 = run.seconds[0], inverse0 = run.inverse[0];
	const int64_t end0 = end[0];
	const bool exact = run.exact;
	auto rate0 = [&](bool in, double delta) {
		return exact ? rate_of<true>(in, delta, seconds0, inverse0)
			     : rate_of(in, delta, seconds0, inverse0);
	};
	// The rates of one counter.
	for (const fast_rate &fr : rt.fast) {
		if constexpr (Rows::single) {
			auto c = rows.at(fr.offset);
			double delta;
			bool in = fixed_delta(fr.width, c.before(), c.after(), delta);
			if (fr.keep_inputs) {
				ok[fr.field] = in;
				d[fr.field] = delta;
			}
			double v = rate0(in, delta);
			if (want_rows)
				val[fr.value] = v;
			double *q = acc + fr.at;
			q[0] += in ? seconds0 : 0.0;
			q[1] += in ? delta : 0.0;
			add_to_stats(q + 2, when + 2 * fr.value, false, v, end0);
			continue;
		}
		deltas_of(fr.width, rows, fr.offset, n, dl, il);
		if (fr.keep_inputs)
			for (uint32_t b = 0; b < n; ++b) {
				ok[b * F + fr.field] = il[b];
				d[b * F + fr.field] = dl[b];
			}
		double *q = acc + fr.at;
		int64_t *w = when + 2 * fr.value;
		double q1 = q[1];
		double stats[2] = {q[2], q[3]};
		int64_t at[2] = {w[0], w[1]};
		double *out = val + fr.value;
		uint8_t all_in = 1;
		auto over = [&](auto exact) {
			for (uint32_t b = 0; b < n; ++b) {
				double v = rate_of<decltype(exact)::value>(il[b], dl[b], run.seconds[b],
									   run.inverse[b]);
				if (want_rows)
					out[b * nv] = v;
				q1 += il[b] ? dl[b] : 0.0;
				add_to_stats(stats, at, false, v, end[b]);
				all_in &= il[b];
			}
		};
		if (run.exact)
			over(std::true_type{});
		else
			over(std::false_type{});
		// The seconds of a counter that had a delta in every interval
		// so far are the item's, added in the same order.
		if (all_in && q[0] == seconds_before) {
			q[0] = a.seconds;
		} else {
			double q0 = q[0];
			for (uint32_t b = 0; b < n; ++b)
				q0 += il[b] ? run.seconds[b] : 0.0;
			q[0] = q0;
		}
		q[1] = q1;
		q[2] = stats[0];
		q[3] = stats[1];
		w[0] = at[0];
		w[1] = at[1];
	}
	// The other counters.
	for (const field_at &c : rt.c_fixed) {
		if constexpr (Rows::single) {
			auto at = rows.at(c.offset);
			double delta;
			bool in = fixed_delta(c.width, at.before(), at.after(), delta);
			ok[c.field] = in;
			d[c.field] = delta;
			if (c.at != NO_GROUP) {
				double *q = acc + c.at;
				q[0] += in ? seconds0 : 0.0;
				q[1] += in ? delta : 0.0;
			}
			continue;
		}
		deltas_of(c.width, rows, c.offset, n, dl, il);
		for (uint32_t b = 0; b < n; ++b) {
			ok[b * F + c.field] = il[b];
			d[b * F + c.field] = dl[b];
		}
		if (c.at == NO_GROUP)
			continue;
		double *q = acc + c.at;
		double q0 = q[0], q1 = q[1];
		for (uint32_t b = 0; b < n; ++b) {
			q0 += il[b] ? run.seconds[b] : 0.0;
			q1 += il[b] ? dl[b] : 0.0;
		}
		q[0] = q0;
		q[1] = q1;
	}
	for (uint16_t f : rt.c_other) {
		const field_desc &fd = *rt.fields[f];
		auto c = rows.at(fd.offset);
		for (uint32_t b = 0; b < n; ++b, c.next())
			ok[b * F + f] = counter_delta(fd, c.before(), c.after(), d[b * F + f]);
	}
	// The gauges, at the end of each interval.
	for (const field_at &k : rt.g_fixed) {
		double *out = g + k.field;
		auto c = rows.at(k.offset);
		if (k.width == counter_width::u64)
			for (uint32_t b = 0; b < n; ++b, c.next())
				out[b * F] = static_cast<double>(load_as<uint64_t>(c.after()));
		else
			for (uint32_t b = 0; b < n; ++b, c.next())
				out[b * F] = static_cast<double>(load_as<uint32_t>(c.after()));
		acc[k.at] = out[(n - 1) * F];
	}
	for (uint16_t f : rt.g_other) {
		const field_desc &fd = *rt.fields[f];
		auto c = rows.at(0);
		for (uint32_t b = 0; b < n; ++b, c.next())
			g[b * F + f] = field_f64(fd, c.after());
	}
	// Offline items (a section with them has no rates of one counter).
	std::fill(offline, offline + n, 0);
	if (rt.offline_group >= 0) {
		auto og = static_cast<size_t>(rt.offline_group);
		const uint16_t *gf = rt.group_fields.data() + rt.group_begin[og];
		uint32_t count = rt.group_count[og];
		for (uint32_t b = 0; b < n; ++b) {
			double sum = 0;
			bool all = true;
			for (uint32_t i = 0; i < count; ++i) {
				all &= ok[b * F + gf[i]] != 0;
				sum += d[b * F + gf[i]];
			}
			offline[b] = all && sum == 0;
		}
	}
	// Without offline items, nothing changes a value after it is made,
	// and its figures are added as it is.
	const bool at_once = rt.offline_group < 0;
	auto run_of = [&](uint16_t value) {
		formula_batch x{};
		x.d = d;
		x.g = g;
		x.ok = ok;
		x.stride = F;
		x.seconds = run.seconds;
		x.inverse = run.inverse;
		x.end = end;
		x.n = n;
		x.out = val + value;
		x.out_stride = nv;
		x.stats = at_once ? acc + rt.stats_at[value] : nullptr;
		x.when = at_once ? when + 2 * value : nullptr;
		x.mean = rt.values[value].how == combine::mean;
		return x;
	};
	// The values that are one field, then the formulas.
	for (const simple_value &sv : rt.simple) {
		if constexpr (Rows::single) {
			double v;
			switch (sv.kind) {
			case simple_kind::rate:
				v = rate0(ok[sv.field] != 0, d[sv.field]);
				break;
			case simple_kind::plain_gauge:
				v = g[sv.field];
				break;
			case simple_kind::checked_gauge:
			default:
				v = clean_value(g[sv.field], sv.signed_ok);
				break;
			}
			val[sv.value] = v;
			if (at_once)
				add_to_stats(acc + rt.stats_at[sv.value], when + 2 * sv.value, sv.mean, v,
					     end0);
			continue;
		}
		const double *dv = d + sv.field, *gv = g + sv.field;
		const uint8_t *okv = ok + sv.field;
		formula_batch x = run_of(sv.value);
		switch (sv.kind) {
		case simple_kind::rate:
			each_interval(x, [&](uint32_t b) {
				return rate_of(okv[b * F] != 0, dv[b * F], run.seconds[b], run.inverse[b]);
			});
			break;
		case simple_kind::plain_gauge:
			each_interval(x, [&](uint32_t b) { return gv[b * F]; });
			break;
		case simple_kind::checked_gauge:
			each_interval(x, [&](uint32_t b) { return clean_value(gv[b * F], sv.signed_ok); });
			break;
		}
	}
	// (The inputs of one formula of a single interval, kept for the next
	// when it reads the same.)
	double din[MAX_VALUE_INPUTS], gin[MAX_GAUGE_INPUTS];
	bool in = true;
	for (const formula_plan &v : rt.formulas) {
		if constexpr (Rows::single) {
			double x;
			if (v.field == one_field::rate) {
				x = rate0(ok[v.d[0]] != 0, d[v.d[0]] / v.divisor);
			} else if (v.field == one_field::gauge) {
				x = clean_value(g[v.g[0]] / v.divisor, v.signed_ok);
			} else {
				if (!v.same_inputs) {
					in = true;
					for (uint32_t i = 0; i < v.deltas; ++i) {
						in &= ok[v.d[i]] != 0;
						din[i] = d[v.d[i]];
					}
					for (uint32_t i = 0; i < v.gauges; ++i)
						gin[i] = g[v.g[i]];
				}
				x = in ? clean_value(v.one(din, gin, seconds0), v.signed_ok) : NONE;
			}
			val[v.value] = x;
			if (at_once)
				add_to_stats(acc + rt.stats_at[v.value], when + 2 * v.value, v.mean, x, end0);
			continue;
		}
		formula_batch x = run_of(v.value);
		x.deltas = v.d;
		x.gauges = v.g;
		x.nd = v.deltas;
		x.ng = v.gauges;
		x.signed_ok = v.signed_ok;
		v.over(x);
	}
	if (!at_once)
		for (uint32_t b = 0; b < n; ++b)
			if (offline[b])
				std::fill(val + b * nv, val + (b + 1) * nv, NONE);

	// The sums of the other groups.
	for (const single_group &sg : rt.single_groups) {
		double *q = acc + sg.at;
		double q0 = q[0], q1 = q[1];
		for (uint32_t b = 0; b < n; ++b) {
			bool in = ok[b * F + sg.field] != 0;
			q0 += in ? run.seconds[b] : 0.0;
			q1 += in ? d[b * F + sg.field] : 0.0;
		}
		q[0] = q0;
		q[1] = q1;
	}
	for (uint32_t gi : rt.multi_groups) {
		const uint16_t *gf = rt.group_fields.data() + rt.group_begin[gi];
		uint32_t count = rt.group_count[gi];
		double *q = acc + rt.group_at[gi];
		for (uint32_t b = 0; b < n; ++b) {
			bool in = true;
			for (uint32_t i = 0; i < count; ++i)
				in &= ok[b * F + gf[i]] != 0;
			if (!in)
				continue;
			q[0] += run.seconds[b];
			for (uint32_t i = 0; i < count; ++i)
				q[1 + i] += d[b * F + gf[i]];
		}
	}
	// The figures of the values not added as they were made.
	for (const other_stat &o : rt.other_stats) {
		double *q = acc + o.at;
		int64_t *w = when + 2 * o.value;
		double r[4] = {q[0], q[1], o.mean ? q[2] : 0, o.mean ? q[3] : 0};
		int64_t at[2] = {w[0], w[1]};
		for (uint32_t b = 0; b < n; ++b)
			add_to_stats(r, at, o.mean, val[b * nv + o.value], end[b]);
		q[0] = r[0];
		q[1] = r[1];
		if (o.mean) {
			q[2] = r[2];
			q[3] = r[3];
		}
		w[0] = at[0];
		w[1] = at[1];
	}
	for (uint16_t f : rt.g_other)
		acc[rt.gauge_at[f]] = g[(n - 1) * F + f];
}

} // namespace

void interval_run::add(int64_t from, int64_t to, const span_time &span)
{
	start[n] = from;
	end[n] = to;
	seconds[n] = span.seconds;
	inverse[n] = span.exact ? span.inverse : 0;
	exact = (n == 0 || exact) && span.exact;
	++n;
}

void kernel_scratch::size_for(size_t max_fields, size_t max_values)
{
	fields = max_fields;
	values = max_values;
	d.assign(BATCH * fields, 0.0);
	g.assign(BATCH * fields, 0.0);
	ok.assign(BATCH * fields, 0);
	val.assign(values, 0.0);
	offline.assign(1, 0);
}

void kernel_slots(const section_plan &rt, kernel_scratch &k, const interval_run &run,
		  const unsigned char *row0, size_t stride, accumulator &a, double *val, uint8_t *offline,
		  bool rows)
{
	row_over(rt, k, run, slot_rows{row0, stride}, a, val, offline, rows);
}

void kernel_pair(const section_plan &rt, kernel_scratch &k, const interval_run &run,
		 const unsigned char *prev, const unsigned char *cur, accumulator &a, double *val,
		 uint8_t *offline, bool rows)
{
	row_over(rt, k, run, pair_rows{prev, cur}, a, val, offline, rows);
}

void reset_accumulator(const section_plan &rt, accumulator &a)
{
	a.v.assign(rt.acc_size, 0.0);
	a.when.assign(2 * rt.values.size(), 0);
	for (uint32_t at : rt.stats_at) {
		a.v[at] = std::numeric_limits<double>::infinity();
		a.v[at + 1] = -std::numeric_limits<double>::infinity();
	}
	a.start = a.end = 0;
	a.seconds = 0;
	a.intervals = 0;
}

void evaluate(const section_plan &rt, const accumulator &a, figures &out)
{
	double din[MAX_VALUE_INPUTS], gin[MAX_GAUGE_INPUTS];
	bool offline = false;
	if (rt.offline_group >= 0) {
		auto og = static_cast<size_t>(rt.offline_group);
		const double *p = a.v.data() + rt.group_at[og];
		double sum = 0;
		for (size_t k = 0; k < rt.group_count[og]; ++k)
			sum += p[1 + k];
		offline = p[0] > 0 && sum == 0;
	}
	out.offline = offline;
	for (size_t vi = 0; vi < rt.values.size(); ++vi) {
		const value_plan &v = rt.values[vi];
		const double *q = a.v.data() + rt.stats_at[vi]; // min, max(, sum, count)
		bool ranged = q[0] <= q[1];
		out.min[vi] = ranged ? std::optional<double>(q[0]) : std::nullopt;
		out.max[vi] = ranged ? std::optional<double>(q[1]) : std::nullopt;
		out.min_at[vi] = ranged ? a.when[2 * vi] : 0;
		out.max_at[vi] = ranged ? a.when[2 * vi + 1] : 0;
		out.values[vi].reset();
		if (offline)
			continue;
		double x = NONE;
		if (v.how == combine::mean) {
			if (q[3] > 0)
				x = clean_value(q[2] / q[3], v.signed_ok);
		} else {
			auto gi = static_cast<size_t>(v.group);
			const double *p = a.v.data() + rt.group_at[gi];
			const uint16_t *gf = rt.group_fields.data() + rt.group_begin[gi];
			uint32_t n = rt.group_count[gi];
			if (p[0] > 0) {
				for (size_t k = 0; k < v.d.size(); ++k) {
					uint32_t pos = 0;
					while (pos < n && gf[pos] != v.d[k])
						++pos;
					din[k] = p[1 + pos];
				}
				for (size_t k = 0; k < v.g.size(); ++k)
					gin[k] = a.v[rt.gauge_at[v.g[k]]];
				x = clean_value(v.eval(din, gin, p[0]), v.signed_ok);
			}
		}
		if (!std::isnan(x))
			out.values[vi] = x;
	}
}

// ---------------------------------------------------------------------
// Staging.

const unsigned char *batch_slot(const section_state &s, uint32_t k)
{
	return s.prev.data() + static_cast<size_t>(k) * s.prev_rows * s.item_size;
}

namespace {

// The bytes that name the rows of a record of `rows` rows, merged where
// they touch.
void build_key_ranges(section_state &s, uint32_t rows)
{
	s.key_ranges.clear();
	s.key_rows = rows;
	s.key_items2 = s.items2;
	uint32_t named = s.rt.keys_in_first_item ? std::min(rows, s.items2) : rows;
	for (uint32_t r = 0; r < named; ++r) {
		auto base = static_cast<uint32_t>(r * s.item_size);
		for (const field_desc *f : s.rt.keys) {
			uint32_t at = base + f->offset;
			if (!s.key_ranges.empty() &&
			    s.key_ranges.back().first + s.key_ranges.back().second == at)
				s.key_ranges.back().second += f->width;
			else
				s.key_ranges.push_back({at, f->width});
		}
	}
}

} // namespace

bool steady(section_state &s, const activity_view &av)
{
	uint32_t rows = av.items * s.items2;
	if (!s.have_prev || !s.prev_items_known || rows != s.prev_rows)
		return false;
	if (s.key_rows != rows || s.key_items2 != s.items2)
		build_key_ranges(s, rows);
	const unsigned char *prev = batch_slot(s, 0); // (every slot holds the same keys)
	for (const auto &[at, width] : s.key_ranges)
		if (std::memcmp(prev + at, av.data + at, width) != 0)
			return false;
	return true;
}

bool batch_fits(const section_state &s)
{
	const size_t per_row = (BATCH + 1) * static_cast<size_t>(s.item_size) +
			       BATCH * (1 + s.rt.values.size() * sizeof(double));
	return static_cast<size_t>(s.prev_rows) * per_row <= BATCH_BYTES;
}

void stage_in_batch(section_state &s, const activity_view &av, uint32_t k)
{
	size_t bytes = static_cast<size_t>(s.prev_rows) * s.item_size;
	if (s.prev.size() < (BATCH + 1) * bytes)
		s.prev.resize((BATCH + 1) * bytes);
	if (bytes)
		std::memcpy(s.prev.data() + (k + 1) * bytes, av.data, bytes);
	size_t cells = static_cast<size_t>(s.prev_rows) * BATCH;
	if (s.batch_offline.size() < cells) {
		s.batch_offline.resize(cells);
		s.batch_val.resize(cells * s.rt.values.size());
	}
}

} // namespace pym
