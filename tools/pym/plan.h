// The plan of a section: what its values read from a record and where
// their figures are kept, worked out once from the record layout and the
// section's row in sections.cpp.  The interval kernel (kernel.h) follows
// it for every row of every record; nothing here runs per record.
//
// A value is one of three kinds: the rate of one counter, one gauge's end
// value, or a formula of the table over named counters' deltas and
// gauges' end values.  The plan sorts them by what the kernel does with
// them:
//   fast      a 64-bit or 32-bit counter that is its own group, in a
//             section without offline items: its delta, rate and sums in
//             one loop (most values are these);
//   c_fixed   other counters of fixed width, whose deltas other values read;
//   c_other   counters of other kinds (signed, bytes, doubles);
//   g_fixed, g_other  the gauges read, likewise;
//   simple    other values of one field;
//   formulas  the rest.
// A group is the set of counters one value's deltas come from; an
// average sums a group's deltas over the intervals where every one of
// them has a delta, with those intervals' seconds, and evaluates the
// value once over the sums.
//
// An accumulator (kernel.h) is a flat array of doubles laid out here: per
// fast rate [seconds, delta, min, max]; per other group [seconds, sums of
// its fields...]; per other value [min, max] and, for a mean, [sum of the
// interval values, their count]; then per gauge read its last end value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/layout.h"
#include "tools/pym/model.h"
#include "tools/pym/sections.h"

struct activity_description;

namespace pym {

// How the delta of a counter of fixed width is taken (the field classes
// of base/layout.h).
enum class counter_width : uint8_t {
	u64,  // 64 bits; went down: reset
	slot, // a long slot: 64 bits, went down: reset; 4294967295 on either
	      // side may be a saturated slot of an older file
	u32,  // 4 bytes: 4294967295 on either side may be saturated; went
	      // down: wrapped once
};

// The counter rule: the delta of a counter of width w from the record at
// p to the one at c, and whether it has one.  delta is set either way.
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

// The counters the kernel reads in its loops of fixed width.
constexpr bool has_counter_width(field_kind k)
{
	return k == field_kind::u64 || k == field_kind::long_slot || k == field_kind::u32;
}

// The width of a field's deltas.  A 4-byte field taken as a counter
// wraps, whatever its role says.

constexpr counter_width counter_width_of(const field_desc &f)
{
	switch (class_of(f)) {
	case field_class::long_slot:
		return counter_width::slot;
	case field_class::counter32:
	case field_class::gauge32:
		return counter_width::u32;
	case field_class::wide:
		break;
	}
	return f.kind == field_kind::i32 ? counter_width::u32 : counter_width::u64;
}

// The delta of a counter field between two records (fixed_delta for the
// widths it knows; a signed 64-bit counter that went down was reset, a
// byte wraps, a double must not go down); false when there is none.
bool counter_delta(const field_desc &f, const unsigned char *p, const unsigned char *c, double &d);

enum class value_kind : uint8_t {
	formula,     // eval over the inputs
	field_rate,  // the delta of one counter per second
	field_gauge, // the end value of one gauge
};

struct value_plan {
	eval_fn eval;
	batch_fn over; // eval over the intervals of a run
	combine how;
	bool signed_ok;          // negative values are real (temperatures)
	std::vector<uint16_t> d; // field indexes
	std::vector<uint16_t> g;
	int group = -1; // accumulator group of the deltas
	value_kind kind = value_kind::formula;
	one_field field = one_field::none; // formula::field and divisor
	double divisor = 1;
	uint16_t f0 = 0; // the field of field_rate and field_gauge
};

// A formula with its inputs inline.  Over one interval, over(x) and
// one of the gathered inputs give the same value (formula_of).
struct formula_plan {
	batch_fn over;
	eval_fn one;
	uint16_t value;
	uint8_t deltas, gauges;
	bool signed_ok;
	bool mean; // its figures are those of a mean (combine::mean)
	// Its inputs are those of the formula before it (the shares of the
	// processor's times all read the ten times), gathered by it.
	bool same_inputs;
	// One field's value divided (formula::field): over one interval, its
	// rate or end value divided by divisor, as its loop over a run makes it.
	one_field field;
	double divisor;
	uint16_t d[MAX_VALUE_INPUTS];
	uint16_t g[MAX_GAUGE_INPUTS];
};

// A value that is one field, of the loop of all such values: a counter's
// rate, a gauge that needs no check (unsigned: never negative, NaN or -0),
// or a gauge that is checked (clean).
enum class simple_kind : uint8_t { rate, plain_gauge, checked_gauge };
struct simple_value {
	uint16_t value, field;
	simple_kind kind;
	bool signed_ok;
	bool mean; // its figures are those of a mean (combine::mean)
};

// A value whose interval values are added to its figures once all of
// them are made (in a section with offline items, where an offline
// interval takes its values back; elsewhere a value is added as it is
// made): where its [min, max] are, followed by [sum, count] for a mean.
struct other_stat {
	uint32_t at;
	uint16_t value;
	bool mean;
};

// A group of one counter: its field and where its sums are.
struct single_group {
	uint16_t field;
	uint32_t at;
};

// The rate of one counter that is its own group: its offset in the
// record, its field and value, and where its [seconds, delta, min, max]
// are in an accumulator.
struct fast_rate {
	uint32_t offset;
	uint16_t field, value;
	uint32_t at;
	counter_width width;
	// The delta is also an input of another value (a formula, a group of
	// several counters).
	bool keep_inputs = false;
};

// A field read in one loop whatever its width: field index, width,
// offset, and, for a counter alone in a group, where its [seconds, delta]
// are (NO_GROUP otherwise); for a gauge, where its last end value is.
struct field_at {
	uint16_t field;
	counter_width width; // a gauge: u64 for 8 bytes, u32 for 4
	uint32_t offset;
	uint32_t at;
};
inline constexpr uint32_t NO_GROUP = UINT32_MAX;

// What a section computes.  The members the kernel reads come first, so
// that they share as few cache lines as can be.
struct section_plan {
	std::vector<fast_rate> fast;
	std::vector<field_at> c_fixed;
	std::vector<uint16_t> c_other;
	std::vector<field_at> g_fixed;
	std::vector<uint16_t> g_other;
	std::vector<simple_value> simple;
	std::vector<formula_plan> formulas;
	std::vector<single_group> single_groups;
	std::vector<uint32_t> multi_groups;
	std::vector<other_stat> other_stats;
	// The groups, flat: fields of group i at group_fields[group_begin[i]],
	// group_count[i] of them; its sums at group_at[i] of an accumulator.
	std::vector<uint16_t> group_fields;
	std::vector<uint32_t> group_begin, group_count;
	std::vector<uint32_t> group_at;
	int offline_group = -1;
	std::vector<uint32_t> gauge_at; // by field: where a gauge's last end value is
	uint32_t acc_size = 0;
	std::vector<const field_desc *> keys; // fields that name an item
	bool per_processor = false, keys_in_first_item = false, disk = false;
	bool all_recorded = true; // section_def::all_recorded
	bool has_nth = false;     // nth_name is not empty
	std::vector<value_plan> values;

	section_info info;
	const activity_description *act = nullptr;
	const section_def *def = nullptr;
	std::vector<const field_desc *> fields; // numeric fields, layout order
	std::vector<std::vector<uint16_t>> groups;
	std::vector<uint32_t> stats_at; // by value: where [min, max(, sum, count)] are
	std::vector<std::string> key_names;
	std::string nth_name;
};

section_plan plan_section(const activity_description &act);

} // namespace pym
