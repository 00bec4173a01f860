// The readable text: the head, then every record field by field, each
// item on a line of its own; heads of a stream are records of their own.
#include <fmt/format.h>

#include "dump.h"
#include "head_text.h"
#include "values.h"

namespace {

struct text_state {
	size_t record = 0; // the number of the next record (heads count)
};

void text_head(dump &d, const head_event &h, bool first)
{
	text_state &s = state_of<text_state>(d);
	std::string out;
	if (!first)
		out += fmt::format("record {}: head\n", s.record++);
	head_dump_text(out, h, d.sel);
	out_put(d.out, out);
	out_record_done(d.out);
}

void items_text(std::string &out, const std::string &name, const sample_activity &a)
{
	const size_t size = a.entry->entry.item_size;
	const size_t records = a.bytes.size() / size;
	for (size_t i = 0; i < records; ++i) {
		out += fmt::format("  {}[{}]: ", name, i);
		std::span<const unsigned char> rec = a.bytes.subspan(i * size, size);
		if (a.entry->layout)
			fields_dump_text(out, *a.entry->layout, rec.data());
		else
			out += hex(rec);
		out += '\n';
	}
	if (records == 0)
		out += fmt::format("  {}: no items\n", name);
}

void text_record(dump &d, const record_event &r)
{
	text_state &s = state_of<text_state>(d);
	const sample_header &h = r.header;
	std::string out = fmt::format("record {}: {} {:02}:{:02}:{:02}", s.record++,
				      record_type_name(h.record_type), h.hour, h.minute, h.second);
	// The header's other fields; the time of day stands in front.
	const auto *hb = reinterpret_cast<const unsigned char *>(&h);
	for (const field_desc &f : sample_header_layout.fields) {
		std::string_view n = f.name;
		if (f.kind == field_kind::pad || n == "hour" || n == "minute" || n == "second")
			continue;
		out += fmt::format(" {}={}", n, field_dump_text(f, hb));
	}
	if (h.record_type == REC_RESTART)
		out += fmt::format(" cpu_items={}", r.cpu_items);
	else if (h.record_type == REC_COMMENT)
		out += fmt::format(" comment=\"{}\"", r.comment);
	out += '\n';
	for (size_t i = 0; i < r.activities.size() && i < d.shown.size(); ++i)
		if (d.shown[i] >= 0) {
			const sample_activity &a = r.activities[static_cast<size_t>(d.shown[i])];
			items_text(out, entry_name(*r.activities[i].entry), a);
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
