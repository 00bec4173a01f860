// The streaming decoder of system activity files and streams.
//
// A decoder pulls bytes from an input source and yields one event per
// call of decoder_next(): a head (preamble, header and activity list,
// each entry with the description and item layout this build knows it
// by), a record, and at the end one terminal event, the end of the input
// (complete, or torn at an offset) or an error (a foreign file, a damaged
// head, an unknown record type, a read error).  Records are framed by the
// data file's one record framer; the decoder holds at most one record (or
// head) and the bytes read ahead of it, so memory does not grow with the
// input, and it reads only when the record in hand is not whole yet, so a
// pipe is decoded record by record as its writer writes.
//
// A head may also stand in place of a record (the stream of a day change
// after its last sample, or days concatenated into one file): its list
// frames the records after it.  The spans and pointers of an event are
// valid until the next call.
//
//	input_source src;
//	if (!open_input(path, src)) ...
//	decoder d(src);
//	for (;;) {
//		const decoder_event &e = decoder_next(d);
//		if (e.kind == event_kind::end || e.kind == event_kind::error)
//			break;
//		...
//	}
//	close_input(src);
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/format.h"
#include "tools/common/input.h"

// One entry of a head's activity list.
struct head_entry {
	activity_entry entry;
	const activity_description *act; // none when this build does not know the id
	// None when the id, magic or item size is unknown: items are opaque bytes.
	const record_layout *layout;
};

struct head_event {
	uint64_t offset; // of the preamble
	file_preamble preamble;
	data_file_header header;
	std::span<const head_entry> entries;
};

// The items of one activity in a sample record.
struct sample_activity {
	const head_entry *entry;
	uint32_t items;  // the count of the record (counted activities) or of the list
	uint32_t items2; // sub-items per item, from the list
	// items x items2 item records of entry->entry.item_size bytes.
	std::span<const unsigned char> bytes;
};

// The number of item records of an activity in a sample, and the i-th
// (item i / items2, sub-item i % items2), read through entry->layout.
inline size_t item_records(const sample_activity &a)
{
	return a.bytes.size() / a.entry->entry.item_size;
}
inline const unsigned char *item_record(const sample_activity &a, size_t i)
{
	return a.bytes.data() + i * a.entry->entry.item_size;
}

struct record_event {
	uint64_t offset; // of the sample header
	sample_header header;
	// REC_SAMPLE and REC_LAST_SAMPLE: each entry of the head's list in order.
	std::span<const sample_activity> activities;
	uint32_t cpu_items = 0;   // REC_RESTART
	std::string_view comment; // REC_COMMENT, up to its NUL
};

enum class decoder_error : uint8_t {
	foreign,     // the input does not begin with a head of this format
	bad_head,    // the first head is cut short or inconsistent
	damaged,     // a later head, an unknown record type, a record beyond the memory bound
	read_failed, // the input could not be read (errno in error_number)
};

enum class event_kind : uint8_t { head, record, end, error };

struct decoder_event {
	event_kind kind;
	head_event head;     // kind head
	record_event record; // kind record
	// kind end: complete false when the input ends inside a record or a
	// head; offset is where that record begins (the input's length when
	// complete).
	bool complete = false;
	uint64_t offset = 0;
	decoder_error error = decoder_error::foreign; // kind error
	int error_number = 0;
	// kind end (not complete) and error: why, as a reader prints it after
	// the input's name ("unknown record type 9 at offset 1234").
	std::string message;
};

// Records whose frame would exceed this are not held: their bytes are
// counted, and the decoder stops with a damaged error once they are all
// there (a torn end when the input ends first).  A data file's writer
// never writes a record this large.
inline constexpr uint64_t DECODER_MAX_RECORD = 64u << 20;

struct decoder_state;

struct decoder {
	explicit decoder(input_source &src);
	~decoder();
	decoder(const decoder &) = delete;
	decoder &operator=(const decoder &) = delete;
	std::unique_ptr<decoder_state> s;
};

// The next event.  After an end or error event every call returns that
// event again.
const decoder_event &decoder_next(decoder &d);

// The head that frames the records being yielded (none before the first).
const head_event *decoder_head(const decoder &d);

// The input offset just after the last event yielded: where the next
// record (or head) begins.
uint64_t decoder_offset(const decoder &d);

// Values of item fields, read through their descriptions: the record is
// item_size bytes at rec, f one of its layout's fields.
// field_u64: u64, long_slot, u32, u8 (and i64, i32 as their bits);
// field_i64: i64, i32 (and the unsigned kinds); field_f64: f64 (and any
// numeric kind converted); field_text: text, up to its NUL.
uint64_t field_u64(const field_desc &f, const unsigned char *rec);
int64_t field_i64(const field_desc &f, const unsigned char *rec);
double field_f64(const field_desc &f, const unsigned char *rec);
std::string_view field_text(const field_desc &f, const unsigned char *rec);
// Whether the kind is read by field_i64 (signed) rather than field_u64.
constexpr bool field_is_signed(field_kind k)
{
	return k == field_kind::i64 || k == field_kind::i32;
}

// The name of a record type ("sample", "restart", "last_sample",
// "comment"); null for a type this format has not.
const char *record_type_name(uint8_t type);
