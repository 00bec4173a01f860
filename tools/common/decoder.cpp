#include "tools/common/decoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/bytes.h"
#include "datafile/frame.h"

namespace {

// Bytes asked of the source at a time, beyond what the frame needs: a
// quarter of a second-level cache, so that what is read is still there
// when the reader gets to it, beside the reader's own working set (with a
// whole megabyte the reporter's text report took 15 % longer).
constexpr size_t READ_CHUNK = 256 * 1024;

enum class expect : uint8_t { first_head, record, head_or_end, done };

} // namespace

struct decoder_state {
	input_source *src;
	// buf[beg, end) are the bytes read and not yet yielded; buf[beg] is at
	// input offset at.
	std::vector<unsigned char> buf;
	size_t beg = 0, end = 0;
	uint64_t at = 0;
	bool eof = false;
	int read_errno = 0;
	expect state = expect::first_head;

	std::vector<head_entry> entries;
	std::vector<activity_entry> list; // the entries' raw form, for the framer
	bool have_head = false;
	head_event head{};
	std::vector<sample_activity> activities;
	std::vector<frame_piece> pieces;
	decoder_event ev{};

	size_t have() const { return end - beg; }
	const unsigned char *here() const { return buf.data() + beg; }
};

namespace {

// Makes at least n bytes available at s.here() unless the input ends (or
// fails) first; n is at most DECODER_MAX_RECORD plus a little.  Reads only
// when they are not there yet.
bool fill(decoder_state &s, size_t n)
{
	if (s.have() >= n)
		return true;
	if (s.beg > 0) {
		std::memmove(s.buf.data(), s.here(), s.have());
		s.end -= s.beg;
		s.beg = 0;
	}
	if (s.buf.size() < n + READ_CHUNK)
		s.buf.resize(n + READ_CHUNK);
	while (s.end < n && !s.eof) {
		ssize_t r = input_read(*s.src, s.buf.data() + s.end, s.buf.size() - s.end);
		if (r < 0) {
			s.read_errno = errno;
			s.eof = true;
			break;
		}
		if (r == 0) {
			s.eof = true;
			break;
		}
		s.end += static_cast<size_t>(r);
	}
	// Give back what a large record left behind.
	if (s.buf.size() > 4 * READ_CHUNK && n <= READ_CHUNK && s.have() <= READ_CHUNK) {
		s.buf.resize(2 * READ_CHUNK);
		s.buf.shrink_to_fit();
	}
	return s.have() >= n;
}

// Whether the input has anything beyond what is held.
bool at_end(decoder_state &s)
{
	return !fill(s, 1);
}

// Passes over n bytes from here without keeping them; false when the input
// ends first.
bool skip(decoder_state &s, uint64_t n)
{
	while (n > 0) {
		if (s.have() == 0 && !fill(s, 1))
			return false;
		size_t k = n < s.have() ? static_cast<size_t>(n) : s.have();
		s.beg += k;
		s.at += k;
		n -= k;
	}
	return true;
}

void consume(decoder_state &s, size_t n)
{
	s.beg += n;
	s.at += n;
}

decoder_event &finish(decoder_state &s, event_kind k)
{
	s.ev.kind = k;
	s.state = expect::done;
	return s.ev;
}

decoder_event &fail(decoder_state &s, decoder_error e, std::string message, uint64_t offset)
{
	s.ev = decoder_event{};
	s.ev.error = e;
	s.ev.offset = offset;
	s.ev.message = std::move(message);
	if (s.read_errno != 0) {
		// The input broke off: say so rather than what was left.
		s.ev.error = decoder_error::read_failed;
		s.ev.error_number = s.read_errno;
		s.ev.message = std::strerror(s.read_errno);
	}
	return finish(s, event_kind::error);
}

decoder_event &torn(decoder_state &s, std::string message, uint64_t offset)
{
	if (s.read_errno != 0)
		return fail(s, decoder_error::read_failed, "", offset);
	s.ev = decoder_event{};
	s.ev.complete = false;
	s.ev.offset = offset;
	s.ev.message = std::move(message);
	return finish(s, event_kind::end);
}

// Why the bytes at hand are not a whole head of this format, checked in
// the order a reader meets the blocks (what a message says; the framer
// decides).
std::string head_problem(std::span<const unsigned char> b)
{
	if (b.size() < sizeof(file_preamble))
		return "the head is cut short";
	file_preamble p = load_as<file_preamble>(b.data());
	if (p.signature == FILE_SIGNATURE_SWAPPED)
		return "written on a host of the other byte order";
	if (p.signature != FILE_SIGNATURE)
		return "not a system activity file";
	if (p.format_number != FORMAT_NUMBER)
		return fmt::format("file format {:#x} is not {:#x}", p.format_number, FORMAT_NUMBER);
	if (!preamble_describes_header(p))
		return "the preamble describes another header";
	if (b.size() < sizeof(file_preamble) + sizeof(data_file_header))
		return "the header is cut short";
	data_file_header h = load_as<data_file_header>(b.data() + sizeof(file_preamble));
	if (!header_describes_entries_and_records(h))
		return "the header describes other entries or records";
	if (!header_activity_count_is_usable(h))
		return fmt::format("the header lists {} activities", h.activity_count);
	if (b.size() < head_size(h.activity_count))
		return "the activity list is cut short";
	return "";
}

std::span<const unsigned char> held(const decoder_state &s)
{
	return {s.here(), s.have()};
}

// The outcome of reading a head at the current position.
enum class head_result { ok, torn, corrupt };

head_result read_head(decoder_state &s, std::string &why)
{
	frame_result f;
	while ((f = frame_head(held(s))).kind == frame_kind::incomplete)
		if (!fill(s, f.size)) {
			why = head_problem(held(s));
			return head_result::torn;
		}
	if (f.kind != frame_kind::head) {
		// Say what is wrong as a reader of the whole head would.
		fill(s, sizeof(file_preamble) + sizeof(data_file_header));
		why = head_problem(held(s));
		return head_result::corrupt;
	}
	file_preamble p = load_as<file_preamble>(s.here());
	data_file_header h = load_as<data_file_header>(s.here() + sizeof(file_preamble));
	const unsigned char *list = s.here() + sizeof(file_preamble) + sizeof(data_file_header);
	s.entries.clear();
	s.list.clear();
	for (uint32_t i = 0; i < h.activity_count; ++i) {
		activity_entry e = load_as<activity_entry>(list + i * sizeof(activity_entry));
		if (e.item_size == 0) {
			why = fmt::format("activity {} has items of 0 bytes", e.id);
			return head_result::corrupt;
		}
		const activity_description *a = description_of(e.id);
		bool known = a && a->magic == e.magic && a->layout && a->layout->size == e.item_size;
		s.entries.push_back({e, a, known ? a->layout : nullptr});
		s.list.push_back(e);
	}
	s.pieces.resize(s.list.size());
	s.head = head_event{s.at, p, h, s.entries};
	s.have_head = true;
	consume(s, static_cast<size_t>(f.size));
	return head_result::ok;
}

decoder_event &head_event_out(decoder_state &s)
{
	s.ev = decoder_event{};
	s.ev.kind = event_kind::head;
	s.ev.head = s.head;
	s.state = expect::record;
	return s.ev;
}

// A head where a record or a head was expected: the head's event, or the
// end of the decoding with the head's fault.
decoder_event &head_at_here(decoder_state &s)
{
	const uint64_t head_at = s.at;
	std::string why;
	head_result hr = read_head(s, why);
	if (hr == head_result::ok)
		return head_event_out(s);
	std::string message = fmt::format("the head at offset {}: {}", head_at, why);
	if (hr == head_result::torn)
		return torn(s, message, head_at);
	return fail(s, decoder_error::damaged, message, head_at);
}

// A record whose frame would pass the memory bound: its bytes are counted,
// not held (up to twice the bound: a writer never wrote such a record, so
// what follows is damage either way).
decoder_event &oversized(decoder_state &s, uint64_t need)
{
	const uint64_t start = s.at;
	if (!skip(s, std::min(need, 2 * DECODER_MAX_RECORD)))
		return torn(s, fmt::format("the record at offset {} is cut short", start), start);
	return fail(
		s, decoder_error::damaged,
		fmt::format("the record at offset {} is larger than {} MiB", start, DECODER_MAX_RECORD >> 20),
		start);
}

decoder_event &next_record(decoder_state &s)
{
	const uint64_t start = s.at;
	frame_result f;
	for (;;) {
		f = frame_record(s.list, held(s), {}, s.pieces);
		if (f.kind == frame_kind::head || f.kind == frame_kind::bad_head)
			return head_at_here(s);
		if (f.kind == frame_kind::bad_count)
			return oversized(s, UINT64_MAX);
		if (f.kind != frame_kind::incomplete)
			break;
		if (opens_head(held(s)))
			return head_at_here(s);
		if (f.size > DECODER_MAX_RECORD)
			return oversized(s, f.size);
		if (!fill(s, f.size)) {
			if (s.have() < sizeof(sample_header))
				return torn(s,
					    fmt::format("a record header is cut short at offset {}", start),
					    start);
			return torn(s, fmt::format("the record at offset {} is cut short", start), start);
		}
	}
	if (f.kind == frame_kind::unknown_type)
		return fail(s, decoder_error::damaged,
			    fmt::format("unknown record type {} at offset {}", f.type, start), start);
	sample_header h = load_as<sample_header>(s.here());
	// (Only the record part is made anew: the rest, a head among it, is
	// not read for a record.)
	s.ev.record = record_event{};
	record_event &r = s.ev.record;
	r.offset = start;
	r.header = h;
	const unsigned char *payload = s.here() + sizeof h;
	if (h.record_type == REC_RESTART) {
		r.cpu_items = load_as<uint32_t>(payload);
	} else if (h.record_type == REC_COMMENT) {
		const char *c = reinterpret_cast<const char *>(payload);
		r.comment = std::string_view(c, strnlen(c, COMMENT_LEN));
	} else {
		// frame_record split it into s.pieces.
		const unsigned char *rec = s.here();
		size_t n = s.entries.size();
		s.activities.resize(n);
		for (size_t i = 0; i < n; ++i) {
			const frame_piece &p = s.pieces[i];
			s.activities[i] = {&s.entries[i], p.items, s.entries[i].entry.items2,
					   {rec + p.offset, static_cast<size_t>(p.size)}};
		}
		r.activities = s.activities;
	}
	// The spans point into the buffer, which the next fill may move: the
	// next call moves nothing before it is made.
	consume(s, static_cast<size_t>(f.size));
	s.ev.kind = event_kind::record;
	s.state = h.record_type == REC_LAST_SAMPLE ? expect::head_or_end : expect::record;
	return s.ev;
}

decoder_event &complete_end(decoder_state &s)
{
	if (s.read_errno != 0)
		return fail(s, decoder_error::read_failed, "", s.at);
	s.ev = decoder_event{};
	s.ev.complete = true;
	s.ev.offset = s.at;
	return finish(s, event_kind::end);
}

} // namespace

