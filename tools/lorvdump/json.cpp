// The document form: one JSON document {"file", "activities", "records",
// "complete"}, written as the records arrive.  Each record is written item
// by item at its depth in the document (memory holds one item's value,
// whatever the size of the record).
#include <fmt/format.h>

#include "tools/lorvdump/decode.h"
#include "tools/lorvdump/dump.h"
#include "tools/lorvdump/head_text.h"
#include "tools/lorvdump/values.h"

using json = nlohmann::ordered_json;

namespace {

struct json_state {
	bool any_record = false;
};

// A value written with one space of indent a level, at depth levels.
std::string at_depth(const json &v, int depth)
{
	std::string s = v.dump(1, ' ', false, json::error_handler_t::replace);
	std::string out;
	out.reserve(s.size() + s.size() / 8);
	for (char c : s) {
		out += c;
		if (c == '\n')
			out.append(static_cast<size_t>(depth), ' ');
	}
	return out;
}

void put_record(dump &d, const json &rec)
{
	json_state &s = state_of<json_state>(d);
	out_put(d.out, s.any_record ? ",\n  " : "[\n  ");
	s.any_record = true;
	out_put(d.out, at_depth(rec, 2));
	out_record_done(d.out);
}

void json_head(dump &d, const head_event &h, bool first)
{
	json head = head_json(h, d.sel);
	if (first) {
		// Of several inputs, the document names the first.
		std::string input =
			d.several_inputs
				? " \"input\": " +
					  json(d.input).dump(-1, ' ', false, json::error_handler_t::replace) +
					  ",\n"
				: "";
		out_put(d.out, "{\n" + input + " \"file\": " + at_depth(head["file"], 1) +
				       ",\n \"activities\": " + at_depth(head["activities"], 1) +
				       ",\n \"records\": ");
		return;
	}
	head["type"] = "head";
	if (d.several_inputs)
		head["input"] = d.input;
	put_record(d, head);
}

// A record written as it is read, item by item, so that a record of a
// million items takes the memory of one: the same text as record_json's
// value dumped with one space of indent a level at depth levels, or, with
// depth -1, on one line.
void put_record_streamed(dump &d, const record_event &r, int depth)
{
	const bool lines = depth >= 0;
	auto indent = [&](int extra) {
		return lines ? "\n" + std::string(static_cast<size_t>(depth + extra), ' ') : std::string();
	};
	auto text = [&](const json &v, int at) {
		return lines ? at_depth(v, at) : v.dump(-1, ' ', false, json::error_handler_t::replace);
	};
	const std::string colon = lines ? "\": " : "\":";
	// The header's members: record_json's value without its data.
	json head = record_json(r, {});
	json data = head.contains("data") ? std::move(head["data"]) : json();
	head.erase("data");
	std::string out = "{";
	bool first = true;
	for (auto it = head.begin(); it != head.end(); ++it) {
		out += (first ? "" : ",") + indent(1) + text(json(it.key()), 0) + colon.substr(1) +
		       text(it.value(), depth + 1);
		first = false;
	}
	if (data.is_null()) {
		out += indent(0) + "}";
		out_put(d.out, out);
		return;
	}
	out += (first ? "" : ",") + indent(1) + "\"data" + colon + "{";
	out_put(d.out, out);
	bool any_activity = false;
	for (size_t i = 0; i < r.activities.size() && i < d.shown.size(); ++i) {
		if (d.shown[i] < 0)
			continue;
		const sample_activity &a = r.activities[static_cast<size_t>(d.shown[i])];
		const size_t size = a.entry->entry.item_size;
		out_put(d.out, (any_activity ? "," : "") + indent(2) +
				       text(json(entry_name(*r.activities[i].entry)), 0) + colon.substr(1) +
				       "[");
		any_activity = true;
		bool any_item = false;
		for (size_t k = 0; k + size <= a.bytes.size(); k += size) {
			json item;
			if (!a.entry->layout) {
				item = hex(a.bytes.subspan(k, size));
			} else {
				item = json::object();
				for (const field_desc &f : a.entry->layout->fields)
					if (f.kind != field_kind::pad)
						item[f.name] = field_json(f, a.bytes.data() + k);
			}
			out_put(d.out, (any_item ? "," : "") + indent(3) + text(item, depth + 3));
			any_item = true;
		}
		out_put(d.out, any_item ? indent(2) + "]" : "]");
	}
	out_put(d.out, (any_activity ? indent(1) : "") + "}" + indent(0) + "}");
}

void json_record(dump &d, const record_event &r)
{
	json_state &s = state_of<json_state>(d);
	out_put(d.out, s.any_record ? ",\n  " : "[\n  ");
	s.any_record = true;
	put_record_streamed(d, r, 2);
	out_record_done(d.out);
}

void json_finish(dump &d, bool complete, bool headless)
{
	json_state &s = state_of<json_state>(d);
	if (headless)
		out_put(d.out, "{\n \"file\": {},\n \"activities\": [],\n \"records\": ");
	out_put(d.out, s.any_record ? "\n ]" : "[]");
	out_put(d.out, fmt::format(",\n \"complete\": {}\n}}\n", complete ? "true" : "false"));
}

} // namespace

