#include "decode.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "datafile/format.h"
#include "registry/activity.h"

using json = nlohmann::ordered_json;

namespace {

// A bounded view of the input: every read says how many bytes it needs and
// fails when they are not there.
struct cursor {
	const unsigned char *data;
	size_t size;
	size_t pos = 0;

	size_t left() const { return size - pos; }
	bool has(uint64_t n) const { return n <= left(); }
	const unsigned char *here() const { return data + pos; }
};

template <typename T> T load(const unsigned char *p)
{
	T v;
	std::memcpy(&v, p, sizeof v);
	return v;
}

json field_value(const field_desc &f, const unsigned char *rec)
{
	const unsigned char *p = rec + f.offset;
	switch (f.kind) {
	case field_kind::u64:
		return load<uint64_t>(p);
	case field_kind::i64:
		return load<int64_t>(p);
	case field_kind::long_slot:
		return load<uint32_t>(p);
	case field_kind::u32:
		return load<uint32_t>(p);
	case field_kind::i32:
		return load<int32_t>(p);
	case field_kind::f64:
		return load<double>(p);
	case field_kind::u8:
		return *p;
	case field_kind::text: {
		const char *s = reinterpret_cast<const char *>(p);
		return std::string(s, strnlen(s, f.width));
	}
	case field_kind::pad:
		break;
	}
	return nullptr;
}

// Adds the fields of a record (of layout.size bytes at rec) to obj.
void add_fields(json &obj, const record_layout &layout, const unsigned char *rec)
{
	for (const field_desc &f : layout.fields)
		if (f.kind != field_kind::pad)
			obj[f.name] = field_value(f, rec);
}

std::string hex(const unsigned char *p, size_t n)
{
	std::string s;
	s.reserve(2 * n);
	for (size_t i = 0; i < n; ++i)
		s += fmt::format("{:02x}", p[i]);
	return s;
}

// One entry of an activity list, with the layout its items are read by
// (none when the id or the record version is unknown to this build).
struct entry_info {
	activity_entry e;
	const activity_desc *act;
	bool decodable;
};

enum class head_result { ok, torn, corrupt };

// Reads a head at the cursor into head ({"file", "activities"}) and list.
head_result read_head(cursor &c, json &head, std::vector<entry_info> &list, std::string &why)
{
	if (!c.has(sizeof(file_preamble))) {
		why = "the head is cut short";
		return head_result::torn;
	}
	file_preamble p = load<file_preamble>(c.here());
	if (p.signature == FILE_SIGNATURE_SWAPPED) {
		why = "written on a host of the other byte order";
		return head_result::corrupt;
	}
	if (p.signature != FILE_SIGNATURE) {
		why = "not a system activity file";
		return head_result::corrupt;
	}
	if (p.format_number != FORMAT_NUMBER) {
		why = fmt::format("file format {:#x} is not {:#x}", p.format_number, FORMAT_NUMBER);
		return head_result::corrupt;
	}
	if (!preamble_describes_header(p)) {
		why = "the preamble describes another header";
		return head_result::corrupt;
	}
	json file = json::object();
	file["signature"] = p.signature;
	file["format_number"] = p.format_number;
	add_fields(file, file_preamble_layout, c.here());
	c.pos += sizeof p;

	if (!c.has(sizeof(data_file_header))) {
		why = "the header is cut short";
		return head_result::torn;
	}
	data_file_header h = load<data_file_header>(c.here());
	add_fields(file, data_file_header_layout, c.here());
	if (!header_describes_entries_and_records(h)) {
		why = "the header describes other entries or records";
		return head_result::corrupt;
	}
	if (!header_activity_count_is_usable(h)) {
		why = fmt::format("the header lists {} activities", h.activity_count);
		return head_result::corrupt;
	}
	c.pos += sizeof h;

	if (!c.has(static_cast<uint64_t>(h.activity_count) * sizeof(activity_entry))) {
		why = "the activity list is cut short";
		return head_result::torn;
	}
	json acts = json::array();
	list.clear();
	for (uint32_t i = 0; i < h.activity_count; ++i) {
		activity_entry e = load<activity_entry>(c.here());
		if (e.item_size == 0) {
			why = fmt::format("activity {} has items of 0 bytes", e.id);
			return head_result::corrupt;
		}
		int pos = get_activity_position(e.id, false);
		const activity_desc *a = pos >= 0 ? &activity_table[pos] : nullptr;
		bool decodable = a && a->magic == e.magic && a->layout && a->layout->size == e.item_size;
		list.push_back({e, a, decodable});
		json aj = json::object();
		aj["id"] = e.id;
		aj["name"] = a ? a->name : fmt::format("unknown_{}", e.id);
		aj["magic"] = e.magic;
		aj["items"] = e.items_initial;
		aj["items2"] = e.items2;
		aj["item_size"] = e.item_size;
		aj["counted"] = e.counted != 0;
		if (a && !decodable)
			aj["note"] = "record version unknown to this decoder: items shown as hex";
		acts.push_back(std::move(aj));
		c.pos += sizeof e;
	}
	head["file"] = std::move(file);
	head["activities"] = std::move(acts);
	return head_result::ok;
}

enum class record_result { ok, torn, corrupt };

// Reads the sample payload at the cursor into data.
record_result read_payload(cursor &c, const std::vector<entry_info> &list, json &data)
{
	for (const entry_info &ei : list) {
		uint64_t items = ei.e.items_initial;
		if (ei.e.counted) {
			if (!c.has(4))
				return record_result::torn;
			items = load<uint32_t>(c.here());
			c.pos += 4;
		}
		uint64_t records = items * ei.e.items2; // < 2^64: both < 2^32
		uint64_t per = ei.e.item_size;
		if (records > c.left() / per)
			return record_result::torn;
		std::string name = ei.act ? ei.act->name : fmt::format("unknown_{}", ei.e.id);
		json arr = json::array();
		for (uint64_t r = 0; r < records; ++r) {
			if (ei.decodable) {
				json item = json::object();
				add_fields(item, *ei.act->layout, c.here());
				arr.push_back(std::move(item));
			} else {
				arr.push_back(hex(c.here(), per));
			}
			c.pos += per;
		}
		data[name] = std::move(arr);
	}
	return record_result::ok;
}

const char *type_name(uint8_t t)
{
	switch (t) {
	case REC_SAMPLE:
		return "sample";
	case REC_RESTART:
		return "restart";
	case REC_LAST_SAMPLE:
		return "last_sample";
	case REC_COMMENT:
		return "comment";
	}
	return nullptr;
}

} // namespace

