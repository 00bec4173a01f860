// The one framing of records.
//
// A record carries no length of its own: its extent follows from its type
// and, for samples, from the activity list of the head before it (a 4-byte
// item count in front of the items of each counted activity, then items x
// items2 records of item_size bytes).  This is the only place that knows
// that rule.  The writer's check of an existing file, lorvdump and every
// other reader frame records through it.
//
// The framer looks only at the bytes it is given and never reads: a caller
// holding the first bytes of a record learns either its size or how many
// bytes it needs before it can say more, so a stream is framed as its
// bytes arrive and memory is bounded by one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "datafile/format.h"

enum class frame_kind : uint8_t {
	record,       // a whole record of `size` bytes
	head,         // a head of this format, whole, of `size` bytes
	incomplete,   // sound so far; `size` bytes are needed in all to say more
	              // (at the end of the input: a torn tail)
	unknown_type, // a record type this format does not have (`type`)
	bad_count,    // a sample whose item count is beyond its activity's bound,
	              // or whose size does not fit in 64 bits
	bad_head,     // this format's preamble, announcing a head it cannot have
};

struct frame_result {
	frame_kind kind;
	uint8_t type;  // the record type, for record and unknown_type
	uint64_t size; // bytes of the record or head, or bytes needed
};

// Bytes of a head with this many activity entries.
constexpr uint64_t head_size(uint32_t activity_count)
{
	return sizeof(file_preamble) + sizeof(data_file_header) +
	       static_cast<uint64_t>(activity_count) * sizeof(activity_entry);
}

// Whether the bytes open with the signature and format number of this
// format (at least 4 bytes).
bool starts_with_preamble(std::span<const unsigned char> bytes);

// Whether bytes at the place of a record open a head instead: the
// signature, the format number and the header size of this format (at
// least 12 bytes).  The first test alone is not enough: a record's first
// four bytes are the low half of its uptime, which passes 0x2175d596 once
// in every 497 days (the 65th day of a boot, for one centisecond); its
// bytes 8 to 11 are the low half of its time stamp, 336 only in 1970.
bool opens_head(std::span<const unsigned char> bytes);

// Frames the head at the start of bytes: head with its size, incomplete
// with the bytes needed, or bad_head (preamble and header of this format
// that do not describe entries and records of this format, or an unusable
// activity count).  Bytes that do not open with the preamble are bad_head.
frame_result frame_head(std::span<const unsigned char> bytes);

// Frames the record at the start of bytes, whose samples follow the
// activity list `list`.  items_max, when not empty, holds for each entry
// of the list the largest item count a record may carry (0: no bound);
// a count beyond it is bad_count.  A head at this place (the stream of a
// day change, or a stream saved to a file) frames as head.
frame_result frame_record(std::span<const activity_entry> list, std::span<const unsigned char> bytes,
			  std::span<const uint32_t> items_max = {});

// One activity's part of a sample record: its item count and where its
// item records lie (offset from the record's start, length in bytes).
struct frame_piece {
	uint32_t items;
	uint64_t offset;
	uint64_t size;
};

// frame_record that also splits a sample record it frames as a record
// into the parts of the entries, as frame_pieces does (pieces has
// list.size() elements; its contents are undefined for any other kind).
frame_result frame_record(std::span<const activity_entry> list, std::span<const unsigned char> bytes,
			  std::span<const uint32_t> items_max, std::span<frame_piece> pieces);

// Splits a whole sample record (one that frame_record framed as a record
// of type REC_SAMPLE or REC_LAST_SAMPLE over `list`) into the parts of the
// entries of the list, one per entry in out (list.size() elements).  False
// when the record is not whole after all.
bool frame_pieces(std::span<const activity_entry> list, std::span<const unsigned char> record,
		  std::span<frame_piece> out);

// The bounds of frame_record for a list, from the activity table: the
// activity's items_max for a counted entry of a known activity, else 0.
// out has list.size() elements.
void frame_bounds(std::span<const activity_entry> list, std::span<uint32_t> out);
