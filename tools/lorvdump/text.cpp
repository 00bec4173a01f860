// The readable text: the head, then every record field by field, each
// item on a line of its own named by its key (the processor, interface,
// device, mount point...); heads of a stream are records of their own.
// Times are shown in UTC, as ISO 8601 with "Z"; the head line says so.
#include <fmt/format.h>

#include <cstring>
#include <map>

#include "tools/common/disk_names.h"
#include "tools/common/escape.h"
#include "tools/lorvdump/dump.h"
#include "tools/lorvdump/head_text.h"
#include "tools/lorvdump/names.h"
#include "tools/lorvdump/values.h"

namespace {

// The text of items held before it goes to the output.
constexpr size_t ITEMS_HELD = 16 * 1024;

struct text_state {
	size_t record = 0;      // the number of the next record (heads count)
	bool this_host = false; // the head's host is this machine (disk names)
	std::map<const activity_description *, item_shape> shapes;
	std::map<uint64_t, std::string> disks; // device numbers -> name, for the head's host
	std::string input;                     // the input whose head was shown last
};

void text_head(dump &d, const head_event &h, bool first)
{
	text_state &s = state_of<text_state>(d);
	std::string out;
	if (d.several_inputs && d.input != s.input) {
		// The first head of the next input names it.
		s.input = d.input;
		out += fmt::format("input: {}\n", d.input);
	}
	if (!first)
		out += fmt::format("record {}: head\n", s.record++);
	head_dump_text(out, h, d.sel);
	out_put(d.out, out);
	out_record_done(d.out);
	s.this_host = is_this_host(
		std::string_view(h.header.nodename, strnlen(h.header.nodename, sizeof h.header.nodename)));
	s.disks.clear();
}

const field_desc *field_named(const record_layout &l, std::string_view name)
{
	for (const field_desc &f : l.fields)
		if (name == f.name)
			return &f;
	return nullptr;
}

// The name of a disk item's device, as the reports show it.
const std::string &disk_name(text_state &s, const record_layout &l, const unsigned char *rec)
{
	const field_desc *maj = field_named(l, "dev_major"), *min = field_named(l, "dev_minor");
	const uint32_t major = maj ? static_cast<uint32_t>(field_u64(*maj, rec)) : 0;
	const uint32_t minor = min ? static_cast<uint32_t>(field_u64(*min, rec)) : 0;
	const uint64_t key = (static_cast<uint64_t>(major) << 32) | minor;
	auto found = s.disks.find(key);
	if (found == s.disks.end())
		found = s.disks.emplace(key, disk_display_name(major, minor, s.this_host)).first;
	return found->second;
}

// " cpu=all", " interface=\"eth0\"", ...: the item's key as the tables
// name it (text keys quoted as the fields are).
void item_key_text(std::string &out, const item_shape &shape, const std::vector<std::string> &names,
		   const std::vector<std::string> &labels)
{
	const size_t positions = (shape.item != numbering::none) + (shape.sub != numbering::none);
	for (size_t i = 0; i < labels.size() && i < names.size(); ++i) {
		const bool key = i >= positions && i - positions < shape.keys.size();
		const bool quoted = key && shape.keys[i - positions]->kind == field_kind::text;
		out += quoted ? fmt::format(" {}=\"{}\"", names[i], escaped(labels[i], true))
			      : fmt::format(" {}={}", names[i], escaped(labels[i]));
	}
}

// The lines of an activity's items, handed to the output as they are
// made (a record of a million items takes the memory of a few lines).
void items_text(text_state &s, output &o, std::string &out, const std::string &name, const sample_activity &a)
{
	const size_t size = a.entry->entry.item_size;
	const size_t records = a.bytes.size() / size;
	const item_shape *shape = nullptr;
	std::vector<std::string> names, labels;
	if (a.entry->layout && a.entry->act && a.entry->layout == a.entry->act->layout && a.items2 > 0) {
		auto found = s.shapes.find(a.entry->act);
		if (found == s.shapes.end())
			found = s.shapes.emplace(a.entry->act, shape_of(*a.entry->act)).first;
		shape = &found->second;
		names = label_names(*shape);
	}
	std::optional<item_labeler> namer;
	if (shape)
		namer.emplace(item_labeler{*shape, a, a.items2});
	for (size_t i = 0; i < records; ++i) {
		out += fmt::format("  {}[{}]", name, i);
		std::span<const unsigned char> rec = a.bytes.subspan(i * size, size);
		if (shape) {
			if (a.entry->act->id == A_DISK)
				out += fmt::format(" device=\"{}\"",
						   escaped(disk_name(s, *a.entry->layout, rec.data()), true));
			item_labels(*namer, i, labels);
			item_key_text(out, *shape, names, labels);
		}
		out += ": ";
		if (a.entry->layout)
			fields_dump_text(out, *a.entry->layout, rec.data());
		else
			out += hex(rec);
		out += '\n';
		if (out.size() >= ITEMS_HELD) {
			out_put(o, out);
			out.clear();
		}
	}
	if (records == 0)
		out += fmt::format("  {}: no items\n", name);
}

void text_record(dump &d, const record_event &r)
{
	text_state &s = state_of<text_state>(d);
	const sample_header &h = r.header;
	std::string out = fmt::format("record {}: {} {}", s.record++, record_type_name(h.record_type),
				      utc_iso_text(h.timestamp));
	// The header's other fields; its time (the time stamp, and the time
	// of day of the recording host's clock) stands in front as a date.
	const auto *hb = reinterpret_cast<const unsigned char *>(&h);
	for (const field_desc &f : sample_header_layout.fields) {
		std::string_view n = f.name;
		if (f.kind == field_kind::pad || n == "hour" || n == "minute" || n == "second" ||
		    n == "timestamp")
			continue;
		out += fmt::format(" {}={}", n, field_dump_text(f, hb));
	}
	if (h.record_type == REC_RESTART)
		out += fmt::format(" cpu_items={}", r.cpu_items);
	else if (h.record_type == REC_COMMENT)
		out += fmt::format(" comment=\"{}\"", escaped(r.comment, true));
	out += '\n';
	for (size_t i = 0; i < r.activities.size() && i < d.shown.size(); ++i)
		if (d.shown[i] >= 0) {
			const sample_activity &a = r.activities[static_cast<size_t>(d.shown[i])];
			items_text(s, d.out, out, entry_name(*r.activities[i].entry), a);
		}
	out_put(d.out, out);
	out_record_done(d.out);
}

void text_finish(dump &d, bool complete, bool headless)
{
	if (headless)
		return;
	out_put(d.out, complete ? "end: complete\n" : "end: incomplete (the last record is cut short)\n");
}

} // namespace

const renderer text_renderer{text_head, text_record, text_finish};
