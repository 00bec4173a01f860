// Field lists of the on-disk records.
//
// Every record that goes into a data file is a plain struct declared once,
// in its collector's header, with a field list beside it.  The writer writes
// the struct's memory as it stands; the decoder (lorvdump) and the tests read
// the same list, so there is one truth about where a field lies.
//
// Offsets must never move: files written by an older build are appended to
// and read by newer ones.  A change of layout is a new `magic` of the
// activity, never an edit of an existing list.
#pragma once

#include <cstddef>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

enum class field_kind : uint8_t {
	u64,       // unsigned 64-bit
	i64,       // signed 64-bit
	long_slot, // unsigned 32-bit value in 8 bytes, upper 4 bytes zero
	u32,       // unsigned 32-bit
	i32,       // signed 32-bit
	f64,       // IEEE 754 double
	text,      // NUL-terminated, zero-padded text of `width` bytes
	u8,        // unsigned byte
	pad,       // padding: not shown, must be zero
};

// How a reader should treat the value (exporters use it for metric types).
enum class field_role : uint8_t {
	counter, // cumulative kernel counter
	gauge,   // current value
	key,     // identifies the item (name, device number, ...)
};

struct field_desc {
	const char *name;   // the field's documented name
	uint32_t offset;    // byte offset in the record
	uint32_t width;     // bytes
	field_kind kind;
	field_role role;
	const char *unit;   // unit suffix for exporters ("" when none)
};

struct record_layout {
	const char *name;   // struct name, e.g. "cpu_record"
	uint32_t size;      // sizeof the record
	std::span<const field_desc> fields;
};

constexpr uint32_t field_kind_width(field_kind k)
{
	switch (k) {
	case field_kind::u64:
	case field_kind::i64:
	case field_kind::long_slot:
	case field_kind::f64:
		return 8;
	case field_kind::u32:
	case field_kind::i32:
		return 4;
	case field_kind::u8:
		return 1;
	case field_kind::text:
	case field_kind::pad:
		return 0; // any width
	}
	return 0;
}

// Fields are in increasing offset order, do not overlap, fit in the record,
// and numeric fields have the width of their kind.
constexpr bool layout_is_consistent(const record_layout &l)
{
	uint32_t next = 0;
	for (const field_desc &f : l.fields) {
		if (f.offset < next)
			return false;
		uint32_t w = field_kind_width(f.kind);
		if (w != 0 && f.width != w)
			return false;
		if (f.width == 0)
			return false;
		next = f.offset + f.width;
	}
	return next <= l.size;
}

// The counts written in the activity list: 64-bit fields (doubles count as
// 64-bit), long slots and int fields.
constexpr uint32_t layout_count(const record_layout &l, int which)
{
	uint32_t n = 0;
	for (const field_desc &f : l.fields) {
		switch (f.kind) {
		case field_kind::u64:
		case field_kind::i64:
		case field_kind::f64:
			n += which == 0;
			break;
		case field_kind::long_slot:
			n += which == 1;
			break;
		case field_kind::u32:
		case field_kind::i32:
			n += which == 2;
			break;
		default:
			break;
		}
	}
	return n;
}

// One entry of a field list, taken from the struct itself.
#define LORV_FIELD(rec, member, kind, role, unit)                              \
	field_desc                                                             \
	{                                                                      \
		#member, static_cast<uint32_t>(offsetof(rec, member)),         \
		    static_cast<uint32_t>(sizeof(rec::member)), field_kind::kind, \
		    field_role::role, unit                                     \
	}