decoder::decoder(input_source &src) : s(std::make_unique<decoder_state>())
{
	s->src = &src;
}

decoder::~decoder() = default;

uint64_t decoder_offset(const decoder &d)
{
	return d.s->at;
}

namespace {

const decoder_event &next_event(decoder_state &s);

} // namespace

const decoder_event &decoder_next(decoder &d)
{
	decoder_state &s = *d.s;
	const bool was_done = s.state == expect::done;
	const decoder_event &e = next_event(s);
	// A source that ended because its bytes were damaged (a compressed
	// file cut short or corrupt): the input is damaged, whatever came
	// before, and the source's own message is added to the decoder's.
	if (!was_done && s.state == expect::done && !s.src->damage.empty() &&
	    !(e.kind == event_kind::error && e.error == decoder_error::read_failed)) {
		if (e.kind == event_kind::end && e.complete) {
			const uint64_t offset = s.ev.offset;
			s.ev = decoder_event{};
			s.ev.kind = event_kind::error;
			s.ev.error = decoder_error::damaged;
			s.ev.offset = offset;
			s.ev.message = s.src->damage;
		} else {
			s.ev.message += "; " + s.src->damage;
		}
	}
	return s.ev;
}

namespace {

const decoder_event &next_event(decoder_state &s)
{
	std::string why;
	switch (s.state) {
	case expect::done:
		return s.ev;
	case expect::first_head: {
		if (at_end(s))
			return fail(s, decoder_error::foreign, "not a system activity file (empty input)", 0);
		head_result hr = read_head(s, why);
		if (hr == head_result::ok)
			return head_event_out(s);
		bool ours = fill(s, sizeof(uint16_t)) && load_as<uint16_t>(s.here()) == FILE_SIGNATURE;
		if (ours)
			return fail(s, decoder_error::bad_head, "corrupt head: " + why, 0);
		return fail(s, decoder_error::foreign, "not a system activity file (" + why + ")", 0);
	}
	case expect::head_or_end: {
		// On a stream, a complete new head follows the last sample of a
		// day; its activity list frames the records after it.
		if (at_end(s))
			return complete_end(s);
		return head_at_here(s);
	}
	case expect::record:
		if (at_end(s))
			return complete_end(s);
		return next_record(s);
	}
	return s.ev;
}

} // namespace

