// The interval engine: deltas of matched items, the values of the section
// table, and the accumulators of averages and buckets.
//
// The steady state of a long file makes no allocation and no hashing: the
// previous record of each section is kept in a buffer of its own, its rows
// know the item (the accumulator) they belong to, and a row whose key bytes
// equal those of the row at the same position in the previous record is
// the same item.  Only when items appear, vanish or move is the key of a
// row built as text and looked up.
//
// A file read from its start is steady for long stretches: every section
// keeps its rows and their keys from record to record.  Such records are
// gathered, up to BATCH of them, and their intervals computed section by
// section with every loop over the batch (a loop of the same length each
// time, instead of a dozen short loops of changing lengths per section and
// record, whose ends the processor cannot foresee); their rows are then
// given in the order the record by record path gives them.  Each sum,
// minimum and maximum still takes its intervals in their order, so the
// figures are the same to the bit.
#include "tools/pym/model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/bytes.h"
#include "registry/activity.h"
#include "tools/common/decoder.h"
#include "tools/pym/sections.h"

namespace pym {

namespace {

constexpr double TWO_32 = 4294967296.0;

bool is_numeric(field_kind k)
{
	return k != field_kind::text && k != field_kind::pad;
}

// How the delta of a counter of fixed width is taken (see counter_delta).
enum class counter_width : uint8_t {
	u64,  // 64 bits; went down: reset
	slot, // a long slot: 64 bits, went down: reset; 4294967295 on either
	      // side may be a saturated slot of an older file
	u32,  // 4 bytes: 4294967295 on either side may be saturated; went
	      // down: wrapped once
};

// The delta of a counter of width w from the record at p to the one at c,
// and whether it has one.  delta is set either way.
inline bool fixed_delta(counter_width w, const unsigned char *p, const unsigned char *c, double &delta)
{
	if (w == counter_width::u32) {
		uint32_t a = load_as<uint32_t>(p), b = load_as<uint32_t>(c);
		delta = static_cast<double>(static_cast<uint32_t>(b - a)); // a wrap counts modulo 2^32
		return a != SATURATED_32 && b != SATURATED_32;
	}
	uint64_t a = load_as<uint64_t>(p), b = load_as<uint64_t>(c);
	delta = static_cast<double>(b - a);
	return b >= a && (w == counter_width::u64 || (a != SATURATED_32 && b != SATURATED_32));
}

// The counters read in one of the fixed loops, and their width.
constexpr bool has_counter_width(field_kind k)
{
	return k == field_kind::u64 || k == field_kind::long_slot || k == field_kind::u32;
}

constexpr counter_width counter_width_of(field_kind k)
{
	return k == field_kind::u64         ? counter_width::u64
	       : k == field_kind::long_slot ? counter_width::slot
					    : counter_width::u32;
}

// The delta of a counter between two records; false when there is none:
// a 64-bit counter (a long slot too) that went down was reset; a long slot
// or a 32-bit counter that reads 4294967295 is saturated (a 32-bit one
// that went down wrapped once).
bool counter_delta(field_kind k, const unsigned char *p1, const unsigned char *p2, double &d)
{
	switch (k) {
	case field_kind::u64: {
		uint64_t a = load_as<uint64_t>(p1), b = load_as<uint64_t>(p2);
		if (b < a)
			return false;
		d = static_cast<double>(b - a);
		return true;
	}
	case field_kind::long_slot: {
		double x;
		if (!fixed_delta(counter_width::slot, p1, p2, x))
			return false;
		d = x;
		return true;
	}
	case field_kind::i64: {
		int64_t a = load_as<int64_t>(p1), b = load_as<int64_t>(p2);
		if (b < a)
			return false;
		d = static_cast<double>(static_cast<uint64_t>(b) - static_cast<uint64_t>(a));
		return true;
	}
	case field_kind::u32:
	case field_kind::i32: {
		uint64_t a = load_as<uint32_t>(p1), b = load_as<uint32_t>(p2);
		if (a == SATURATED_32 || b == SATURATED_32)
			return false;
		d = b >= a ? static_cast<double>(b - a)
			   : static_cast<double>(b) + TWO_32 - static_cast<double>(a);
		return true;
	}
	case field_kind::u8: {
		uint8_t a = *p1, b = *p2;
		d = b >= a ? b - a : b + 256.0 - a;
		return true;
	}
	case field_kind::f64: {
		double a = load_as<double>(p1), b = load_as<double>(p2);
		d = b - a;
		return std::isfinite(d) && d >= 0;
	}
	default:
		return false;
	}
}

double rate_of_field(const double *d, const double *, double s)
{
	return d[0] / s;
}

double gauge_of_field(const double *, const double *g, double)
{
	return g[0];
}

enum class value_kind : uint8_t {
	formula,     // eval over the inputs
	field_rate,  // the delta of one counter per second
	field_gauge, // the end value of one gauge
};

struct value_rt {
	eval_fn eval;
	combine how;
	bool signed_ok;          // negative values are real (temperatures)
	std::vector<uint16_t> d; // field indexes
	std::vector<uint16_t> g;
	int group = -1; // accumulator group of the deltas
	value_kind kind = value_kind::formula;
	uint16_t f0 = 0; // the field of field_rate and field_gauge
	// A formula with the same inputs as the formula before it (the
	// processor percentages): the inputs gathered for that one serve.
	bool same_inputs = false;
};

// A formula of the interval loop, with its inputs inline (one cache line
// instead of the value's vectors).
struct formula_rt {
	eval_fn eval;
	batch_fn batch; // the same over a batch; nullptr: eval in a loop
	uint16_t value;
	uint8_t deltas, gauges;
	bool signed_ok;
	bool same_inputs; // the inputs of the formula before it
	uint16_t d[MAX_VALUE_INPUTS];
	uint16_t g[MAX_GAUGE_INPUTS];
};

// A value that is one field: its position in the values and the field.
struct field_value {
	uint16_t value, field;
};

// A value that is one field, of the loop of all such values: a counter's
// rate, a gauge that needs no check (unsigned: never negative, NaN or -0),
// or a gauge that is checked (clean).
enum class simple_kind : uint8_t { rate, plain_gauge, checked_gauge };
struct simple_value {
	uint16_t value, field;
	simple_kind kind;
	bool signed_ok;
};

// A value whose interval values are added apart from the fast rates:
// where its [min, max] are, followed by [sum, count] for a mean.
struct other_stat {
	uint32_t at;
	uint16_t value;
	bool mean;
	// A value of one field, or a formula of a batch form, in a section
	// without offline items: a batch adds its values as it makes them.
	bool batched = false;
};

// A group of one counter: its field and where its sums are.
struct single_group {
	uint16_t field;
	uint32_t at;
};

// The rate of one 64-bit or 32-bit counter that is its own group: its
// offset in the record, its field and value, and where its sums are in an
// accumulator: [seconds, delta, min, max].
// Most values are these; one loop computes and adds them.
struct fast_rate {
	uint32_t offset;
	uint16_t field, value;
	uint32_t at;
	counter_width width;
	// The delta is also an input of another value (a formula, a group of
	// several counters).
	bool keep_inputs = false;
};

// A field read in one loop whatever its width (one loop of steady length
// rather than two of changing lengths): field index, offset, 64 bits.
struct field_at {
	uint16_t field;
	counter_width width; // a gauge: u64 for 8 bytes, u32 for 4
	uint32_t offset;
	// A counter alone in a group: where its [seconds, delta] are (added in
	// the same loop); NO_GROUP otherwise.  A gauge: its last end value.
	uint32_t at;
};
constexpr uint32_t NO_GROUP = UINT32_MAX;

// The length of an interval, and its inverse when multiplying by it is
// the same as dividing (a power of two, such as 1 s).
struct span_time {
	double seconds = 0;
	double inverse = 0;
	bool exact = false;
};

// Per accumulator (doubles): first [seconds, delta, min, max] of every
// fast rate; then per other group [seconds, sums of its fields...]; per
// other value [minimum, maximum], and for a mean also [sum of the interval
// values, their count]; then per field its last end value.  The minima
// start at +infinity and the maxima at -infinity: a value has a minimum
// and a maximum when min <= max.
// What a section computes, built once.  The members an interval reads
// come first, so that they share as few cache lines as can be.
struct section_rt {
	// The rates computed and added in one loop (see fast_rate).
	std::vector<fast_rate> fast;
	// The other counters used, by width, for loops without a switch: field
	// index and offset of the 64-bit unsigned and of the 32-bit ones;
	// other kinds.
	std::vector<field_at> c_fixed;
	std::vector<uint16_t> c_other;
	// The gauges used, likewise.
	std::vector<field_at> g_fixed;
	std::vector<uint16_t> g_other;
	std::vector<uint16_t> gauges_used;
	// The other values by kind: rates of one counter, gauges that need no
	// check (unsigned: never negative, NaN or -0), the other gauges, the
	// formulas.
	std::vector<simple_value> simple;
	std::vector<formula_rt> formulas;
	// The groups of one counter and the others, and the values, that are
	// not fast rates.
	std::vector<single_group> single_groups;
	std::vector<uint32_t> multi_groups;
	std::vector<other_stat> other_stats;
	// The groups, flat: fields of group i at group_fields[group_begin[i]],
	// group_count[i] of them; its sums at group_at[i] of an accumulator.
	std::vector<uint16_t> group_fields;
	std::vector<uint32_t> group_begin, group_count;
	std::vector<uint32_t> group_at;
	int offline_group = -1;
	uint32_t last_at = 0, acc_size = 0;
	std::vector<const field_desc *> keys; // fields that name an item
	bool per_processor = false, keys_in_first_item = false, disk = false;
	bool all_recorded = true; // section_def::all_recorded
	bool has_nth = false; // nth_name is not empty
	std::vector<value_rt> values;

