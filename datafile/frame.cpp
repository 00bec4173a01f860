#include "datafile/frame.h"

#include <cstring>

#include "base/bytes.h"
#include "registry/descriptions.h"

namespace {

constexpr frame_result needs(uint64_t n)
{
	return {frame_kind::incomplete, 0, n};
}

// Walks the payload of a sample record after its header: for each entry
// of the list a 4-byte count when it carries one, then items x items2
// records of item_size bytes.  Gives the record's size (kind record), or
// the bytes it needs, or bad_count; fills pieces when it has room.
frame_result walk_sample(std::span<const activity_entry> list, std::span<const unsigned char> bytes,
			 std::span<const uint32_t> items_max, std::span<frame_piece> pieces)
{
	uint8_t type = load_as<sample_header>(bytes.data()).record_type;
	uint64_t next = sizeof(sample_header);
	for (size_t i = 0; i < list.size(); ++i) {
		const activity_entry &e = list[i];
		// Without a count in the record, the number of items is the fixed one from the list.
		uint64_t items = e.items_initial;
		if (entry_carries_count(e)) {
			if (bytes.size() < next + ITEM_COUNT_LEN)
				return needs(next + ITEM_COUNT_LEN);
			uint32_t n = load_as<uint32_t>(bytes.data() + next);
			next += ITEM_COUNT_LEN;
			// Testing the bound before asking for the items makes a damaged count end as
			// bad_count, not as a request for a huge number of bytes.
			if (i < items_max.size() && items_max[i] != 0 && n > items_max[i])
				return {frame_kind::bad_count, type, next};
			items = n;
		}
		// items and items2 are below 2^32 and so is item_size, so
		// per_item fits in 64 bits; the entry's size and its end are
		// checked for leaving 64 bits without a division.
		uint64_t per_item = static_cast<uint64_t>(e.items2) * e.item_size;
		// Example: a first entry with count 3, items2 2 and item_size 16 has its count at 24, its
		// items at 28, size 96 and end 124.
		uint64_t size = 0;
		uint64_t end = 0;
		if (__builtin_mul_overflow(items, per_item, &size) || __builtin_add_overflow(next, size, &end))
			return {frame_kind::bad_count, type, next};
		// Filled before the items are known to be present, so a piece may point past the bytes
		// unless the result is a record.
		if (i < pieces.size())
			pieces[i] = {static_cast<uint32_t>(items), next, size};
		next = end;
	}
	if (bytes.size() < next)
		return needs(next);
	return {frame_kind::record, type, next};
}

} // namespace

bool starts_with_preamble(std::span<const unsigned char> bytes)
{
	return bytes.size() >= 4 && load_as<uint16_t>(bytes.data()) == FILE_SIGNATURE &&
	       load_as<uint16_t>(bytes.data() + 2) == FORMAT_NUMBER;
}

bool opens_head(std::span<const unsigned char> bytes)
{
	return bytes.size() >= 12 && starts_with_preamble(bytes) &&
	       load_as<uint32_t>(bytes.data() + offsetof(file_preamble, header_size)) ==
		       sizeof(data_file_header);
}

frame_result frame_head(std::span<const unsigned char> bytes)
{
	constexpr uint64_t fixed = sizeof(file_preamble) + sizeof(data_file_header);
	if (bytes.size() < 4)
		return needs(4);
	if (!starts_with_preamble(bytes))
		return {frame_kind::bad_head, 0, 0};
	if (bytes.size() < sizeof(file_preamble))
		return needs(sizeof(file_preamble));
	if (!preamble_describes_header(load_as<file_preamble>(bytes.data())))
		return {frame_kind::bad_head, 0, 0};
	if (bytes.size() < fixed)
		return needs(fixed);
	data_file_header h = load_as<data_file_header>(bytes.data() + sizeof(file_preamble));
	// The activity count is bounded here, before it decides how many bytes head_size asks for.
	if (!header_describes_entries_and_records(h) || !header_activity_count_is_usable(h))
		return {frame_kind::bad_head, 0, 0};
	// With 3 activities: 76 + 336 + 3 * 36 = 520 bytes.
	uint64_t size = head_size(h.activity_count);
	if (bytes.size() < size)
		return needs(size);
	return {frame_kind::head, 0, size};
}

frame_result frame_record(std::span<const activity_entry> list, std::span<const unsigned char> bytes,
			  std::span<const uint32_t> items_max)
{
	return frame_record(list, bytes, items_max, {});
}

frame_result frame_record(std::span<const activity_entry> list, std::span<const unsigned char> bytes,
			  std::span<const uint32_t> items_max, std::span<frame_piece> pieces)
{
	if (bytes.size() < sizeof(sample_header))
		return needs(sizeof(sample_header));
	// Must come before the type is read: byte 20 of a head belongs to header_type_counts[1], whose
	// value 1 on a little-endian host would pass for REC_SAMPLE.
	if (opens_head(bytes))
		return frame_head(bytes);
	uint8_t type = load_as<sample_header>(bytes.data()).record_type;
	uint64_t next = sizeof(sample_header);
	switch (type) {
	case REC_RESTART:
		next += RESTART_PAYLOAD_LEN;
		break;
	case REC_COMMENT:
		next += COMMENT_LEN;
		break;
	case REC_SAMPLE:
	case REC_LAST_SAMPLE: {
		frame_result f = walk_sample(list, bytes, items_max, pieces);
		if (f.kind != frame_kind::record)
			return f;
		next = f.size;
		break;
	}
	default:
		// The extent of an unknown type cannot be derived, so there is no size by which to step
		// over it.
		return {frame_kind::unknown_type, type, 0};
	}
	// Matters for restart (28 bytes) and comment (88 bytes) records; walk_sample has already made
	// this check for samples.
	if (bytes.size() < next)
		return needs(next);
	return {frame_kind::record, type, next};
}

void frame_bounds(std::span<const activity_entry> list, std::span<uint32_t> out)
{
	for (size_t i = 0; i < list.size() && i < out.size(); ++i) {
		const activity_description *a = description_of(list[i].id);
		out[i] = a && entry_carries_count(list[i]) ? static_cast<uint32_t>(a->items_max) : 0;
	}
}

bool frame_pieces(std::span<const activity_entry> list, std::span<const unsigned char> record,
		  std::span<frame_piece> out)
{
	if (record.size() < sizeof(sample_header) || out.size() < list.size())
		return false;
	// Passes no bounds, so counts are not held against items_max again, and does not look at the
	// record type, which the caller must have checked.
	frame_result f = walk_sample(list, record, {}, out);
	return f.kind == frame_kind::record && f.size <= record.size();
}
