#include "tools/lorvdump/decode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tools/lorvdump/dump.h"
#include "tools/lorvdump/head_text.h"

using json = nlohmann::ordered_json;

namespace {

struct memory_bytes {
	const unsigned char *data;
	size_t size, pos, step;
};

ssize_t memory_read(input_source &src, void *buf, size_t n)
{
	auto *m = static_cast<memory_bytes *>(src.ctx);
	// At the end of the data k is 0, which the caller gets as a read of no bytes.
	size_t k = std::min({n, m->step, m->size - m->pos});
	if (k)
		std::memcpy(buf, m->data + m->pos, k);
	m->pos += k;
	return static_cast<ssize_t>(k);
}

void memory_close(input_source &src)
{
	delete static_cast<memory_bytes *>(src.ctx);
}

constexpr input_ops memory_ops{memory_read, memory_close};

} // namespace

input_source memory_input(const unsigned char *data, size_t size, std::string name, size_t step)
{
	input_source s;
	s.ops = &memory_ops;
	// A step of 0 would make every read look like the end, so it counts as 1.
	s.ctx = new memory_bytes{data, size, 0, step == 0 ? 1 : step};
	s.name = std::move(name);
	return s;
}

decode_result decode_activity_file(const unsigned char *data, size_t size)
{
	decode_result res;
	input_source src = memory_input(data, size, "memory");
	decoder d(src);
	selection all;
	std::vector<int> shown;
	json records = json::array();
	for (;;) {
		const decoder_event &e = decoder_next(d);
		if (e.kind == event_kind::head) {
			shown = shown_entries(e.head, all);
			json h = head_json(e.head, all);
			// A null document means that no head has come yet; the first assignment turns it into
			// an object.
			if (res.json.is_null()) {
				res.json["file"] = std::move(h["file"]);
				res.json["activities"] = std::move(h["activities"]);
				continue;
			}
			h["type"] = "head";
			records.push_back(std::move(h));
		} else if (e.kind == event_kind::record) {
			records.push_back(record_json(e.record, shown));
		} else {
			if (e.kind == event_kind::error && res.json.is_null()) {
				res.status = e.error == decoder_error::bad_head ? decode_status::corrupt_head
										: decode_status::not_lorv;
				res.message = e.message;
				res.json = json();
				break;
			}
			// An error after the first head still keeps the records read so far, with complete
			// false.
			res.message = e.message;
			res.json["records"] = std::move(records);
			res.json["complete"] = e.kind == event_kind::end && e.complete;
			break;
		}
	}
	close_input(src);
	return res;
}