	section_info info;
	const activity_desc *act = nullptr;
	const section_def *def = nullptr;
	std::vector<const field_desc *> fields; // numeric fields, layout order
	std::vector<std::vector<uint16_t>> groups;
	std::vector<uint32_t> stats_at; // by value: where [min, max(, sum, count)] are
	std::vector<uint16_t> counters_used;
	std::vector<std::string> key_names;
	std::string nth_name;
};

struct accumulator {
	std::vector<double> v;
	int64_t start = 0, end = 0;
	double seconds = 0;
	uint32_t intervals = 0;
};

struct item_state {
	accumulator total, bucket;
	bool shown = true;
	item_info info;
	std::string host;
};

struct section_state {
	// What a record of it reads first.
	uint32_t activity_id = 0;
	// In the current head: its position in the activity list, -1 when absent.
	int entry = -1;
	uint32_t items2 = 1, item_size = 0;
	bool have_prev = false; // the previous record is kept
	bool prev_items_known = false;
	bool seen = false; // in some head
	bool items_capped = false;
	uint32_t prev_rows = 0;
	// Scratch of one row, shared by all sections (the model's, sized for
	// the largest): the deltas, their validity, the end values of the
	// gauges, the values of the interval (NaN for none).  One set stays
	// in the first-level cache from section to section.
	double *d = nullptr, *g = nullptr, *val = nullptr;
	uint8_t *ok = nullptr;
	std::vector<uint8_t> item_shown; // items[i].shown, kept compact for the row loop
	std::vector<item_state> items;
	// The previous record.
	std::vector<unsigned char> prev;
	std::vector<int32_t> prev_item; // item of each row
	std::vector<int32_t> cur_item;
	std::vector<int32_t> prev_row_of; // by item: its row in prev, -1
	std::vector<uint8_t> prev_matched;

	section_rt rt;
	std::unordered_map<std::string, int32_t> index;
	std::vector<std::optional<double>> out, out_min, out_max;
	std::string key;