decode_result decode_activity_file(const unsigned char *data, size_t size)
{
	decode_result res;
	cursor c{data, size};
	std::vector<entry_info> list;
	json head = json::object();
	std::string why;

	if (size == 0) {
		res.status = decode_status::not_lorv;
		res.message = "empty input";
		return res;
	}
	head_result hr = read_head(c, head, list, why);
	if (hr != head_result::ok) {
		bool lorv = size >= sizeof(uint16_t) && load<uint16_t>(data) == FILE_SIGNATURE;
		res.status = lorv ? decode_status::corrupt_head : decode_status::not_lorv;
		res.message = why;
		return res;
	}
	json &out = res.json;
	out["file"] = std::move(head["file"]);
	out["activities"] = std::move(head["activities"]);
	out["records"] = json::array();
	bool complete = true;

	while (c.left() > 0) {
		if (!c.has(sizeof(sample_header))) {
			complete = false;
			res.message = fmt::format("a record header is cut short at offset {}", c.pos);
			break;
		}
		size_t start = c.pos;
		sample_header h = load<sample_header>(c.here());
		const char *tn = type_name(h.record_type);
		if (!tn) {
			complete = false;
			res.message = fmt::format("unknown record type {} at offset {}", h.record_type, c.pos);
			break;
		}
		json rec = json::object();
		rec["type"] = tn;
		add_fields(rec, sample_header_layout, c.here());
		c.pos += sizeof h;

		record_result rr = record_result::ok;
		if (h.record_type == REC_RESTART) {
			if (c.has(4)) {
				rec["cpu_items"] = load<uint32_t>(c.here());
				c.pos += 4;
			} else {
				rr = record_result::torn;
			}
		} else if (h.record_type == REC_COMMENT) {
			if (c.has(COMMENT_LEN)) {
				const char *s = reinterpret_cast<const char *>(c.here());
				rec["comment"] = std::string(s, strnlen(s, COMMENT_LEN));
				c.pos += COMMENT_LEN;
			} else {
				rr = record_result::torn;
			}
		} else {
			json d = json::object();
			rr = read_payload(c, list, d);
			rec["data"] = std::move(d);
		}
		if (rr != record_result::ok) {
			complete = false;
			res.message = fmt::format("the record at offset {} is cut short", start);
			break;
		}
		out["records"].push_back(std::move(rec));

		// On a stream, a complete new head follows the last sample of a
		// day; its activity list frames the records after it.
		if (h.record_type == REC_LAST_SAMPLE && c.left() > 0) {
			size_t head_at = c.pos;
			json next = json::object();
			hr = read_head(c, next, list, why);
			if (hr != head_result::ok) {
				complete = false;
				res.message = fmt::format("the head at offset {}: {}", head_at, why);
				break;
			}
			next["type"] = "head";
			out["records"].push_back(std::move(next));
		}
	}
	out["complete"] = complete;
	return res;
}

namespace {

std::string scalar(const json &v)
{
	if (v.is_string())
		return fmt::format("\"{}\"", v.get<std::string>());
	return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string fields_line(const json &obj, std::initializer_list<std::string_view> skip = {})
{
	std::string s;
	for (auto it = obj.begin(); it != obj.end(); ++it) {
		bool skipped = false;
		for (std::string_view k : skip)
			skipped |= it.key() == k;
		if (skipped || it->is_object() || it->is_array())
			continue;
		if (!s.empty())
			s += ' ';
		s += it.key() + "=" + scalar(*it);
	}
	return s;
}

void render_head(std::string &out, const json &head)
{
	out += "file: " + fields_line(head["file"]) + "\n";
	for (const json &a : head["activities"])
		out += fmt::format("activity {}: {}\n", a["name"].get<std::string>(), fields_line(a, {"name"}));
}

} // namespace

std::string render_text(const json &j)
{
	std::string out;
	render_head(out, j);
	size_t n = 0;
	for (const json &r : j["records"]) {
		std::string type = r["type"].get<std::string>();
		if (type == "head") {
			out += fmt::format("record {}: head\n", n++);
			render_head(out, r);
			continue;
		}
		out += fmt::format("record {}: {} {:02}:{:02}:{:02} {}\n", n++, type, r["hour"].get<int>(),
				   r["minute"].get<int>(), r["second"].get<int>(),
				   fields_line(r, {"type", "hour", "minute", "second"}));
		if (!r.contains("data"))
			continue;
		for (auto it = r["data"].begin(); it != r["data"].end(); ++it) {
			size_t i = 0;
			for (const json &item : *it)
				out += fmt::format("  {}[{}]: {}\n", it.key(), i++,
						   item.is_object() ? fields_line(item) : item.get<std::string>());
			if (it->empty())
				out += fmt::format("  {}: no items\n", it.key());
		}
	}
	out += j["complete"].get<bool>() ? "end: complete\n" : "end: incomplete (the last record is cut short)\n";
	return out;
}
