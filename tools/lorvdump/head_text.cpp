#include "tools/lorvdump/head_text.h"

#include <fmt/format.h>

#include "tools/lorvdump/dump.h"
#include "tools/lorvdump/values.h"

using json = nlohmann::ordered_json;

const char *entry_note(const head_entry &e)
{
	// An entry without act also gets null: the note is for a known activity whose record version
	// has no layout.
	return e.act && !e.layout ? "record version unknown to this decoder: items shown as hex" : nullptr;
}

namespace {

const unsigned char *bytes_of(const void *p)
{
	return static_cast<const unsigned char *>(p);
}

void add_fields(json &obj, const record_layout &l, const unsigned char *rec)
{
	// Assignment by name means that a field already set in obj keeps its place and takes the
	// layout's value.
	for (const field_desc &f : l.fields)
		if (f.kind != field_kind::pad)
			obj[f.name] = field_json(f, rec);
}

} // namespace

json head_json(const head_event &h, const selection &sel)
{
	// ordered_json writes keys in the order they were inserted, so the order of these assignments
	// is the order in the output.
	json file = json::object();
	file["signature"] = h.preamble.signature;
	file["format_number"] = h.preamble.format_number;
	add_fields(file, file_preamble_layout, bytes_of(&h.preamble));
	add_fields(file, data_file_header_layout, bytes_of(&h.header));
	// The creation time as a date, in UTC.
	file["created"] = utc_iso_text(h.header.creation_time);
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
	// The header's times as dates: the creation time in UTC, and the
	// creation day of the recording host's clock (year - 1900, month
	// from 0 and day, in its zone tz_name) as the date it stands for.
	const unsigned char *hb = bytes_of(&h.header);
	for (const field_desc &f : data_file_header_layout.fields) {
		std::string_view n = f.name;
		// The three creation date fields give one creation_date, printed at the place of
		// creation_year: year 126, month 11 and day 22 make 2026-12-22.
		if (f.kind == field_kind::pad || n == "creation_month" || n == "creation_day")
			continue;
		if (n == "creation_time")
			out += fmt::format(" creation_time={}", utc_iso_text(h.header.creation_time));
		else if (n == "creation_year")
			out += fmt::format(" creation_date={:04}-{:02}-{:02}",
					   int64_t{h.header.creation_year} + 1900,
					   h.header.creation_month + 1, h.header.creation_day);
		else
			out += fmt::format(" {}={}", n, field_dump_text(f, hb));
	}
	out += " times=UTC\n";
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