json record_json(const record_event &r, const std::vector<int> &shown)
{
	json rec = json::object();
	rec["type"] = record_type_name(r.header.record_type);
	const auto *hb = reinterpret_cast<const unsigned char *>(&r.header);
	for (const field_desc &f : sample_header_layout.fields) {
		if (f.kind == field_kind::pad)
			continue;
		rec[f.name] = field_json(f, hb);
		// The time stamp as a date, in UTC.
		if (std::string_view(f.name) == "timestamp")
			rec["time"] = utc_iso_text(r.header.timestamp);
	}
	if (r.header.record_type == REC_RESTART) {
		rec["cpu_items"] = r.cpu_items;
	} else if (r.header.record_type == REC_COMMENT) {
		rec["comment"] = std::string(r.comment);
	} else {
		json data = json::object();
		for (size_t i = 0; i < r.activities.size() && i < shown.size(); ++i) {
			if (shown[i] < 0)
				continue;
			const sample_activity &a = r.activities[static_cast<size_t>(shown[i])];
			const size_t size = a.entry->entry.item_size;
			json items = json::array();
			for (size_t k = 0; k + size <= a.bytes.size(); k += size) {
				const unsigned char *item = a.bytes.data() + k;
				if (!a.entry->layout) {
					items.push_back(hex(a.bytes.subspan(k, size)));
					continue;
				}
				json obj = json::object();
				for (const field_desc &f : a.entry->layout->fields)
					if (f.kind != field_kind::pad)
						obj[f.name] = field_json(f, item);
				items.push_back(std::move(obj));
			}
			data[entry_name(*r.activities[i].entry)] = std::move(items);
		}
		rec["data"] = std::move(data);
	}
	return rec;
}

const renderer json_renderer{json_head, json_record, json_finish};

// JSON Lines: one object per head and per record, and a last one that
// says whether the input was read to its end.
namespace {

void put_line(dump &d, json &v)
{
	out_put(d.out, v.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
	out_record_done(d.out);
}

void jsonl_head(dump &d, const head_event &h, bool)
{
	json head = json::object();
	head["type"] = "head";
	json parts = head_json(h, d.sel);
	head["file"] = std::move(parts["file"]);
	head["activities"] = std::move(parts["activities"]);
	if (d.several_inputs)
		head["input"] = d.input;
	put_line(d, head);
}

void jsonl_record(dump &d, const record_event &r)
{
	put_record_streamed(d, r, -1);
	out_put(d.out, "\n");
	out_record_done(d.out);
}

void jsonl_finish(dump &d, bool complete, bool)
{
	json end = json::object();
	end["type"] = "end";
	end["complete"] = complete;
	put_line(d, end);
}

} // namespace

const renderer jsonl_renderer{jsonl_head, jsonl_record, jsonl_finish};
