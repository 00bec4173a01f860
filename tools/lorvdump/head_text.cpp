#include "head_text.h"

#include <fmt/format.h>

#include "dump.h"
#include "values.h"

using json = nlohmann::ordered_json;

const char *entry_note(const head_entry &e)
{
	return e.act && !e.layout ? "record version unknown to this decoder: items shown as hex" : nullptr;
}

namespace {

const unsigned char *bytes_of(const void *p)
{
	return static_cast<const unsigned char *>(p);
}

void add_fields(json &obj, const record_layout &l, const unsigned char *rec)
{
	for (const field_desc &f : l.fields)
		if (f.kind != field_kind::pad)
			obj[f.name] = field_json(f, rec);
}

} // namespace

json head_json(const head_event &h, const selection &sel)
{
	json file = json::object();
	file["signature"] = h.preamble.signature;
	file["format_number"] = h.preamble.format_number;
	add_fields(file, file_preamble_layout, bytes_of(&h.preamble));
	add_fields(file, data_file_header_layout, bytes_of(&h.header));
	json acts = json::array();
	for (const head_entry &he : h.entries) {
		if (!activity_selected(sel, he))
			continue;
		const activity_entry &e = he.entry;
		json aj = json::object();
		aj["id"] = e.id;
		aj["name"] = entry_name(he);
		aj["magic"] = e.magic;
		aj["items"] = e.items_initial;
		aj["items2"] = e.items2;
		aj["item_size"] = e.item_size;
		aj["counted"] = e.counted != 0;
		if (const char *note = entry_note(he))
			aj["note"] = note;
		acts.push_back(std::move(aj));
	}
	json head = json::object();
	head["file"] = std::move(file);
	head["activities"] = std::move(acts);
	return head;
}

void head_dump_text(std::string &out, const head_event &h, const selection &sel)
{
	out += fmt::format("file: signature={} format_number={} ", h.preamble.signature,
			   h.preamble.format_number);
	fields_dump_text(out, file_preamble_layout, bytes_of(&h.preamble));
	out += ' ';
	fields_dump_text(out, data_file_header_layout, bytes_of(&h.header));
	out += '\n';
	for (const head_entry &he : h.entries) {
		if (!activity_selected(sel, he))
			continue;
		const activity_entry &e = he.entry;
		out += fmt::format("activity {}: id={} magic={} items={} items2={} item_size={} counted={}",
				   entry_name(he), e.id, e.magic, e.items_initial, e.items2, e.item_size,
				   e.counted ? "true" : "false");
		if (const char *note = entry_note(he))
			out += fmt::format(" note=\"{}\"", note);
		out += '\n';
	}
}
