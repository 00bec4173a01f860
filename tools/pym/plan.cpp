// The plan of a section (see plan.h).
#include "tools/pym/plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "registry/descriptions.h"

namespace pym {

bool counter_delta(const field_desc &f, const unsigned char *p, const unsigned char *c, double &d)
{
	switch (f.kind) {
	case field_kind::u64:
	case field_kind::long_slot:
	case field_kind::u32:
	case field_kind::i32:
		return fixed_delta(counter_width_of(f), p, c, d);
	case field_kind::i64: {
		int64_t a = load_as<int64_t>(p), b = load_as<int64_t>(c);
		d = static_cast<double>(static_cast<uint64_t>(b) - static_cast<uint64_t>(a));
		return b >= a;
	}
	case field_kind::u8: {
		uint8_t a = *p, b = *c;
		d = b >= a ? b - a : b + 256.0 - a;
		return true;
	}
	case field_kind::f64: {
		double a = load_as<double>(p), b = load_as<double>(c);
		d = b - a;
		return std::isfinite(d) && d >= 0;
	}
	case field_kind::text:
	case field_kind::pad:
		break;
	}
	return false;
}

namespace {

bool is_numeric(field_kind k)
{
	return k != field_kind::text && k != field_kind::pad;
}

double rate_of_field(const double *d, const double *, double s)
{
	return d[0] / s;
}

double gauge_of_field(const double *, const double *g, double)
{
	return g[0];
}

// The numeric field of that name.  The names of the section table are
// proved to be fields when compiling (inputs_are_fields).
uint16_t field_index(const section_plan &rt, const char *name)
{
	for (size_t i = 0; i < rt.fields.size(); ++i)
		if (!std::strcmp(rt.fields[i]->name, name))
			return static_cast<uint16_t>(i);
	return 0;
}

const field_desc *layout_field(const record_layout &l, const char *name)
{
	for (const field_desc &f : l.fields)
		if (!std::strcmp(f.name, name))
			return &f;
	return nullptr;
}

int group_of(section_plan &rt, std::vector<uint16_t> fields)
{
	std::sort(fields.begin(), fields.end());
	for (size_t i = 0; i < rt.groups.size(); ++i)
		if (rt.groups[i] == fields)
			return static_cast<int>(i);
	rt.groups.push_back(std::move(fields));
	return static_cast<int>(rt.groups.size() - 1);
}

void add_value(section_plan &rt, std::string name, std::string unit, formula f, combine how, bool signed_ok,
	       std::vector<uint16_t> d, std::vector<uint16_t> g)
{
	value_plan v{f.one, f.over, d.empty() ? combine::mean : how, signed_ok, std::move(d), std::move(g)};
	if (!v.d.empty())
		v.group = group_of(rt, v.d);
	// A formula of the table that is the rate of its one counter, or the
	// end value of its one gauge, is computed as the layout's own values
	// are: the same figures, without a formula's gathering and call.
	// Divided, it stays a formula that says so (formula_plan).
	bool one_rate = f.one == rate_of_field || (f.field == one_field::rate && f.divisor == 1);
	bool one_gauge = f.one == gauge_of_field || (f.field == one_field::gauge && f.divisor == 1);
	v.field = f.field;
	v.divisor = f.divisor;
	if (one_rate && v.d.size() == 1 && v.g.empty()) {
		v.kind = value_kind::field_rate;
		v.f0 = v.d[0];
	} else if (one_gauge && v.g.size() == 1 && v.d.empty()) {
		v.kind = value_kind::field_gauge;
		v.f0 = v.g[0];
	}
	rt.values.push_back(std::move(v));
	rt.info.values.push_back({std::move(name), rt.values.back().how, std::move(unit)});
}

// The values: from the layout, then the table's.
void plan_values(section_plan &rt)
{
	const section_def &def = *rt.def;
	if (def.layout_values) {
		for (size_t i = 0; i < rt.fields.size(); ++i) {
			const field_desc &f = *rt.fields[i];
			auto idx = static_cast<uint16_t>(i);
			if (f.role == field_role::counter)
				add_value(rt, f.name, reported_unit(f), {rate_of_field, nullptr},
					  combine::sums, false, {idx}, {});
			else if (f.role == field_role::gauge)
				add_value(rt, f.name, reported_unit(f), {gauge_of_field, nullptr},
					  combine::mean,
					  f.kind == field_kind::f64 || f.kind == field_kind::i64 ||
						  f.kind == field_kind::i32,
					  {}, {idx});
		}
	}
	for (const value_def &vd : def.values) {
		std::vector<uint16_t> d, g;
		for (const char *n : vd.deltas)
			if (n)
				d.push_back(field_index(rt, n));
		for (const char *n : vd.gauges)
			if (n)
				g.push_back(field_index(rt, n));
		add_value(rt, vd.name, vd.unit, vd.eval, vd.how, false, std::move(d), std::move(g));
	}
	std::vector<uint16_t> off;
	for (const char *n : def.offline_when_zero)
		if (n)
			off.push_back(field_index(rt, n));
	if (!off.empty())
		rt.offline_group = group_of(rt, off);
	for (const auto &gr : rt.groups) {
		rt.group_begin.push_back(static_cast<uint32_t>(rt.group_fields.size()));
		rt.group_count.push_back(static_cast<uint32_t>(gr.size()));
		rt.group_fields.insert(rt.group_fields.end(), gr.begin(), gr.end());
	}
}

// Sorts the values and fields into the kernel's loops and lays out the
// accumulator (see plan.h).
void plan_loops(section_plan &rt)
{
	std::vector<uint8_t> fast_group(rt.groups.size()), fast_value(rt.values.size());
	std::vector<uint8_t> fast_field(rt.fields.size());
	constexpr uint32_t NOT_YET = UINT32_MAX;
	rt.group_at.assign(rt.groups.size(), NOT_YET);
	rt.stats_at.assign(rt.values.size(), NOT_YET);
	uint32_t at = 0;
	for (size_t vi = 0; vi < rt.values.size(); ++vi) {
		const value_plan &v = rt.values[vi];
		if (v.kind != value_kind::field_rate || rt.offline_group >= 0 || v.group < 0)
			continue;
		auto gi = static_cast<size_t>(v.group);
		const field_desc &f = *rt.fields[v.f0];
		if (fast_group[gi] || rt.group_count[gi] != 1 || !has_counter_width(f.kind))
			continue;
		fast_group[gi] = fast_value[vi] = fast_field[v.f0] = 1;
		rt.group_at[gi] = at;
		rt.stats_at[vi] = at + 2;
		rt.fast.push_back({f.offset, v.f0, static_cast<uint16_t>(vi), at, counter_width_of(f)});
		at += 4;
	}
	for (fast_rate &fr : rt.fast) {
		for (size_t vi = 0; vi < rt.values.size(); ++vi)
			if (!fast_value[vi] && rt.values[vi].kind != value_kind::field_gauge &&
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
		const value_plan &v = rt.values[vi];
		bool mean = v.how == combine::mean;
		// Without offline items a value is added to its figures as it
		// is made; the kernel adds the others' after.
		bool at_once = rt.offline_group < 0 && (v.kind != value_kind::formula || v.over != nullptr);
		if (!at_once)
			rt.other_stats.push_back({at, static_cast<uint16_t>(vi), mean});
		at += mean ? 4 : 2;
	}
	std::vector<uint8_t> c(rt.fields.size()), g(rt.fields.size());
	for (const value_plan &v : rt.values) {
		for (uint16_t i : v.d)
			c[i] = 1;
		for (uint16_t i : v.g)
			g[i] = 1;
	}
	for (const auto &gr : rt.groups)
		for (uint16_t i : gr)
			c[i] = 1;
	rt.gauge_at.assign(rt.fields.size(), NO_GROUP);
	for (size_t i = 0; i < rt.fields.size(); ++i)
		if (g[i])
			rt.gauge_at[i] = at++;
	rt.acc_size = at;
	for (size_t i = 0; i < rt.fields.size(); ++i) {
		auto idx = static_cast<uint16_t>(i);
		const field_desc &f = *rt.fields[i];
		if (c[i] && !fast_field[i]) {
			if (has_counter_width(f.kind))
				rt.c_fixed.push_back({idx, counter_width_of(f), f.offset, NO_GROUP});
			else
				rt.c_other.push_back(idx);
		}
		if (!g[i])
			continue;
		if (f.kind == field_kind::u64 || f.kind == field_kind::long_slot)
			rt.g_fixed.push_back({idx, counter_width::u64, f.offset, rt.gauge_at[i]});
		else if (f.kind == field_kind::u32)
			rt.g_fixed.push_back({idx, counter_width::u32, f.offset, rt.gauge_at[i]});
		else
			rt.g_other.push_back(idx);
	}
	for (size_t vi = 0; vi < rt.values.size(); ++vi) {
		value_plan &v = rt.values[vi];
		auto at_v = static_cast<uint16_t>(vi);
		if (fast_value[vi]) {
			continue;
		} else if (v.kind == value_kind::field_rate) {
			rt.simple.push_back(
				{at_v, v.f0, simple_kind::rate, v.signed_ok, v.how == combine::mean});
		} else if (v.kind == value_kind::field_gauge) {
			field_kind k = rt.fields[v.f0]->kind;
			bool plain = !v.signed_ok && (k == field_kind::u64 || k == field_kind::u32 ||
						      k == field_kind::long_slot || k == field_kind::u8);
			rt.simple.push_back({at_v, v.f0,
					     plain ? simple_kind::plain_gauge : simple_kind::checked_gauge,
					     v.signed_ok, v.how == combine::mean});
		} else {
			formula_plan f{v.over,
				       v.eval,
				       at_v,
				       static_cast<uint8_t>(v.d.size()),
				       static_cast<uint8_t>(v.g.size()),
				       v.signed_ok,
				       v.how == combine::mean,
				       false,
				       v.field,
				       v.divisor,
				       {},
				       {}};
			std::copy(v.d.begin(), v.d.end(), f.d);
			std::copy(v.g.begin(), v.g.end(), f.g);
			if (!rt.formulas.empty()) {
				const formula_plan &before = rt.formulas.back();
				f.same_inputs = before.field == one_field::none &&
						before.deltas == f.deltas && before.gauges == f.gauges &&
						std::equal(f.d, f.d + f.deltas, before.d) &&
						std::equal(f.g, f.g + f.gauges, before.g);
			}
			rt.formulas.push_back(f);
		}
	}
	for (size_t gi = 0; gi < rt.groups.size(); ++gi) {
		if (fast_group[gi])
			continue;
		if (rt.group_count[gi] != 1) {
			rt.multi_groups.push_back(static_cast<uint32_t>(gi));
			continue;
		}
		uint16_t f = rt.group_fields[rt.group_begin[gi]];
		auto fixed = std::find_if(rt.c_fixed.begin(), rt.c_fixed.end(),
					  [&](const field_at &k) { return k.field == f; });
		if (fixed != rt.c_fixed.end() && fixed->at == NO_GROUP)
			fixed->at = rt.group_at[gi];
		else
			rt.single_groups.push_back({f, rt.group_at[gi]});
	}
}

// The fields that name an item and the names of its key parts.
void plan_items(section_plan &rt)
{
	const section_def &def = *rt.def;
	const activity_description &act = *rt.act;
	const record_layout &l = *act.layout;
	const item_naming naming = item_naming_of(act);
	rt.per_processor = naming.item == item_numbering::processor;
	rt.keys_in_first_item = naming.keys_in_first_item;
	rt.disk = def.disk_device;
	rt.all_recorded = def.all_recorded;
	const char *nth = naming.nth_label;
	rt.nth_name = nth ? nth : "";
	rt.has_nth = !rt.nth_name.empty();
	if (def.key_fields[0]) {
		for (size_t i = 0; i < def.key_fields.size() && def.key_fields[i]; ++i) {
			rt.keys.push_back(layout_field(l, def.key_fields[i]));
			rt.key_names.push_back(def.key_names[i]);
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
	rt.info.single_item = !rt.per_processor && rt.keys.empty() && !act.counted && !act.sub_items;
	if (!rt.per_processor && rt.keys.empty())
		rt.info.key_names.push_back("index");
	else if (rt.per_processor && rt.keys.empty() && act.sub_items)
		rt.info.key_names.push_back("sub_item");
}

} // namespace

section_plan plan_section(const activity_description &act)
{
	static const section_def layout_only{};
	section_plan rt;
	rt.act = &act;
	const section_def *def = find_section_def(act.id);
	rt.def = def ? def : &layout_only;
	rt.info.name = section_name(act.id);
	rt.info.activity_id = act.id;
	for (const field_desc &f : act.layout->fields)
		if (is_numeric(f.kind))
			rt.fields.push_back(&f);
	plan_values(rt);
	plan_loops(rt);
	plan_items(rt);
	return rt;
}

} // namespace pym
