// The definitions of the reported values, one table row per section.
//
// A section is one activity.  Its values are either derived from the field
// roles of the activity's record layout (a counter gives its rate per
// second, a gauge its value at the end of the interval, key fields name the
// item), or given here as formulas over the deltas of named counters and
// the end values of named gauges.  Everything the reporter prints comes
// from these rows; nothing is re-derived by a renderer.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "base/description.h"
#include "tools/pym/model.h"

namespace pym {

// d: the deltas of the value's counters (summed over the intervals for an
// average), g: the end values of its gauges, s: the seconds.  NaN or an
// infinity means "no value"; so does a negative result, unless the value
// is signed by nature.
using eval_fn = double (*)(const double *d, const double *g, double s);

inline constexpr int MAX_VALUE_INPUTS = 10;
inline constexpr int MAX_GAUGE_INPUTS = 8;

// A value as reported: no value (NaN) for one that is not finite, or
// negative where values cannot be; never -0.
inline double clean_value(double x, bool signed_ok)
{
	if (!std::isfinite(x) || (x < 0 && !signed_ok))
		return std::numeric_limits<double>::quiet_NaN();
	return x == 0 ? 0.0 : x;
}

// The rate rule: a delta per second; no value without a delta (in) or
// without seconds.  inverse is 1 / seconds where that is exact (a power
// of two, such as 1 s), else 0: multiplying by it is then dividing, to the
// bit.  (A delta is >= 0 and finite, so a rate is never negative, NaN or
// -0.)  EXACT: every interval of the run is known to have seconds and an
// exact inverse.
template <bool EXACT = false>
inline double rate_of(bool in, double delta, double seconds, double inverse)
{
	if (EXACT)
		return in ? delta * inverse : std::numeric_limits<double>::quiet_NaN();
	if (!in || !(seconds > 0))
		return std::numeric_limits<double>::quiet_NaN();
	return inverse > 0 ? delta * inverse : delta / seconds;
}

// One formula over the n intervals of a run: interval b's deltas are at
// d + b * stride (whether each has one at ok + b * stride), its end values
// of gauges at g + b * stride, its seconds at seconds[b] (and their
// inverse at inverse[b], where it is exact), its end time stamp at
// end[b]; the formula's inputs are the fields deltas[0, nd) and
// gauges[0, ng).  Its value, as clean_value makes it (no value when one
// of its deltas has none), goes to out[b * out_stride].
struct formula_batch {
	const double *d, *g;
	const uint8_t *ok;
	size_t stride;
	const double *seconds;
	const double *inverse; // 1 / seconds where that is exact (a power of two), else 0
	const int64_t *end;
	uint32_t n;
	const uint16_t *deltas, *gauges;
	uint32_t nd, ng;
	bool signed_ok;
	double *out;
	size_t out_stride;
	// Where the value's minimum and maximum are (and, for a mean, the sum
	// and the count of its values after them), and the end time stamps
	// of the intervals of the two, to add each value to as it is made;
	// nullptr: the caller adds them.
	double *stats;
	int64_t *when;
	bool mean;
};
using batch_fn = void (*)(const formula_batch &);

// What a formula is when it is one field's value divided by a constant:
// the rate of its one counter, or the end value of its one gauge.
enum class one_field : uint8_t { none, rate, gauge };

// A formula of the table: of one interval (or of an average's sums), and
// the same over the intervals of a run with its body inlined in the loop;
// and, where it is one field's value, which and its divisor.
struct formula {
	eval_fn one;
	batch_fn over;
	one_field field = one_field::none;
	double divisor = 1;
};

// Adds v (NaN: no value), the value of an interval that ended at end, to
// a value's minimum, maximum and, for a mean, its sum and count (q: those
// four; w: the end time stamps of the minimum and the maximum, the first
// interval that had them).  No value compares false and adds +0 (which
// leaves a sum as it is: sums are never -0) and 0.
inline void add_to_stats(double *q, int64_t *w, bool mean, double v, int64_t end)
{
	// (Branches: after the first intervals a new extreme is rare.)
	if (v < q[0]) {
		q[0] = v;
		w[0] = end;
	}
	if (v > q[1]) {
		q[1] = v;
		w[1] = end;
	}
	if (mean) {
		bool has = v == v;
		q[2] += has ? v : 0.0;
		q[3] += has ? 1.0 : 0.0;
	}
}

// Runs put(b) for every interval of the run, which gives the value of
// interval b; stores it and adds it to the value's figures when the run
// asks for that.
template <class Put>
inline void each_interval(const formula_batch &x, Put put)
{
	if (!x.stats) {
		for (uint32_t b = 0; b < x.n; ++b)
			x.out[b * x.out_stride] = put(b);
		return;
	}
	double q[4] = {x.stats[0], x.stats[1], x.mean ? x.stats[2] : 0, x.mean ? x.stats[3] : 0};
	int64_t w[2] = {x.when[0], x.when[1]};
	for (uint32_t b = 0; b < x.n; ++b) {
		double v = put(b);
		x.out[b * x.out_stride] = v;
		add_to_stats(q, w, x.mean, v, x.end[b]);
	}
	for (int k = 0; k < (x.mean ? 4 : 2); ++k)
		x.stats[k] = q[k];
	x.when[0] = w[0];
	x.when[1] = w[1];
}

// F over a run: its inputs gathered for each interval.
template <eval_fn F>
void over_intervals(const formula_batch &x)
{
	double din[MAX_VALUE_INPUTS] = {}, gin[MAX_GAUGE_INPUTS] = {};
	each_interval(x, [&](uint32_t b) {
		const double *d = x.d + b * x.stride, *g = x.g + b * x.stride;
		const uint8_t *ok = x.ok + b * x.stride;
		bool in = true;
		for (uint32_t k = 0; k < x.nd; ++k) {
			in &= ok[x.deltas[k]] != 0;
			din[k] = d[x.deltas[k]];
		}
		for (uint32_t k = 0; k < x.ng; ++k)
			gin[k] = g[x.gauges[k]];
		double v = F(din, gin, x.seconds[b]);
		return in ? clean_value(v, x.signed_ok) : std::numeric_limits<double>::quiet_NaN();
	});
}

// d[0] / DIVISOR / s over a run, by the rate rule.
template <int DIVISOR>
void rate_over_intervals(const formula_batch &x)
{
	uint16_t f = x.deltas[0];
	each_interval(x, [&](uint32_t b) {
		double v = x.d[b * x.stride + f];
		if (DIVISOR != 1)
			v /= DIVISOR;
		return rate_of(x.ok[b * x.stride + f] != 0, v, x.seconds[b], x.inverse[b]);
	});
}

// g[0] / DIVISOR (g[0] for 1) over a run.
template <int DIVISOR>
void gauge_over_intervals(const formula_batch &x)
{
	uint16_t f = x.gauges[0];
	each_interval(x, [&](uint32_t b) {
		double v = x.g[b * x.stride + f];
		if (DIVISOR != 1)
			v /= DIVISOR;
		return clean_value(v, x.signed_ok);
	});
}

// The formula F, with its loop over a run (over_intervals<F> unless a
// tighter one is given).
template <eval_fn F, batch_fn OVER = over_intervals<F>>
constexpr formula formula_of()
{
	return {F, OVER};
}

// F, which is d[0] / DIVISOR / s: the rate of its one counter, divided.
template <eval_fn F, int DIVISOR>
constexpr formula rate_formula()
{
	return {F, rate_over_intervals<DIVISOR>, one_field::rate, DIVISOR};
}

// F, which is g[0] / DIVISOR (g[0] for 1): its one gauge, divided.
template <eval_fn F, int DIVISOR>
constexpr formula gauge_formula()
{
	return {F, gauge_over_intervals<DIVISOR>, one_field::gauge, DIVISOR};
}

struct value_def {
	const char *name;
	std::array<const char *, MAX_VALUE_INPUTS> deltas; // counters, nullptr after the last
	std::array<const char *, 5> gauges;                // gauges, nullptr after the last
	formula eval;
	combine how;
	// The unit of the value as reported ("%", "kB/s", "/s", "ms", "kB";
	// "" for a plain count or ratio).
	const char *unit = "";
};

struct section_def {
	uint32_t id = 0;
	// Values derived from the layout (every counter and gauge), shown
	// before the values listed below.
	bool layout_values = true;
	std::span<const value_def> values = {};
	// Whether items are processors (item 0 "all", item n processor n - 1)
	// and sub-items are named by those of item 0 is the description's
	// item naming.
	// Item 0 ("all") holds what was recorded for all processors; false
	// where the collector leaves it empty: it is not reported.
	bool all_recorded = true;
	// The fields that name an item and their names in the item; nullptr
	// entries: the layout's key fields under their own names.
	std::array<const char *, 2> key_fields = {};
	std::array<const char *, 2> key_names = {};
	// The item names a disk: "device" from the disk namer, then the keys.
	bool disk_device = false;
	// When the summed deltas of these counters are 0 the item is offline
	// (a processor that was not running).
	std::array<const char *, 8> offline_when_zero = {};
};

// Whether every name a row gives is a field of its activity's layout:
// formula inputs and offline counters name numeric fields, key fields any
// field; and every row's activity is among acts.  sections.cpp proves its
// table with it when compiling, so that a misspelled name does not
// compile.
consteval bool is_numeric_field(const record_layout &l, std::string_view name)
{
	for (const field_desc &f : l.fields)
		if (name == f.name)
			return f.kind != field_kind::text && f.kind != field_kind::pad;
	return false;
}

consteval bool is_field(const record_layout &l, std::string_view name)
{
	for (const field_desc &f : l.fields)
		if (name == f.name)
			return true;
	return false;
}

template <size_t N>
consteval bool numeric_fields(const record_layout &l, const std::array<const char *, N> &names)
{
	for (const char *n : names)
		if (n && !is_numeric_field(l, n))
			return false;
	return true;
}

consteval bool names_are_fields(std::span<const section_def> defs, std::span<const activity_description> acts)
{
	for (const section_def &d : defs) {
		// (Found by a flag: a sanitized build cannot compare the address
		// of a layout with null when compiling.)
		const record_layout *l = nullptr;
		bool found = false;
		for (const activity_description &a : acts) {
			if (a.id == d.id) {
				l = a.layout;
				found = true;
			}
		}
		if (!found || !numeric_fields(*l, d.offline_when_zero))
			return false;
		for (const char *n : d.key_fields)
			if (n && !is_field(*l, n))
				return false;
		for (const value_def &v : d.values)
			if (!numeric_fields(*l, v.deltas) || !numeric_fields(*l, v.gauges))
				return false;
	}
	return true;
}

// The unit a reader shows for a value derived from field f: the stored
// unit in its reported form, per second for a counter's rate.
std::string reported_unit(const field_desc &f);

// The bytes in one of a reported unit that is a size or a size per second
// ("kB", "B", "kB/s", "B/s"): 1024 or 1; 0 for any other unit.
double bytes_of_unit(std::string_view unit);

// The binary multiples sizes are shown in, by the power of 1024.
inline constexpr std::array<const char *, 7> BINARY_PREFIXES = {"B",   "KiB", "MiB", "GiB",
								"TiB", "PiB", "EiB"};

// A count of bytes in the largest binary multiple it reaches, of at most
// `most` (an index of BINARY_PREFIXES): the count in that multiple, its
// sign kept, and the multiple's index.
struct binary_size {
	double value;
	size_t prefix;
};
binary_size in_binary_multiple(double bytes, size_t most = BINARY_PREFIXES.size() - 1);

// The row of an activity id; nullptr when the table has none.
const section_def *find_section_def(uint32_t id);

} // namespace pym