	// The batch: prev holds the previous record in its first slot and the
	// batched records after it, slot after slot of prev_rows rows.  The
	// values of the batch by row, interval and value, and whether the row
	// was offline, by row and interval.
	std::vector<double> batch_val;
	std::vector<uint8_t> batch_offline;
	// Where the bytes that name the rows are (offset, width), for records
	// of key_rows rows of key_items2 sub-items.
	std::vector<std::pair<uint32_t, uint32_t>> key_ranges;
	uint32_t key_rows = UINT32_MAX, key_items2 = 0;
};

// Records batched at most (see the head of this file).
constexpr uint32_t BATCH = 32;
// The most bytes a section's batch holds (its records and their values):
// a section of many items (a host of 100000 interfaces) is read record by
// record instead, in the memory of one record, with the same figures.
constexpr size_t BATCH_BYTES = 8u << 20;

int field_index(const section_rt &rt, const char *name)
{
	for (size_t i = 0; i < rt.fields.size(); ++i)
		if (!std::strcmp(rt.fields[i]->name, name))
			return static_cast<int>(i);
	return -1;
}

const field_desc *layout_field(const record_layout &l, const char *name)
{
	for (const field_desc &f : l.fields)
		if (!std::strcmp(f.name, name))
			return &f;
	return nullptr;
}

int group_of(section_rt &rt, std::vector<uint16_t> fields)
{
	std::sort(fields.begin(), fields.end());
	for (size_t i = 0; i < rt.groups.size(); ++i)
		if (rt.groups[i] == fields)
			return static_cast<int>(i);
	rt.groups.push_back(std::move(fields));
	return static_cast<int>(rt.groups.size() - 1);
}

void add_value(section_rt &rt, std::string name, eval_fn eval, combine how, bool signed_ok,
	       std::vector<uint16_t> d, std::vector<uint16_t> g)
{
	value_rt v{eval, d.empty() ? combine::mean : how, signed_ok, std::move(d), std::move(g), -1};
	if (!v.d.empty())
		v.group = group_of(rt, v.d);
	if (eval == rate_of_field && v.d.size() == 1) {
		v.kind = value_kind::field_rate;
		v.f0 = v.d[0];
	} else if (eval == gauge_of_field && v.g.size() == 1) {
		v.kind = value_kind::field_gauge;
		v.f0 = v.g[0];
	}
	rt.values.push_back(std::move(v));
	rt.info.values.push_back({std::move(name), rt.values.back().how});
}

section_rt build_section(const activity_desc &act)
{
	static const section_def layout_only{};
	section_rt rt;
	rt.act = &act;
	const section_def *def = find_section_def(act.id);
	rt.def = def ? def : &layout_only;
	def = rt.def;
	rt.info.name = section_name(act.id);
	rt.info.activity_id = act.id;
	const record_layout &l = *act.layout;
	for (const field_desc &f : l.fields)
		if (is_numeric(f.kind))
			rt.fields.push_back(&f);

	if (def->layout_values) {
		for (size_t i = 0; i < rt.fields.size(); ++i) {
			const field_desc &f = *rt.fields[i];
			auto idx = static_cast<uint16_t>(i);
			if (f.role == field_role::counter)
				add_value(rt, f.name, rate_of_field, combine::sums, false, {idx}, {});
			else if (f.role == field_role::gauge)
				add_value(rt, f.name, gauge_of_field, combine::mean,
					  f.kind == field_kind::f64 || f.kind == field_kind::i64 ||
						  f.kind == field_kind::i32,
					  {}, {idx});
		}
	}
	for (const value_def &vd : def->values) {
		std::vector<uint16_t> d, g;
		for (const char *n : vd.deltas)
			if (n)
				d.push_back(static_cast<uint16_t>(field_index(rt, n)));
		for (const char *n : vd.gauges)
			if (n)
				g.push_back(static_cast<uint16_t>(field_index(rt, n)));
		add_value(rt, vd.name, vd.eval, vd.how, false, std::move(d), std::move(g));
	}
	std::vector<uint16_t> off;
	for (const char *n : def->offline_when_zero)
		if (n)
			off.push_back(static_cast<uint16_t>(field_index(rt, n)));
	if (!off.empty())
		rt.offline_group = group_of(rt, off);

	for (const auto &gr : rt.groups) {
		rt.group_begin.push_back(static_cast<uint32_t>(rt.group_fields.size()));
		rt.group_count.push_back(static_cast<uint32_t>(gr.size()));
		rt.group_fields.insert(rt.group_fields.end(), gr.begin(), gr.end());
	}
	// The fast rates: a 64-bit or 32-bit counter's rate, alone in its
	// group, in a section without offline items.
	std::vector<uint8_t> fast_group(rt.groups.size()), fast_value(rt.values.size());
	std::vector<uint8_t> fast_field(rt.fields.size());
	constexpr uint32_t NOT_YET = UINT32_MAX;
	rt.group_at.assign(rt.groups.size(), NOT_YET);
	rt.stats_at.assign(rt.values.size(), NOT_YET);
	uint32_t at = 0;
	for (size_t vi = 0; vi < rt.values.size(); ++vi) {
		const value_rt &v = rt.values[vi];
		if (v.kind != value_kind::field_rate || rt.offline_group >= 0 || v.group < 0)
			continue;
		auto gi = static_cast<size_t>(v.group);
		field_kind k = rt.fields[v.f0]->kind;
		if (fast_group[gi] || rt.group_count[gi] != 1 || !has_counter_width(k))
			continue;
		fast_group[gi] = fast_value[vi] = fast_field[v.f0] = 1;
		rt.group_at[gi] = at;
		rt.stats_at[vi] = at + 2;
		rt.fast.push_back(
			{rt.fields[v.f0]->offset, v.f0, static_cast<uint16_t>(vi), at, counter_width_of(k)});
		at += 4;
	}
	for (fast_rate &fr : rt.fast) {
		for (size_t vi = 0; vi < rt.values.size(); ++vi)
			if (!fast_value[vi] && rt.values[vi].kind == value_kind::formula &&
			    std::find(rt.values[vi].d.begin(), rt.values[vi].d.end(), fr.field) !=
				    rt.values[vi].d.end())
				fr.keep_inputs = true;
		for (const auto &gr : rt.groups)
			if (gr.size() > 1 && std::find(gr.begin(), gr.end(), fr.field) != gr.end())
				fr.keep_inputs = true;
	}
	for (size_t gi = 0; gi < rt.groups.size(); ++gi) {
		if (rt.group_at[gi] != NOT_YET)
			continue;
		rt.group_at[gi] = at;
		at += 1 + rt.group_count[gi];
	}
	for (size_t vi = 0; vi < rt.values.size(); ++vi) {
		if (rt.stats_at[vi] != NOT_YET)
			continue;
		rt.stats_at[vi] = at;
		bool mean = rt.values[vi].how == combine::mean;
		const value_rt &v = rt.values[vi];
		bool batched = rt.offline_group < 0 &&
			       (v.kind != value_kind::formula || batch_form(v.eval) != nullptr);
		rt.other_stats.push_back({at, static_cast<uint16_t>(vi), mean, batched});
		at += mean ? 4 : 2;
	}
	rt.last_at = at;
	at += static_cast<uint32_t>(rt.fields.size());
	rt.acc_size = at;

	std::vector<uint8_t> c(rt.fields.size()), g(rt.fields.size());
	for (const value_rt &v : rt.values) {
		for (uint16_t i : v.d)
			c[i] = 1;
		for (uint16_t i : v.g)
			g[i] = 1;
	}
	for (const auto &gr : rt.groups)
		for (uint16_t i : gr)
			c[i] = 1;
	for (size_t i = 0; i < rt.fields.size(); ++i) {
		if (c[i] && !fast_field[i]) {
			auto idx = static_cast<uint16_t>(i);
			rt.counters_used.push_back(idx);
			field_kind k = rt.fields[i]->kind;
			if (has_counter_width(k))
				rt.c_fixed.push_back(
					{idx, counter_width_of(k), rt.fields[i]->offset, NO_GROUP});
			else
				rt.c_other.push_back(idx);
		}
		if (g[i])
			rt.gauges_used.push_back(static_cast<uint16_t>(i));
	}

	for (uint16_t f : rt.gauges_used) {
		field_kind k = rt.fields[f]->kind;
		if (k == field_kind::u64 || k == field_kind::long_slot)
			rt.g_fixed.push_back({f, counter_width::u64, rt.fields[f]->offset, rt.last_at + f});
		else if (k == field_kind::u32)
			rt.g_fixed.push_back({f, counter_width::u32, rt.fields[f]->offset, rt.last_at + f});
		else
			rt.g_other.push_back(f);
	}
	for (size_t vi = 0; vi < rt.values.size(); ++vi) {
		value_rt &v = rt.values[vi];
		auto at = static_cast<uint16_t>(vi);
		if (fast_value[vi]) {
			continue;
		} else if (v.kind == value_kind::field_rate) {
			rt.simple.push_back({at, v.f0, simple_kind::rate, v.signed_ok});
		} else if (v.kind == value_kind::field_gauge) {
			field_kind k = rt.fields[v.f0]->kind;
			bool plain = !v.signed_ok && (k == field_kind::u64 || k == field_kind::u32 ||
						      k == field_kind::long_slot || k == field_kind::u8);
			rt.simple.push_back(
				{at, v.f0, plain ? simple_kind::plain_gauge : simple_kind::checked_gauge, v.signed_ok});
		} else {
			if (!rt.formulas.empty()) {
				const value_rt &before = rt.values[rt.formulas.back().value];
				v.same_inputs = before.d == v.d && before.g == v.g;
			}
			formula_rt f{v.eval, batch_form(v.eval), at, static_cast<uint8_t>(v.d.size()),
				     static_cast<uint8_t>(v.g.size()), v.signed_ok, v.same_inputs, {}, {}};
			std::copy(v.d.begin(), v.d.end(), f.d);
			std::copy(v.g.begin(), v.g.end(), f.g);
			rt.formulas.push_back(f);
		}
	}
	for (size_t gi = 0; gi < rt.groups.size(); ++gi) {
		if (fast_group[gi])
			continue;
		if (rt.group_count[gi] == 1) {
			uint16_t f = rt.group_fields[rt.group_begin[gi]];
			auto fixed = std::find_if(rt.c_fixed.begin(), rt.c_fixed.end(),
						  [&](const field_at &k) { return k.field == f; });
			if (fixed != rt.c_fixed.end() && fixed->at == NO_GROUP)
				fixed->at = rt.group_at[gi];
			else
				rt.single_groups.push_back({f, rt.group_at[gi]});
		}
		else
			rt.multi_groups.push_back(static_cast<uint32_t>(gi));
	}

	rt.per_processor = def->per_processor;
	rt.keys_in_first_item = def->keys_in_first_item;
	rt.disk = def->disk_device;
	rt.all_recorded = def->all_recorded;
	const char *nth = item_naming_of(act).nth_label;
	rt.nth_name = nth ? nth : "";
	rt.has_nth = !rt.nth_name.empty();
	if (def->key_fields[0]) {
		for (size_t i = 0; i < def->key_fields.size() && def->key_fields[i]; ++i) {
			rt.keys.push_back(layout_field(l, def->key_fields[i]));
			rt.key_names.push_back(def->key_names[i]);
		}
	} else {
		for (const field_desc &f : l.fields) {
			if (f.role == field_role::key && f.kind != field_kind::pad) {
				rt.keys.push_back(&f);
				rt.key_names.push_back(f.name);
			}
		}
	}
	if (rt.per_processor)
		rt.info.key_names.push_back("cpu");
	if (rt.disk)
		rt.info.key_names.push_back("device");
	for (const std::string &k : rt.key_names)
		rt.info.key_names.push_back(k);
	if (!rt.nth_name.empty())
		rt.info.key_names.push_back(rt.nth_name);
	rt.info.single_item =
		!rt.per_processor && rt.keys.empty() && !(act.options & ACT_COUNTED) && act.items2 == 1;
	if (!rt.per_processor && rt.keys.empty())
		rt.info.key_names.push_back("index");
	else if (rt.per_processor && rt.keys.empty() && act.items2 != 1)
		rt.info.key_names.push_back("sub_item");
	return rt;
}

// A key field's value as text.
std::string number_text(const field_desc &f, const unsigned char *rec)
{
	return field_is_signed(f.kind) ? std::to_string(field_i64(f, rec)) : std::to_string(field_u64(f, rec));
}

} // namespace

struct model {
	model_options opt;
	report_sink sink;
	std::vector<section_state> secs;
	// The rows' scratch that the sections share (see section_state).
	std::vector<double> scratch;
	std::vector<uint8_t> scratch_ok;
	// The sections the current head records (entry >= 0): a sample looks
	// at these only.
	std::vector<uint32_t> recorded;

	// The current series.
	bool have_head = false;
	series_info series;
	bool announced = false;
	std::string host;
	uint32_t cpu_items = 0;
	disk_namer namer;
	std::unordered_map<uint64_t, std::string> disk_cache;

	bool prev_valid = false; // a sample of this series has been seen
	uint64_t prev_uptime = 0;
	int64_t prev_time = 0;
	uint8_t prev_type = 0;
	bool restart_told = false;

	bool bucket_open = false;
	int64_t bucket_end = 0;

