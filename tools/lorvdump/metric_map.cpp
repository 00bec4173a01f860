#include "tools/lorvdump/metric_map.h"

#include <fmt/format.h>

#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>

#include "registry/descriptions.h"
#include "tools/common/disk_names.h"
#include "tools/common/escape.h"

namespace {

double convert(export_conv c, double v, double hz)
{
	switch (c) {
	case export_conv::ticks:
		return v / hz;
	case export_conv::kib:
		return v * 1024;
	case export_conv::sectors:
		return v * 512;
	case export_conv::ms:
	case export_conv::milli:
		return v / 1000;
	case export_conv::us:
		return v / 1e6;
	case export_conv::cs:
	case export_conv::hundredths:
		return v / 100;
	case export_conv::hundredth_pct:
		return v / 10000;
	case export_conv::centimhz:
		return v * 10000;
	case export_conv::mbps:
		return v * 125000;
	case export_conv::none:
	case export_conv::duplex:
		break;
	}
	return v;
}

// The host's info metric, exported with every record.
const metric_family host_info{
	"lorv_host", metric_type::info, "",
	"The host of the records: node name, kernel clock tick rate and processor count."};

// A family's type follows from its fields' role.
metric_type type_of(const field_desc &f)
{
	if (f.exported.conv == export_conv::duplex)
		return metric_type::info;
	return f.role == field_role::counter ? metric_type::counter : metric_type::gauge;
}

// The families of the field lists' export columns, the host's first, then
// in table and field order; and the family of each exported field.
struct family_index {
	std::deque<metric_family> families;
	std::vector<const metric_family *> order;
	std::unordered_map<const field_desc *, const metric_family *> of_field;
};

const family_index &families()
{
	static const family_index index = [] {
		family_index x;
		x.order.push_back(&host_info);
		for (const activity_description &a : activity_descriptions)
			for (const field_desc &f : a.layout->fields) {
				if (!f.exported.family)
					continue;
				const metric_family *found = nullptr;
				for (const metric_family *p : x.order)
					if (std::strcmp(p->name, f.exported.family) == 0)
						found = p;
				if (!found) {
					x.families.push_back({f.exported.family, type_of(f), f.exported.unit,
							      f.exported.help});
					found = &x.families.back();
					x.order.push_back(found);
				}
				x.of_field[&f] = found;
			}
		return x;
	}();
	return index;
}

// An activity's exported fields and labelled keys, in field-list order.
struct resolved {
	std::vector<const field_desc *> fields;
	std::vector<const metric_family *> families; // per field
	std::vector<std::string> sample_names;       // per field: name with _total or _info
	std::vector<const field_desc *> keys;
	const field_desc *minor = nullptr; // disks
};

std::string sample_name(const metric_family &f)
{
	std::string n = f.name;
	if (f.type == metric_type::counter)
		n += "_total";
	else if (f.type == metric_type::info)
		n += "_info";
	return n;
}

// A linear search by name, which is why resolve() keeps its results. The pointer leads into l and
// lives no longer than its fields.
const field_desc *find(const record_layout &l, const char *name)
{
	for (const field_desc &f : l.fields)
		if (std::strcmp(f.name, name) == 0)
			return &f;
	return nullptr;
}

} // namespace

struct metric_mapper_state {
	std::string host;
	std::string ticks, processors, sysname, release, machine;
	double hz = 100;
	bool this_host = false;
	std::map<const activity_description *, resolved> layouts;
	std::map<std::pair<uint32_t, uint32_t>, std::string> disk_names;
	// Scratch, kept to reuse its memory.
	std::vector<std::string> values;
	std::vector<metric_label> labels;
	std::map<std::vector<std::string>, uint32_t> nth;
};

metric_mapper::metric_mapper() : s(std::make_unique<metric_mapper_state>()) {}
metric_mapper::~metric_mapper() = default;

namespace {

const resolved &resolve(metric_mapper_state &s, const activity_description &a)
{
	auto [it, fresh] = s.layouts.try_emplace(&a);
	resolved &r = it->second;
	if (fresh) {
		const family_index &x = families();
		for (const field_desc &f : a.layout->fields) {
			if (f.exported.family) {
				r.fields.push_back(&f);
				r.families.push_back(x.of_field.at(&f));
				r.sample_names.push_back(sample_name(*r.families.back()));
			}
			if (f.exported.key_label)
				r.keys.push_back(&f);
		}
		r.minor = find(*a.layout, "dev_minor");
	}
	return r;
}

// The value of a key field as its label shows it.
std::string key_text(metric_mapper_state &s, const field_desc *f, const field_desc *minor,
		     const unsigned char *rec, std::vector<std::pair<const char *, std::string>> &extra)
{
	switch (f->exported.key) {
	case key_format::text:
		return escaped(field_text(*f, rec));
	case key_format::decimal:
		return std::to_string(field_u64(*f, rec));
	case key_format::hex4:
		return fmt::format("{:04x}", field_u64(*f, rec));
	case key_format::khz_hz:
		return std::to_string(field_u64(*f, rec) * 1000);
	case key_format::disk: {
		uint32_t maj = static_cast<uint32_t>(field_u64(*f, rec));
		uint32_t min = minor ? static_cast<uint32_t>(field_u64(*minor, rec)) : 0;
		auto [it, fresh] = s.disk_names.try_emplace({maj, min});
		if (fresh)
			it->second = escaped(disk_display_name(maj, min, s.this_host));
		extra.emplace_back("major", std::to_string(maj));
		extra.emplace_back("minor", std::to_string(min));
		return it->second;
	}
	}
	return "";
}

} // namespace