const head_event *decoder_head(const decoder &d)
{
	return d.s->have_head ? &d.s->head : nullptr;
}

uint64_t field_u64(const field_desc &f, const unsigned char *rec)
{
	const unsigned char *p = rec + f.offset;
	switch (f.kind) {
	case field_kind::u64:
	case field_kind::i64:
	case field_kind::long_slot: // the whole slot: files before it was filled hold 0 above
		return load_as<uint64_t>(p);
	case field_kind::u32:
		return load_as<uint32_t>(p);
	case field_kind::i32:
		return static_cast<uint64_t>(static_cast<int64_t>(load_as<int32_t>(p)));
	case field_kind::u8:
		return *p;
	case field_kind::f64: {
		double d = load_as<double>(p);
		return d >= 0 && d < 18446744073709551616.0 ? static_cast<uint64_t>(d) : 0;
	}
	case field_kind::text:
	case field_kind::pad:
		break;
	}
	return 0;
}

int64_t field_i64(const field_desc &f, const unsigned char *rec)
{
	const unsigned char *p = rec + f.offset;
	switch (f.kind) {
	case field_kind::i64:
		return load_as<int64_t>(p);
	case field_kind::i32:
		return load_as<int32_t>(p);
	default:
		return static_cast<int64_t>(field_u64(f, rec));
	}
}

double field_f64(const field_desc &f, const unsigned char *rec)
{
	if (f.kind == field_kind::f64)
		return load_as<double>(rec + f.offset);
	if (field_is_signed(f.kind))
		return static_cast<double>(field_i64(f, rec));
	return static_cast<double>(field_u64(f, rec));
}

std::string_view field_text(const field_desc &f, const unsigned char *rec)
{
	if (f.kind != field_kind::text)
		return {};
	const char *s = reinterpret_cast<const char *>(rec + f.offset);
	return std::string_view(s, strnlen(s, f.width));
}

const char *record_type_name(uint8_t t)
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