	// The intervals batched (see the head of this file), and the scratch
	// of a row over them: deltas, their validity and end values of
	// gauges by interval and field (batch_fields a row), the inputs of
	// formulas by interval.
	uint32_t batch_n = 0;
	int64_t batch_start[BATCH] = {}, batch_end[BATCH] = {};
	span_time batch_t[BATCH];
	double batch_seconds[BATCH] = {}, batch_inverse[BATCH] = {};
	bool batch_exact = false; // every interval of the batch has an exact inverse
	// The length of the last interval, in centiseconds and as used.
	uint64_t span_cs = 0;
	span_time span;
	size_t batch_fields = 0;
	std::vector<double> batch_d, batch_g, batch_din, batch_gin;
	std::vector<uint8_t> batch_ok;
};

void model_deleter::operator()(model *m) const
{
	delete m;
}

namespace {

bool cpu_shown(const model &m, uint32_t item)
{
	if (item == 0 || m.opt.all_cpus)
		return true;
	return std::find(m.opt.cpus.begin(), m.opt.cpus.end(), item - 1) != m.opt.cpus.end();
}

// Without a recorded "all" item the processors stand for themselves: all
// of them, or those --cpus names.
bool item_shown(const model &m, const section_rt &rt, uint32_t item)
{
	if (!rt.per_processor)
		return true;
	if (rt.all_recorded)
		return cpu_shown(m, item);
	return item != 0 && (m.opt.cpus.empty() || cpu_shown(m, item));
}

std::string disk_name(model &m, uint32_t major, uint32_t minor)
{
	uint64_t k = (static_cast<uint64_t>(major) << 32) | minor;
	auto it = m.disk_cache.find(k);
	if (it != m.disk_cache.end())
		return it->second;
	std::string name =
		m.namer ? m.namer(major, minor) : "dev" + std::to_string(major) + "-" + std::to_string(minor);
	m.disk_cache.emplace(k, name);
	return name;
}

// The record a key field of row r is read from.
const unsigned char *key_record(const section_state &s, const unsigned char *data, uint32_t r)
{
	if (s.rt.keys_in_first_item)
		return data + static_cast<size_t>(r % s.items2) * s.item_size;
	return data + static_cast<size_t>(r) * s.item_size;
}

// The text that identifies row r of a record: host, processor, key bytes,
// the number among equal keys.
void build_key(const model &m, section_state &s, const unsigned char *data, uint32_t r, std::string &key)
{
	key.assign(m.host);
	key.push_back('\x1f');
	auto put_u32 = [&](uint32_t v) { key.append(reinterpret_cast<const char *>(&v), sizeof v); };
	if (s.rt.per_processor)
		put_u32(r / s.items2);
	auto key_bytes = [&](uint32_t row, std::string &out) {
		const unsigned char *rec = key_record(s, data, row);
		for (const field_desc *f : s.rt.keys) {
			if (f->kind == field_kind::text)
				out.append(field_text(*f, rec));
			else
				out.append(reinterpret_cast<const char *>(rec + f->offset), f->width);
			out.push_back('\x1f');
		}
	};
	if (!s.rt.keys.empty()) {
		std::string mine;
		key_bytes(r, mine);
		key += mine;
		if (!s.rt.nth_name.empty()) {
			uint32_t nth = 0;
			std::string other;
			for (uint32_t q = 0; q < r; ++q) {
				other.clear();
				key_bytes(q, other);
				nth += other == mine;
			}
			put_u32(nth);
		}
	} else if (!s.rt.per_processor || s.items2 != 1) {
		put_u32(s.rt.per_processor ? r % s.items2 : r);
	}
}

item_info describe(model &m, const section_state &s, const unsigned char *data, uint32_t r)
{
	item_info info;
	std::vector<std::string> label;
	const unsigned char *rec = key_record(s, data, r);
	if (s.rt.per_processor) {
		uint32_t item = r / s.items2;
		if (item == 0)
			info.parts.push_back({"cpu", "all", false});
		else
			info.parts.push_back({"cpu", std::to_string(item - 1), true});
		label.push_back(info.parts.back().text);
	}
	if (s.rt.disk && s.rt.keys.size() == 2) {
		uint32_t major = load_as<uint32_t>(rec + s.rt.keys[0]->offset);
		uint32_t minor = load_as<uint32_t>(rec + s.rt.keys[1]->offset);
		info.parts.push_back({"device", disk_name(m, major, minor), false});
		label.push_back(info.parts.back().text);
	}
	for (size_t i = 0; i < s.rt.keys.size(); ++i) {
		const field_desc &f = *s.rt.keys[i];
		if (f.kind == field_kind::text)
			info.parts.push_back({s.rt.key_names[i], std::string(field_text(f, rec)), false});
		else
			info.parts.push_back({s.rt.key_names[i], number_text(f, rec), true});
		if (!s.rt.disk)
			label.push_back(info.parts.back().text);
	}
	if (!s.rt.nth_name.empty()) {
		// The same count as build_key's.
		uint32_t nth = 0;
		for (uint32_t q = 0; q < r; ++q) {
			const unsigned char *other = key_record(s, data, q);
			bool same = true;
			for (const field_desc *f : s.rt.keys)
				same &= f->kind == field_kind::text
						? field_text(*f, other) == field_text(*f, rec)
						: std::memcmp(other + f->offset, rec + f->offset, f->width) ==
							  0;
			nth += same;
		}
		info.parts.push_back({s.rt.nth_name, std::to_string(nth), true});
		label.push_back(info.parts.back().text);
	}
	if (s.rt.keys.empty()) {
		if (!s.rt.per_processor) {
			info.parts.push_back({"index", std::to_string(r), true});
			if (!s.rt.info.single_item)
				label.push_back(info.parts.back().text);
		} else if (s.items2 != 1) {
			info.parts.push_back({"sub_item", std::to_string(r % s.items2), true});
			label.push_back(info.parts.back().text);
		}
	}
	for (const std::string &t : label) {
		if (!info.label.empty())
			info.label += ' ';
		info.label += t.empty() ? "\"\"" : t;
	}
	return info;
}

void reset_accumulator(const section_rt &rt, accumulator &a)
{
	a.v.assign(rt.acc_size, 0.0);
	for (uint32_t at : rt.stats_at) {
		a.v[at] = std::numeric_limits<double>::infinity();
		a.v[at + 1] = -std::numeric_limits<double>::infinity();
	}
	a.start = a.end = 0;
	a.seconds = 0;
	a.intervals = 0;
}

// Items a section keeps at most (all hosts and windows together): a
// stream whose keys never repeat must not grow the report without bound.
// Rows of items beyond it are not reported.
constexpr size_t MAX_ITEMS = 1 << 18;

int32_t item_of_row(model &m, section_state &s, const unsigned char *data, uint32_t r)
{
	build_key(m, s, data, r, s.key);
	auto it = s.index.find(s.key);
	if (it != s.index.end())
		return it->second;
	if (s.items.size() >= MAX_ITEMS) {
		if (!s.items_capped && m.sink.note)
			m.sink.note(s.rt.info.name + ": more than " + std::to_string(MAX_ITEMS) +
				    " items; the others are not reported");
		s.items_capped = true;
		return -1;
	}
	item_state st;
	st.info = describe(m, s, data, r);
	st.host = m.host;
	st.shown = item_shown(m, s.rt, r / s.items2);
	reset_accumulator(s.rt, st.total);
	if (m.opt.every) // (the buckets' sums: none without --every)
		reset_accumulator(s.rt, st.bucket);
	auto id = static_cast<int32_t>(s.items.size());
	s.item_shown.push_back(st.shown);
	s.items.push_back(std::move(st));
	s.index.emplace(s.key, id);
	return id;
}

// Whether row r holds the same key bytes in both records.
bool same_key_bytes(const section_state &s, const unsigned char *a, const unsigned char *b, uint32_t r)
{
	if (s.rt.has_nth)
		return false;
	const unsigned char *ra = key_record(s, a, r), *rb = key_record(s, b, r);
	for (const field_desc *f : s.rt.keys)
		if (std::memcmp(ra + f->offset, rb + f->offset, f->width) != 0)
			return false;
	return true;
}

constexpr double NONE = std::numeric_limits<double>::quiet_NaN();


void to_optional(const double *in, std::vector<std::optional<double>> &out)
{
	for (size_t i = 0; i < out.size(); ++i)
		out[i] = std::isnan(in[i]) ? std::nullopt : std::optional<double>(in[i]);
}

// Adds an interval value x to its [min, max]; no value (NaN) compares
// false.
inline void add_range(double *q, double x)
{
	q[0] = x < q[0] ? x : q[0];
	q[1] = x > q[1] ? x : q[1];
}

// The same, and to [sum, count] after them: no value adds +0 (which
// leaves a sum as it is: sums are never -0) and 0.
inline void add_mean(double *q, double x)
{
	add_range(q, x);
	bool has = x == x;
	q[2] += has ? x : 0.0;
	q[3] += has ? 1.0 : 0.0;
}

void begin_interval(accumulator &a, int64_t start, int64_t end, double seconds)
{
	if (a.intervals == 0)
		a.start = start;
	a.end = end;
	a.seconds += seconds;
	++a.intervals;
}

// Adds what the loops of the fields do not: the other groups, the other
// values, the end values of the other gauges.
void accumulate_others(const section_state &s, accumulator &a, double seconds)
{
	const section_rt &rt = s.rt;
	double *acc = a.v.data();
	const uint8_t *ok = s.ok;
	const double *d = s.d;
	for (const single_group &sg : rt.single_groups) {
		bool in = ok[sg.field] != 0;
		acc[sg.at] += in ? seconds : 0.0;
		acc[sg.at + 1] += in ? d[sg.field] : 0.0;
	}
	for (uint32_t gi : rt.multi_groups) {
		const uint16_t *gf = rt.group_fields.data() + rt.group_begin[gi];
		uint32_t n = rt.group_count[gi];
		bool all = true;
		for (uint32_t k = 0; k < n; ++k)
			all &= ok[gf[k]] != 0;
		if (!all)
			continue;
		double *p = acc + rt.group_at[gi];
		p[0] += seconds;
		for (uint32_t k = 0; k < n; ++k)
			p[1 + k] += d[gf[k]];
	}
	const double *val = s.val;
	for (const other_stat &o : rt.other_stats) {
		if (o.mean)
			add_mean(acc + o.at, val[o.value]);
		else
			add_range(acc + o.at, val[o.value]);
	}
	const double *g = s.g;
	for (uint16_t f : rt.g_other)
		acc[rt.last_at + f] = g[f];
}

// The values of an accumulator, as if its intervals were one; fills out,
// out_min, out_max; returns whether the item was offline.
bool evaluate(section_state &s, const accumulator &a)
{
	const section_rt &rt = s.rt;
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
	for (size_t vi = 0; vi < rt.values.size(); ++vi) {
		const value_rt &v = rt.values[vi];
		const double *q = a.v.data() + rt.stats_at[vi]; // min, max(, sum, count)
		bool ranged = q[0] <= q[1];
		s.out_min[vi] = ranged ? std::optional<double>(q[0]) : std::nullopt;
		s.out_max[vi] = ranged ? std::optional<double>(q[1]) : std::nullopt;
		s.out[vi].reset();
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
					gin[k] = a.v[rt.last_at + v.g[k]];
				x = clean_value(v.eval(din, gin, p[0]), v.signed_ok);
			}
		}
		if (!std::isnan(x))
			s.out[vi] = x;
	}
	return offline;
}

