// Field lists of the on-disk records.
//
// Every record that goes into a data file is a plain struct declared once,
// in its collector's record header, with a field list beside it.  The
// writer writes the struct's memory as it stands; the decoder (lorvdump),
// the exports and the tests read the same list, so there is one truth
// about where a field lies, what it is and under which name it is exported.
//
// Offsets must never move: files written by an older build are appended to
// and read by newer ones.  A change of layout is a new `magic` of the
// activity, never an edit of an existing list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

enum class field_kind : uint8_t {
	u64,       // unsigned 64-bit
	i64,       // signed 64-bit
	long_slot, // unsigned 64-bit value in two 32-bit members (see below)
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

// How the exports (OpenMetrics, remote write) turn a recorded value into a
// value in its family's unit.
enum class export_conv : uint8_t {
	none,
	ticks,         // clock ticks: divided by the head's tick rate, seconds
	kib,           // kilobytes (1024 bytes): bytes
	sectors,       // 512-byte sectors: bytes
	ms,            // milliseconds: seconds
	us,            // microseconds: seconds
	cs,            // hundredths of a second: seconds
	hundredths,    // hundredths: units (load averages)
	hundredth_pct, // hundredths of a percent: a ratio
	centimhz,      // hundredths of MHz: hertz
	mbps,          // Mbit/s: bytes per second, left out when 0 (the kernel did not say)
	milli,         // thousandths (mA): units (amperes)
	duplex,        // 0, 1, 2: the label duplex="unknown", "half", "full" of an info metric
};

// How a key field's value reads in the label it gives an item's series.
enum class key_format : uint8_t {
	text,    // as recorded
	decimal, // the number
	hex4,    // four hexadecimal digits (USB ids, as lsusb shows them)
	khz_hz,  // a frequency in kHz, as hertz
	disk,    // major and minor device numbers (the next field, dev_minor):
		 // labels device, major and minor
};

// The export columns of a field: the series a value becomes, or the label
// a key gives.  The family's type follows from the field's role (a counter,
// a gauge; an info metric for export_conv::duplex); fields of one family
// share its name, unit and help.
struct field_export {
	const char *family = nullptr; // without the _total of counters; none: not exported
	const char *unit = "";        // the OpenMetrics unit; the name ends with _<unit>
	export_conv conv = export_conv::none;
	const char *help = "";
	const char *label = nullptr;     // a label of this field's series ("mode")
	const char *value = nullptr;     // and its value ("user")
	const char *key_label = nullptr; // a key field: the label of the item
	key_format key = key_format::text;
};

// A value's series: family, unit, conversion, help, and the label that
// tells the family's fields apart, if any.
constexpr field_export metric(const char *family, const char *unit, export_conv c, const char *help,
			      const char *label = nullptr, const char *value = nullptr)
{
	return {family, unit, c, help, label, value};
}

// A key field's label.
constexpr field_export labelled(const char *label, key_format f = key_format::text)
{
	return {.key_label = label, .key = f};
}

struct field_desc {
	const char *name;   // the field's documented name
	uint32_t offset;    // byte offset in the record
	uint32_t width;     // bytes
	field_kind kind;
	field_role role;
	const char *unit;   // unit suffix for exporters ("" when none)
	// What the compiler made of the member(s) behind the field: where they
	// start and end in the struct.  Set by the LORV_AT... entries and
	// proved equal to offset and offset + width at compile time
	// (record_layout_matches); readers use offset and width.
	uint32_t member_offset = UINT32_MAX;
	uint32_t member_end = 0;
	// What the exports make of it (metric, labelled): none when it is not
	// exported.
	field_export exported = {};
};

// What a numeric field does at the limit of its bytes, from its kind and
// role; the collectors' conversions, the readers and the tests all take it
// from here, so that it is written once, in the field lists.
//   long_slot  8 bytes declared as two 32-bit members (member, then
//              member_hi) that hold one 64-bit integer in the host's byte
//              order, as a u64 field does: the full value, saturated at
//              2^64-1.
//              Files written before the upper half was filled hold at most
//              4294967295 there, which stood for "this or more".
//   counter32  a 4-byte counter: the low 32 bits of the value (it wraps
//              modulo 2^32, as the kernel's own 32-bit counters do); a
//              reader takes a decrease for one wrap.
//   gauge32    a 4-byte gauge or key: saturated at 4294967295.
//   wide       every other field (64-bit integers, doubles, bytes, text,
//              padding): as its kind says.
enum class field_class : uint8_t { wide, long_slot, counter32, gauge32 };

// The value that a 32-bit slot saturated at: a long slot of a file from
// before the upper half was filled, or a 4-byte field, holding exactly
// this may stand for a larger number.
inline constexpr uint64_t SATURATED_32 = 4294967295u;

struct record_layout {
	const char *name;   // struct name, e.g. "cpu_record"
	uint32_t size;      // sizeof the record
	std::span<const field_desc> fields;
};

constexpr field_class class_of(const field_desc &f)
{
	if (f.kind == field_kind::long_slot)
		return field_class::long_slot;
	if (f.kind == field_kind::u32)
		return f.role == field_role::counter ? field_class::counter32 : field_class::gauge32;
	return field_class::wide;
}

// The field of l at offset.  Evaluated as a constant (LORV_FIELD_OF), an
// offset that starts no field of the list does not compile.
constexpr const field_desc &field_at(const record_layout &l, uint32_t offset)
{
	for (const field_desc &f : l.fields)
		if (f.offset == offset)
			return f;
	throw "no field at this offset";
}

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

// Entries of a record's field list that carry the documented offset of the
// field; record_layout_matches proves it against the struct.
//   LORV_AT(rec, member, offset, kind, role, unit)     a member as it is
//   LORV_LONG_AT(rec, member, offset, role, unit)      a long slot: member
//       and member_hi, one 8-byte field holding a 64-bit value
//   LORV_ELEMENT_AT(rec, member, i, offset, kind, role, unit)
//       element i of an array member, named "member[i]"
// Each takes, last, the field's export columns (metric or labelled) when
// it is exported.
// clang-format off
#define LORV_AT(rec, member, off, kind, role, unit, ...)                       \
	field_desc{#member, off, static_cast<uint32_t>(sizeof(rec::member)),   \
		   field_kind::kind, field_role::role, unit,                   \
		   static_cast<uint32_t>(offsetof(rec, member)),               \
		   static_cast<uint32_t>(offsetof(rec, member) + sizeof(rec::member)), \
		   __VA_ARGS__}
#define LORV_LONG_AT(rec, member, off, role, unit, ...)                        \
	field_desc{#member, off, 8, field_kind::long_slot, field_role::role, unit, \
		   static_cast<uint32_t>(offsetof(rec, member)),               \
		   long_slot_end(offsetof(rec, member), sizeof(rec::member),   \
				 offsetof(rec, member##_hi), sizeof(rec::member##_hi)), \
		   __VA_ARGS__}
#define LORV_ELEMENT_AT(rec, member, i, off, kind, role, unit, ...)            \
	field_desc{#member "[" #i "]", off,                                    \
		   static_cast<uint32_t>(sizeof(rec::member[0])), field_kind::kind, \
		   field_role::role, unit,                                     \
		   static_cast<uint32_t>(offsetof(rec, member) + (i) * sizeof(rec::member[0])), \
		   static_cast<uint32_t>(offsetof(rec, member) + ((i) + 1) * sizeof(rec::member[0])), \
		   __VA_ARGS__}
// clang-format on

// The entry of member in layout, found when compiling (see field_at).
consteval const field_desc *field_of(const record_layout &l, size_t offset)
{
	return &field_at(l, static_cast<uint32_t>(offset));
}
#define LORV_FIELD_OF(layout, rec, member) field_of(layout, offsetof(rec, member))

// The end of a long slot's two members, or 0 when they are not two 32-bit
// members side by side.
constexpr uint32_t long_slot_end(size_t value_offset, size_t value_size, size_t hi_offset, size_t hi_size)
{
	if (value_size != 4 || hi_size != 4 || hi_offset != value_offset + 4)
		return 0;
	return static_cast<uint32_t>(hi_offset + hi_size);
}

// The one check of a record's layout: the struct is standard layout and
// of the list's size; every field stands at its documented offset, which
// is where the compiler put its member, with the width of that member;
// and the fields follow each other without a gap from the first byte to
// the last, so that the struct has no padding the list does not name.
template <typename Rec>
constexpr bool record_layout_matches(const record_layout &l)
{
	if (!std::is_standard_layout_v<Rec> || l.size != sizeof(Rec) || !layout_is_consistent(l))
		return false;
	uint32_t next = 0;
	for (const field_desc &f : l.fields) {
		if (f.offset != next || f.member_offset != f.offset || f.member_end != f.offset + f.width)
			return false;
		next = f.offset + f.width;
	}
	return next == sizeof(Rec);
}