// A text field of the head as the labels have it: escaped (escape.h),
// which also makes it UTF-8.
std::string text_of(const char *p, size_t n)
{
	return escaped(std::string_view(p, strnlen(p, n)));
}

void metric_head(metric_mapper &m, const head_event &h)
{
	metric_mapper_state &s = *m.s;
	const data_file_header &hd = h.header;
	s.host = text_of(hd.nodename, sizeof hd.nodename);
	s.sysname = text_of(hd.sysname, sizeof hd.sysname);
	s.release = text_of(hd.release, sizeof hd.release);
	s.machine = text_of(hd.machine, sizeof hd.machine);
	s.hz = hd.ticks_per_second ? hd.ticks_per_second : 100;
	s.ticks = std::to_string(hd.ticks_per_second);
	s.processors = std::to_string(hd.cpu_items ? hd.cpu_items - 1 : 0);
	s.this_host = is_this_host(std::string_view(hd.nodename, strnlen(hd.nodename, sizeof hd.nodename)));
	s.disk_names.clear();
}

void metric_record(metric_mapper &m, const record_event &r, const std::vector<int> &shown, metric_sink sink,
		   void *ctx)
{
	if (r.header.record_type != REC_SAMPLE && r.header.record_type != REC_LAST_SAMPLE)
		return;
	metric_mapper_state &s = *m.s;
	{
		static const std::string info_name = sample_name(host_info);
		const metric_label l[] = {
			{"host", s.host},       {"ticks_per_second", s.ticks}, {"processors", s.processors},
			{"sysname", s.sysname}, {"release", s.release},        {"machine", s.machine}};
		sink(ctx, {&host_info, info_name, l, 1});
	}
	for (size_t pos = 0; pos < r.activities.size(); ++pos) {
		if (!shown.empty() && (pos >= shown.size() || shown[pos] < 0))
			continue;
		const sample_activity &sa =
			r.activities[shown.empty() ? pos : static_cast<size_t>(shown[pos])];
		if (!sa.entry || !sa.entry->act || !sa.entry->layout)
			continue;
		const activity_description &a = *sa.entry->act;
		const resolved &rs = resolve(s, a);
		const item_naming naming = item_naming_of(a);
		// Aggregates are left out: item 0 of the per-processor items
		// (all processors), and a sub-item 0 that is the sum of the others.
		const bool per_cpu = naming.item == item_numbering::processor;
		size_t size = sa.entry->entry.item_size;
		uint32_t per = sa.items2 ? sa.items2 : 1;
		size_t records = sa.bytes.size() / size;
		s.nth.clear();
		std::vector<std::pair<const char *, std::string>> extra;
		std::string cpu;
		for (size_t i = 0; i < records; ++i) {
			size_t item = i / per, sub = i % per;
			if (per_cpu && item == 0)
				continue;
			if (naming.first_sub_is_sum && sub == 0)
				continue;
			const unsigned char *rec = sa.bytes.data() + i * size;
			const unsigned char *keyrec =
				naming.keys_in_first_item ? sa.bytes.data() + sub * size : rec;
			s.values.clear();
			s.labels.clear();
			extra.clear();
			s.labels.push_back({"host", s.host});
			if (per_cpu) {
				cpu = std::to_string(item - 1);
				s.labels.push_back({naming.item_label, cpu});
			}
			s.values.reserve(rs.keys.size() + 4);
			for (const field_desc *k : rs.keys)
				s.values.push_back(key_text(s, k, rs.minor, keyrec, extra));
			for (size_t k = 0; k < rs.keys.size(); ++k)
				s.labels.push_back({rs.keys[k]->exported.key_label, s.values[k]});
			for (const auto &[name, value] : extra)
				s.labels.push_back({name, value});
			std::string nth;
			if (const char *nth_label = naming.nth_label) {
				nth = std::to_string(s.nth[s.values]++);
				s.labels.push_back({nth_label, nth});
			}
			size_t base = s.labels.size();
			for (size_t k = 0; k < rs.fields.size(); ++k) {
				const field_desc *f = rs.fields[k];
				if (f->kind == field_kind::text || f->kind == field_kind::pad)
					continue;
				const field_export &fm = f->exported;
				double v;
				if (f->kind == field_kind::f64)
					v = field_f64(*f, rec);
				else if (field_is_signed(f->kind))
					v = static_cast<double>(field_i64(*f, rec));
				else
					v = static_cast<double>(field_u64(*f, rec));
				if (class_of(*f) != field_class::wide && field_u64(*f, rec) == SATURATED_32)
					continue; // saturated: the true value is unknown
				s.labels.resize(base);
				if (fm.conv == export_conv::duplex) {
					static constexpr const char *modes[] = {"unknown", "half", "full"};
					s.labels.push_back({"duplex", v >= 0 && v < 3
									      ? modes[static_cast<int>(v)]
									      : "unknown"});
					v = 1;
				} else {
					if (fm.conv == export_conv::mbps && v == 0)
						continue;
					v = convert(fm.conv, v, s.hz);
				}
				if (fm.label)
					s.labels.push_back({fm.label, fm.value});
				sink(ctx, {rs.families[k], rs.sample_names[k], s.labels, v});
			}
		}
	}
}

std::span<const metric_family *const> metric_families()
{
	return families().order;
}

void metric_series_key(const metric_sample &m, std::string &key)
{
	key.assign(m.name);
	for (const metric_label &l : m.labels) {
		key += '\xff';
		key.append(l.name);
		key += '=';
		key.append(l.value);
	}
}