// The fast rates of one interval of a matched row: their deltas and
// values into s, their sums into the accumulators (one, or two with
// --every).
template <bool TWO>
void fast_rates(section_state &s, const unsigned char *p, const unsigned char *c, const span_time &t,
		double *a1, double *a2)
{
	const section_rt &rt = s.rt;
	double *d = s.d, *val = s.val;
	uint8_t *ok = s.ok;
	double seconds = t.seconds;
	bool timed = seconds > 0;
	// Deltas are >= 0 and finite: only the seconds can make a rate no value.
	auto rate = [&](bool in, double delta) {
		return in && timed ? (t.exact ? delta * t.inverse : delta / seconds) : NONE;
	};
	auto add = [&](double *q, bool in, double delta, double x) {
		q[0] += in ? seconds : 0.0;
		q[1] += in ? delta : 0.0;
		add_range(q + 2, x);
	};
	for (const fast_rate &r : rt.fast) {
		double delta;
		bool in = fixed_delta(r.width, p + r.offset, c + r.offset, delta);
		double x = rate(in, delta);
		ok[r.field] = in;
		d[r.field] = delta;
		val[r.value] = x;
		add(a1 + r.at, in, delta, x);
		if (TWO)
			add(a2 + r.at, in, delta, x);
	}
}

// The values of one interval of a matched row into s.val, and their sums
// into the accumulators given (a2 may be null); returns whether the item
// was offline.
bool interval_values(section_state &s, const unsigned char *p, const unsigned char *c, const span_time &t,
		     accumulator *a1, accumulator *a2)
{
	const section_rt &rt = s.rt;
	double seconds = t.seconds;
	if (a2)
		fast_rates<true>(s, p, c, t, a1->v.data(), a2->v.data());
	else
		fast_rates<false>(s, p, c, t, a1->v.data(), nullptr);

	double *d = s.d, *g = s.g, *val = s.val;
	uint8_t *ok = s.ok;
	double *acc1 = a1->v.data(), *acc2 = a2 ? a2->v.data() : nullptr;
	for (const field_at &k : rt.c_fixed) {
		double delta;
		bool in = fixed_delta(k.width, p + k.offset, c + k.offset, delta);
		ok[k.field] = in;
		d[k.field] = delta;
		if (k.at != NO_GROUP) {
			acc1[k.at] += in ? seconds : 0.0;
			acc1[k.at + 1] += in ? delta : 0.0;
			if (acc2) {
				acc2[k.at] += in ? seconds : 0.0;
				acc2[k.at + 1] += in ? delta : 0.0;
			}
		}
	}
	for (uint16_t f : rt.c_other) {
		const field_desc &fd = *rt.fields[f];
		ok[f] = counter_delta(fd.kind, p + fd.offset, c + fd.offset, d[f]);
	}
	for (const field_at &k : rt.g_fixed) {
		double x = k.width == counter_width::u64
				   ? static_cast<double>(load_as<uint64_t>(c + k.offset))
				   : static_cast<double>(load_as<uint32_t>(c + k.offset));
		g[k.field] = x;
		acc1[k.at] = x;
		if (acc2)
			acc2[k.at] = x;
	}
	for (uint16_t f : rt.g_other) {
		const field_desc &fd = *rt.fields[f];
		g[f] = field_f64(fd, c);
	}
	bool offline = false;
	if (rt.offline_group >= 0) {
		// (A section with offline items has no fast rates.)
		auto og = static_cast<size_t>(rt.offline_group);
		const uint16_t *gf = rt.group_fields.data() + rt.group_begin[og];
		double sum = 0;
		bool all = true;
		for (uint32_t k = 0; k < rt.group_count[og]; ++k) {
			all &= ok[gf[k]] != 0;
			sum += d[gf[k]];
		}
		offline = all && sum == 0;
	}
	if (offline) {
		std::fill(val, val + rt.values.size(), NONE);
	} else {
		bool timed = seconds > 0;
		for (const simple_value &r : rt.simple) {
			double x;
			if (r.kind == simple_kind::rate)
				// d >= 0 and finite: only the seconds can make it no value.
				x = ok[r.field] && timed ? (t.exact ? d[r.field] * t.inverse : d[r.field] / seconds)
							 : NONE;
			else if (r.kind == simple_kind::plain_gauge)
				x = g[r.field];
			else
				x = clean_value(g[r.field], r.signed_ok);
			val[r.value] = x;
		}
		double din[MAX_VALUE_INPUTS], gin[MAX_GAUGE_INPUTS];
		bool all = true;
		for (const formula_rt &v : rt.formulas) {
			if (!v.same_inputs) {
				all = true;
				for (size_t k = 0; all && k < v.deltas; ++k) {
					all = ok[v.d[k]] != 0;
					din[k] = d[v.d[k]];
				}
				for (size_t k = 0; all && k < v.gauges; ++k)
					gin[k] = g[v.g[k]];
			}
			val[v.value] = all ? clean_value(v.eval(din, gin, seconds), v.signed_ok) : NONE;
		}
	}
	accumulate_others(s, *a1, seconds);
	if (a2)
		accumulate_others(s, *a2, seconds);
	return offline;
}

// ---------------------------------------------------------------------
// The batch.

// The slot of batched record k of a section (0: the previous record).
const unsigned char *batch_slot(const section_state &s, uint32_t k)
{
	return s.prev.data() + static_cast<size_t>(k) * s.prev_rows * s.item_size;
}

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
			if (!s.key_ranges.empty() && s.key_ranges.back().first + s.key_ranges.back().second == at)
				s.key_ranges.back().second += f->width;
			else
				s.key_ranges.push_back({at, f->width});
		}
	}
}

// Whether the record (rows of av) of a section can join the batch: the
// section has the previous record, its items are known, and every row
// holds the key of the row at its position in the previous record.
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

// The deltas of a counter of fixed width over the batch (p: the counter
// in the first slot), and whether each is one, as fixed_delta takes them.
template <counter_width W>
void batch_deltas(const unsigned char *p, size_t stride, uint32_t n, double *delta, uint8_t *in)
{
	for (uint32_t b = 0; b < n; ++b, p += stride)
		in[b] = fixed_delta(W, p, p + stride, delta[b]);
}

void batch_deltas(counter_width w, const unsigned char *p, size_t stride, uint32_t n, double *delta,
		  uint8_t *in)
{
	switch (w) {
	case counter_width::u64:
		return batch_deltas<counter_width::u64>(p, stride, n, delta, in);
	case counter_width::slot:
		return batch_deltas<counter_width::slot>(p, stride, n, delta, in);
	case counter_width::u32:
		return batch_deltas<counter_width::u32>(p, stride, n, delta, in);
	}
}

// The values of row r of a section over the n intervals of the batch:
// what interval_values computes for one interval, each loop running over
// the intervals.  Every cell of the accumulator has one writer, which
// takes the intervals in their order.  rows: the values of the fast
// rates are wanted for rows (the others always are, for their sums).
void batch_row(model &m, section_state &s, uint32_t r, uint32_t n, accumulator &a, bool rows)
{
	const section_rt &rt = s.rt;
	const size_t F = m.batch_fields, nv = rt.values.size();
	const size_t stride = static_cast<size_t>(s.prev_rows) * s.item_size;
	const unsigned char *row0 = s.prev.data() + static_cast<size_t>(r) * s.item_size;
	double *d = m.batch_d.data(), *g = m.batch_g.data();
	uint8_t *ok = m.batch_ok.data();
	double *val = s.batch_val.data() + static_cast<size_t>(r) * BATCH * nv;
	uint8_t *offline = s.batch_offline.data() + static_cast<size_t>(r) * BATCH;
	double *acc = a.v.data();
	const span_time *t = m.batch_t;
	double dl[BATCH];
	uint8_t il[BATCH];

	double seconds_before = a.seconds;
	for (uint32_t b = 0; b < n; ++b)
		begin_interval(a, m.batch_start[b], m.batch_end[b], t[b].seconds);

	// The fast rates.  (The sums are kept in locals over the loops: the
	// same additions in the same order, without a store and a load
	// between two of them.)
	for (const fast_rate &fr : rt.fast) {
		batch_deltas(fr.width, row0 + fr.offset, stride, n, dl, il);
		if (fr.keep_inputs)
			for (uint32_t b = 0; b < n; ++b) {
				ok[b * F + fr.field] = il[b];
				d[b * F + fr.field] = dl[b];
			}
		double *q = acc + fr.at;
		double q1 = q[1], lo = q[2], hi = q[3];
		double *out = val + fr.value;
		uint8_t all_in = 1;
		auto over = [&](auto value_of) {
			for (uint32_t b = 0; b < n; ++b) {
				double v = value_of(b);
				if (rows)
					out[b * nv] = v;
				q1 += il[b] ? dl[b] : 0.0;
				lo = v < lo ? v : lo;
				hi = v > hi ? v : hi;
				all_in &= il[b];
			}
		};
		if (m.batch_exact) {
			// Every interval has seconds whose inverse is exact.
			const double *inverse = m.batch_inverse;
			over([&](uint32_t b) { return il[b] ? dl[b] * inverse[b] : NONE; });
		} else {
			over([&](uint32_t b) {
				double seconds = t[b].seconds;
				return il[b] && seconds > 0 ? (t[b].exact ? dl[b] * t[b].inverse : dl[b] / seconds) : NONE;
			});
		}
		// The seconds of a counter that had a delta in every interval
		// so far are the item's, added in the same order.
		if (all_in && q[0] == seconds_before) {
			q[0] = a.seconds;
		} else {
			double q0 = q[0];
			for (uint32_t b = 0; b < n; ++b)
				q0 += il[b] ? t[b].seconds : 0.0;
			q[0] = q0;
		}
		q[1] = q1;
		q[2] = lo;
		q[3] = hi;
	}
	// The other counters.
	for (const field_at &k : rt.c_fixed) {
		batch_deltas(k.width, row0 + k.offset, stride, n, dl, il);
		for (uint32_t b = 0; b < n; ++b) {
			ok[b * F + k.field] = il[b];
			d[b * F + k.field] = dl[b];
		}
		if (k.at == NO_GROUP)
			continue;
		double *q = acc + k.at;
		double q0 = q[0], q1 = q[1];
		for (uint32_t b = 0; b < n; ++b) {
			q0 += il[b] ? t[b].seconds : 0.0;
			q1 += il[b] ? dl[b] : 0.0;
		}
		q[0] = q0;
		q[1] = q1;
	}
	for (uint16_t f : rt.c_other) {
		const field_desc &fd = *rt.fields[f];
		const unsigned char *p = row0 + fd.offset;
		for (uint32_t b = 0; b < n; ++b, p += stride)
			ok[b * F + f] = counter_delta(fd.kind, p, p + stride, d[b * F + f]);
	}
	// The gauges, at the end of each interval.
	for (const field_at &k : rt.g_fixed) {
		const unsigned char *p = row0 + stride + k.offset;
		double *out = g + k.field;
		if (k.width == counter_width::u64)
			for (uint32_t b = 0; b < n; ++b, p += stride)
				out[b * F] = static_cast<double>(load_as<uint64_t>(p));
		else
			for (uint32_t b = 0; b < n; ++b, p += stride)
				out[b * F] = static_cast<double>(load_as<uint32_t>(p));
		acc[k.at] = out[(n - 1) * F];
	}
	for (uint16_t f : rt.g_other) {
		const field_desc &fd = *rt.fields[f];
		const unsigned char *p = row0 + stride + fd.offset;
		for (uint32_t b = 0; b < n; ++b, p += stride)
			g[b * F + f] = field_f64(fd, p - fd.offset);
	}
	// Offline items (a section with them has no fast rates).
	std::fill(offline, offline + n, 0);
	if (rt.offline_group >= 0) {
		auto og = static_cast<size_t>(rt.offline_group);
		const uint16_t *gf = rt.group_fields.data() + rt.group_begin[og];
		uint32_t count = rt.group_count[og];
		for (uint32_t b = 0; b < n; ++b) {
			double sum = 0;
			bool all = true;
			for (uint32_t k = 0; k < count; ++k) {
				all &= ok[b * F + gf[k]] != 0;
				sum += d[b * F + gf[k]];
			}
			offline[b] = all && sum == 0;
		}
	}
	// The values that are one field, then the formulas.
	for (const simple_value &sv : rt.simple) {
		const double *dv = d + sv.field, *gv = g + sv.field;
		const uint8_t *okv = ok + sv.field;
		// (Without offline items, nothing changes a value after it is
		// made, and its figures are added as it is.)
		formula_batch x{};
		x.out = val + sv.value;
		x.out_stride = nv;
		x.n = n;
		x.stats = rt.offline_group < 0 ? acc + rt.stats_at[sv.value] : nullptr;
		x.mean = rt.values[sv.value].how == combine::mean;
		switch (sv.kind) {
		case simple_kind::rate:
			each_interval(x, [&](uint32_t b) {
				return okv[b * F] && t[b].seconds > 0
					       ? (t[b].exact ? dv[b * F] * t[b].inverse : dv[b * F] / t[b].seconds)
					       : NONE;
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
	double *din = m.batch_din.data(), *gin = m.batch_gin.data();
	for (const formula_rt &v : rt.formulas) {
		if (v.batch) {
			// (Without offline items, nothing changes a value after it is
			// made, and its figures are added as it is.)
			double *stats = rt.offline_group < 0 ? acc + rt.stats_at[v.value] : nullptr;
			v.batch({d, g, ok, F, m.batch_seconds, m.batch_inverse, n, v.d, v.g, v.deltas, v.gauges,
				 v.signed_ok, val + v.value, nv, stats, rt.values[v.value].how == combine::mean});
			continue;
		}
		for (uint32_t b = 0; b < n; ++b) {
			double *di = din + b * MAX_VALUE_INPUTS, *gi = gin + b * MAX_GAUGE_INPUTS;
			bool in = true;
			for (size_t k = 0; in && k < v.deltas; ++k) {
				in = ok[b * F + v.d[k]] != 0;
				di[k] = d[b * F + v.d[k]];
			}
			for (size_t k = 0; in && k < v.gauges; ++k)
				gi[k] = g[b * F + v.g[k]];
			val[b * nv + v.value] = in ? clean_value(v.eval(di, gi, t[b].seconds), v.signed_ok) : NONE;
		}
	}
	if (rt.offline_group >= 0)
		for (uint32_t b = 0; b < n; ++b)
			if (offline[b])
				std::fill(val + b * nv, val + (b + 1) * nv, NONE);

	// What accumulate_others adds.
	for (const single_group &sg : rt.single_groups) {
		double *q = acc + sg.at;
		double q0 = q[0], q1 = q[1];
		for (uint32_t b = 0; b < n; ++b) {
			bool in = ok[b * F + sg.field] != 0;
			q0 += in ? t[b].seconds : 0.0;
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
			for (uint32_t k = 0; k < count; ++k)
				in &= ok[b * F + gf[k]] != 0;
			if (!in)
				continue;
			q[0] += t[b].seconds;
			for (uint32_t k = 0; k < count; ++k)
				q[1 + k] += d[b * F + gf[k]];
		}
	}
	for (const other_stat &o : rt.other_stats) {
		if (o.batched)
			continue;
		double *q = acc + o.at;
		double r[4] = {q[0], q[1], o.mean ? q[2] : 0, o.mean ? q[3] : 0};
		if (o.mean)
			for (uint32_t b = 0; b < n; ++b)
				add_mean(r, val[b * nv + o.value]);
		else
			for (uint32_t b = 0; b < n; ++b)
				add_range(r, val[b * nv + o.value]);
		std::copy(r, r + (o.mean ? 4 : 2), q);
	}
	for (uint16_t f : rt.g_other)
		acc[rt.last_at + f] = g[(n - 1) * F + f];
}

// Computes the batched intervals, gives their rows, and keeps the last
// record as the previous one.
void flush_batch(model &m)
{
	uint32_t n = m.batch_n;
	if (n == 0)
		return;
	m.batch_n = 0;
	bool rows_wanted = m.opt.rows && m.sink.row;
	m.batch_exact = true;
	for (uint32_t b = 0; b < n; ++b)
		m.batch_exact &= m.batch_t[b].exact;
	for (uint32_t si : m.recorded) {
		section_state &s = m.secs[si];
		for (uint32_t r = 0; r < s.prev_rows; ++r) {
			int32_t id = s.prev_item[r];
			if (id < 0 || !s.item_shown[static_cast<size_t>(id)])
				continue;
			batch_row(m, s, r, n, s.items[static_cast<size_t>(id)].total, rows_wanted);
		}
	}
	for (uint32_t b = 0; b < n && (rows_wanted || m.sink.interval_done); ++b) {
		for (uint32_t si : m.recorded) {
			section_state &s = m.secs[si];
			size_t nv = s.rt.values.size();
			for (uint32_t r = 0; rows_wanted && r < s.prev_rows; ++r) {
				int32_t id = s.prev_item[r];
				if (id < 0 || !s.item_shown[static_cast<size_t>(id)])
					continue;
				item_state &it = s.items[static_cast<size_t>(id)];
				to_optional(s.batch_val.data() + (static_cast<size_t>(r) * BATCH + b) * nv, s.out);
				m.sink.row({&s.rt.info, &it.info, m.batch_start[b], m.batch_end[b],
					    m.batch_t[b].seconds, &it.host, s.out,
					    s.batch_offline[static_cast<size_t>(r) * BATCH + b] != 0});
			}
		}
		if (m.opt.rows && m.sink.interval_done)
			m.sink.interval_done(m.batch_end[b]);
	}
	for (uint32_t si : m.recorded) {
		section_state &s = m.secs[si];
		size_t bytes = static_cast<size_t>(s.prev_rows) * s.item_size;
		if (bytes)
			std::memcpy(s.prev.data(), batch_slot(s, n), bytes);
	}
}

// Whether a batch of the section's records stays within BATCH_BYTES.
bool batch_fits(const section_state &s)
{
	const size_t per_row = (BATCH + 1) * static_cast<size_t>(s.item_size) +
			       BATCH * (1 + s.rt.values.size() * sizeof(double));
	return static_cast<size_t>(s.prev_rows) * per_row <= BATCH_BYTES;
}

// Copies a steady section's bytes of a record to slot k + 1 of its batch.
// (Should a later section of the record not be steady, the record is not
// added and the copy is never read.)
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

// Adds a record whose sections are all steady, and staged, to the batch.
void batch_sample(model &m, int64_t start, int64_t end, const span_time &t)
{
	uint32_t k = m.batch_n;
	m.batch_start[k] = start;
	m.batch_end[k] = end;
	m.batch_t[k] = t;
	m.batch_seconds[k] = t.seconds;
	m.batch_inverse[k] = t.exact ? t.inverse : 0;
	if (++m.batch_n == BATCH)
		flush_batch(m);
}

void emit_bucket(model &m)
{
	if (!m.bucket_open)
		return;
	m.bucket_open = false;
	bool any = false;
	for (section_state &s : m.secs) {
		for (item_state &it : s.items) {
			if (it.bucket.intervals == 0)
				continue;
			bool offline = evaluate(s, it.bucket);
			any = true;
			if (m.sink.row)
				m.sink.row({&s.rt.info, &it.info,
					    m.bucket_end - static_cast<int64_t>(m.opt.every), m.bucket_end,
					    it.bucket.seconds, &it.host, s.out, offline});
			reset_accumulator(s.rt, it.bucket);
		}
	}
	if (any && m.sink.interval_done)
		m.sink.interval_done(m.bucket_end);
}

int64_t bucket_of(int64_t end, uint32_t every)
{
	int64_t n = every;
	int64_t q = end / n;
	if (q * n < end)
		++q; // (k-1)N < end <= kN belongs to kN
	else if (end < 0 && q * n > end)
		--q;
	return q * n;
}

void end_series(model &m, int64_t time)
{
	if (m.prev_valid && !m.restart_told && m.sink.restart)
		m.sink.restart(time, m.host);
	if (m.prev_valid)
		m.restart_told = true;
	m.prev_valid = false;
	for (section_state &s : m.secs) {
		s.have_prev = false;
		s.prev_items_known = false;
	}
}

void process_section(model &m, section_state &s, const activity_view &av, bool interval, int64_t start,
		     int64_t end, const span_time &t)
{
	double seconds = t.seconds;
	uint32_t rows = av.items * s.items2;
	size_t bytes = static_cast<size_t>(rows) * s.item_size;
	const unsigned char *cur = av.data;

	if (interval && s.have_prev) {
		// Items of this record.  In the steady state every row holds the
		// key of the row at its position in the previous record.
		s.cur_item.resize(rows);
		bool aligned = s.prev_items_known && rows == s.prev_rows;
		for (uint32_t r = 0; r < rows; ++r) {
			if (s.prev_items_known && r < s.prev_rows &&
			    same_key_bytes(s, s.prev.data(), cur, r)) {
				s.cur_item[r] = s.prev_item[r];
			} else {
				s.cur_item[r] = item_of_row(m, s, cur, r);
				aligned = false;
			}
		}
		if (!s.prev_items_known) {
			s.prev_item.resize(s.prev_rows);
			for (uint32_t r = 0; r < s.prev_rows; ++r)
				s.prev_item[r] = item_of_row(m, s, s.prev.data(), r);
		}
		if (!aligned) {
			s.prev_row_of.resize(s.items.size(), -1);
			for (uint32_t r = 0; r < s.prev_rows; ++r)
				if (s.prev_item[r] >= 0)
					s.prev_row_of[static_cast<size_t>(s.prev_item[r])] =
						static_cast<int32_t>(r);
			s.prev_matched.assign(s.prev_rows, 0);
		}
		bool rows_wanted = m.opt.rows && !m.opt.every && m.sink.row;

		for (uint32_t r = 0; r < rows; ++r) {
			if (s.cur_item[r] < 0)
				continue;
			auto id = static_cast<size_t>(s.cur_item[r]);
			int32_t pr = static_cast<int32_t>(r);
			if (!aligned) {
				pr = s.prev_row_of[id];
				if (pr >= 0)
					s.prev_matched[static_cast<size_t>(pr)] = 1;
			}
			if (!s.item_shown[id])
				continue;
			item_state &it = s.items[id];
			bool offline = false;
			if (pr >= 0) {
				begin_interval(it.total, start, end, seconds);
				if (m.opt.every)
					begin_interval(it.bucket, start, end, seconds);
				offline = interval_values(
					s, s.prev.data() + static_cast<size_t>(pr) * s.item_size,
					cur + static_cast<size_t>(r) * s.item_size, t, &it.total,
					m.opt.every ? &it.bucket : nullptr);
				if (rows_wanted)
					to_optional(s.val, s.out);
			} else {
				for (auto &o : s.out)
					o.reset();
			}
			if (rows_wanted)
				m.sink.row({&s.rt.info, &it.info, start, end, seconds, &it.host, s.out,
					    offline});
		}
		// Items that vanished: shown with no values.
		for (uint32_t r = 0; !aligned && r < s.prev_rows; ++r) {
			int32_t id = s.prev_item[r];
			if (id < 0)
				continue;
			s.prev_row_of[static_cast<size_t>(id)] = -1;
			if (s.prev_matched[r])
				continue;
			item_state &it = s.items[static_cast<size_t>(id)];
			if (!it.shown || !rows_wanted)
				continue;
			for (auto &o : s.out)
				o.reset();
			m.sink.row({&s.rt.info, &it.info, start, end, seconds, &it.host, s.out, false});
		}
		s.prev_item.swap(s.cur_item);
		s.prev_items_known = true;
	} else {
		s.prev_items_known = false;
	}
	s.prev.assign(cur, cur + bytes);
	s.prev_rows = rows;
	s.have_prev = true;
}

} // namespace

model_ptr model_create(const model_options &opt, const report_sink &sink)
{
	model_ptr m(new model);
	m->opt = opt;
	m->sink = sink;
	for (uint32_t id : opt.sections) {
		int pos = get_activity_position(id, false);
		if (pos < 0 || !activity_table[pos].layout)
			continue;
		section_state s;
		s.rt = build_section(activity_table[pos]);
		s.activity_id = s.rt.info.activity_id;
		size_t v = s.rt.values.size();
		s.out.assign(v, std::nullopt);
		s.out_min.assign(v, std::nullopt);
		s.out_max.assign(v, std::nullopt);
		m->secs.push_back(std::move(s));
	}
	size_t fields = 1, values = 1;
	for (const section_state &s : m->secs) {
		fields = std::max(fields, s.rt.fields.size());
		values = std::max(values, s.rt.values.size());
	}
	m->scratch.assign(2 * fields + values, 0.0);
	m->scratch_ok.assign(fields, 0);
	m->batch_fields = fields;
	m->batch_d.assign(BATCH * fields, 0.0);
	m->batch_g.assign(BATCH * fields, 0.0);
	m->batch_ok.assign(BATCH * fields, 0);
	m->batch_din.assign(BATCH * MAX_VALUE_INPUTS, 0.0);
	m->batch_gin.assign(BATCH * MAX_GAUGE_INPUTS, 0.0);
	for (section_state &s : m->secs) {
		s.d = m->scratch.data();
		s.g = s.d + fields;
		s.val = s.g + fields;
		s.ok = m->scratch_ok.data();
	}
	return m;
}

const section_info *model_section(const model &m, uint32_t activity_id)
{
	for (const section_state &s : m.secs)
		if (s.rt.info.activity_id == activity_id)
			return &s.rt.info;
	return nullptr;
}

void model_head(model &m, const head_view &h)
{
	flush_batch(m);
	std::string host(h.host);
	bool continuation = m.prev_valid && m.prev_type == REC_LAST_SAMPLE && host == m.host &&
			    h.cpu_items == m.cpu_items;
	if (!continuation) {
		end_series(m, h.creation_time);
		m.announced = false;
		m.host = host;
		m.cpu_items = h.cpu_items;
		m.series = series_info{host,        std::string(h.sysname), std::string(h.release),
				       std::string(h.machine), std::string(h.source),
				       h.cpu_items ? h.cpu_items - 1 : 0, 0, h.ticks_per_second};
		m.namer = m.opt.disk_names ? m.opt.disk_names(host) : disk_namer();
		m.disk_cache.clear();
	}
	m.have_head = true;
	for (section_state &s : m.secs) {
		int found = -1;
		for (size_t i = 0; i < h.entries.size(); ++i)
			if (h.entries[i].id == s.rt.info.activity_id)
				found = static_cast<int>(i);
		const activity_entry *e = found >= 0 ? &h.entries[static_cast<size_t>(found)] : nullptr;
		bool usable = e && e->magic == s.rt.act->magic && e->item_size == s.rt.act->layout->size &&
			      e->items2 >= 1;
		if (e && !usable && m.sink.note)
			m.sink.note(
				s.rt.info.name + ": records of a layout this build does not read (version " +
				std::to_string(e->magic) + ", " + std::to_string(e->item_size) +
				"-byte items, " + std::to_string(e->items2) + " per item) are not reported");
		if (!usable) {
			s.entry = -1;
			s.have_prev = false;
			continue;
		}
		if (continuation && (s.items2 != e->items2 || s.entry < 0))
			s.have_prev = false;
		s.entry = found;
		s.seen = true;
		s.items2 = e->items2;
		s.item_size = e->item_size;
		if (!continuation)
			s.have_prev = false;
		s.prev_items_known = s.prev_items_known && s.have_prev;
	}
	m.recorded.clear();
	for (size_t i = 0; i < m.secs.size(); ++i)
		if (m.secs[i].entry >= 0)
			m.recorded.push_back(static_cast<uint32_t>(i));
}

void model_restart(model &m, int64_t timestamp)
{
	flush_batch(m);
	end_series(m, timestamp);
}

void model_sample(model &m, const sample_view &sv)
{
	if (!m.have_head || (sv.record_type != REC_SAMPLE && sv.record_type != REC_LAST_SAMPLE))
		return;
	if (m.prev_valid && sv.uptime_cs < m.prev_uptime) {
		flush_batch(m);
		end_series(m, sv.timestamp);
	}
	if (!m.announced) {
		m.announced = true;
		m.series.first_time = sv.timestamp;
		if (m.sink.series)
			m.sink.series(m.series);
	}
	bool interval = m.prev_valid;
	int64_t start = m.prev_time, end = sv.timestamp;
	uint64_t span_cs = interval ? sv.uptime_cs - m.prev_uptime : 0;
	if (span_cs != m.span_cs) {
		// (Intervals are mostly of one length: it is looked at when it
		// changes.)
		m.span_cs = span_cs;
		m.span = span_time{};
		m.span.seconds = static_cast<double>(span_cs) / 100;
		int exponent = 0;
		if (m.span.seconds > 0 && std::frexp(m.span.seconds, &exponent) == 0.5) {
			// A power of two (1 s): multiplying by its inverse is exact.
			m.span.inverse = 1 / m.span.seconds;
			m.span.exact = true;
		}
	}
	const span_time t = m.span;
	bool in_window = interval && start >= m.opt.since && end <= m.opt.until;

	if (in_window && m.opt.every) {
		int64_t b = bucket_of(end, m.opt.every);
		if (m.bucket_open && b != m.bucket_end)
			emit_bucket(m);
		m.bucket_open = true;
		m.bucket_end = b;
	}
	bool batch = m.opt.batch && in_window && !m.opt.every;
	for (uint32_t si : m.recorded) {
		if (!batch)
			break;
		section_state &s = m.secs[si];
		auto at = static_cast<size_t>(s.entry);
		batch = at < sv.activities.size() && sv.activities[at].entry &&
			sv.activities[at].entry->id == s.activity_id && batch_fits(s) &&
			steady(s, sv.activities[at]);
		if (batch)
			stage_in_batch(s, sv.activities[at], m.batch_n);
	}
	if (batch) {
		batch_sample(m, start, end, t);
	} else {
		flush_batch(m);
		for (uint32_t si : m.recorded) {
			section_state &s = m.secs[si];
			auto at = static_cast<size_t>(s.entry);
			if (at >= sv.activities.size() || !sv.activities[at].entry ||
			    sv.activities[at].entry->id != s.activity_id) {
				s.have_prev = false;
				continue;
			}
			process_section(m, s, sv.activities[at], in_window, start, end, t);
		}
	}
	m.prev_valid = true;
	m.restart_told = false;
	m.prev_uptime = sv.uptime_cs;
	m.prev_time = sv.timestamp;
	m.prev_type = sv.record_type;
	if (!batch && in_window && m.opt.rows && !m.opt.every && m.sink.interval_done)
		m.sink.interval_done(end);
}

void model_flush(model &m)
{
	flush_batch(m);
}

void model_set_window(model &m, int64_t since, int64_t until)
{
	flush_batch(m);
	m.opt.since = since;
	m.opt.until = until;
}

int64_t bucket_end_of(int64_t end, uint32_t every)
{
	return bucket_of(end, every);
}

void model_finish(model &m)
{
	flush_batch(m);
	if (m.opt.rows)
		emit_bucket(m);
	if (m.sink.missing && m.have_head)
		for (const section_state &s : m.secs)
			if (!s.seen)
				m.sink.missing(s.rt.info);
	if (!m.sink.average)
		return;
	for (section_state &s : m.secs) {
		for (item_state &it : s.items) {
			if (it.total.intervals == 0 || !it.shown)
				continue;
			bool offline = evaluate(s, it.total);
			m.sink.average({&s.rt.info, &it.info, it.total.start, it.total.end, it.total.seconds,
					it.total.intervals, &it.host, s.out, s.out_min, s.out_max, offline});
		}
	}
}

} // namespace pym
