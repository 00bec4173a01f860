// Conversions of kernel text into record fields.
//
// The collectors' parsing is defined by scanf formats.  Into a plain
// variable they read as a scanf of a 32-bit C library would: %u, %lu, %x
// and %lx convert into 32 bits and saturate at 4294967295 when the text
// holds a larger number, %llu and %llx keep 64 bits, %d is a signed 32-bit
// conversion (saturating at INT32_MIN and INT32_MAX).  A minus sign in
// front of an unsigned conversion negates the value modulo 2^32 (or 2^64),
// as strtoul does.
//
// Into a field of a record (LORV_INTO), the field's class in its record's
// field list decides, whatever the format's length: a long slot keeps the
// full 64-bit value, a 4-byte counter its low 32 bits, a 4-byte gauge
// saturates at 4294967295 and a 64-bit field keeps 64 bits (see
// field_class).  store_reading does the same for a value already read.
//
// `scan` interprets such a format over a string view.  It supports the
// conversions above, with an optional '*' (match but do not store) and a
// field width, %s with a width (the target must hold width+1 bytes), blanks
// (any amount of white space, also none) and literal characters (matched
// exactly).  It returns the number of stored values, or -1 when the input
// ended before the first value was stored, as sscanf does.  It never reads
// past the view and is not affected by the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/layout.h"

struct scan_target {
	// u32: saturated; the kinds of record fields, whatever the format's
	// length: wrap32 the low 32 bits, sat32 saturated, slot64 64 bits
	// written to 8 bytes at ptr (a long slot or a 64-bit field).
	enum kind_t : uint8_t { u32, u64, i32, text, wrap32, sat32, slot64 } kind;
	void *ptr;
};

// The field f of the record at rec as a conversion's target.
inline scan_target field_target(void *rec, const field_desc &f)
{
	void *at = static_cast<unsigned char *>(rec) + f.offset;
	switch (class_of(f)) {
	case field_class::long_slot:
		return {scan_target::slot64, at};
	case field_class::counter32:
		return {scan_target::wrap32, at};
	case field_class::gauge32:
		return {scan_target::sat32, at};
	case field_class::wide:
		break;
	}
	if (f.kind == field_kind::i32)
		return {scan_target::i32, at};
	return {scan_target::slot64, at};
}

// Stores value, a number read from the kernel's text (saturated at 2^64-1),
// into field f of the record at rec as the field's class says.
void store_reading(void *rec, const field_desc &f, uint64_t value);

// value as field f keeps it when it has 4 bytes: wrapped for a counter,
// saturated for a gauge.
constexpr uint32_t narrow_reading(const field_desc &f, uint64_t value)
{
	if (class_of(f) == field_class::counter32)
		return static_cast<uint32_t>(value);
	return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

// a + b, saturated at 2^64-1: the sum of readings kept in a long slot.
constexpr uint64_t add_readings(uint64_t a, uint64_t b)
{
	return a + b < a ? UINT64_MAX : a + b;
}

// The conversion target member of the record rec (an lvalue) as its
// layout's field list classes it; the field must be in the list.
#define LORV_INTO(layout, rec, member)                                                                       \
	field_target(&(rec), *LORV_FIELD_OF(layout, std::remove_cvref_t<decltype(rec)>, member))
// Stores value into member of the record rec as its field list classes it.
#define LORV_STORE(layout, rec, member, value)                                                               \
	store_reading(&(rec), *LORV_FIELD_OF(layout, std::remove_cvref_t<decltype(rec)>, member), value)

int scan_args(std::string_view in, const char *fmt, const scan_target *targets, size_t count);

namespace scan_detail {
inline scan_target target(uint32_t *p) { return {scan_target::u32, p}; }
inline scan_target target(uint64_t *p) { return {scan_target::u64, p}; }
inline scan_target target(int32_t *p) { return {scan_target::i32, p}; }
inline scan_target target(char *p) { return {scan_target::text, p}; }
inline scan_target target(scan_target t)
{
	return t;
}
} // namespace scan_detail

// Each of out is a pointer to a plain variable or a scan_target.
template <class... T>
int scan(std::string_view in, const char *fmt, T... out)
{
	if constexpr (sizeof...(T) == 0) {
		return scan_args(in, fmt, nullptr, 0);
	} else {
		const scan_target targets[] = {scan_detail::target(out)...};
		return scan_args(in, fmt, targets, sizeof...(T));
	}
}

// Up to count numbers in base 10 or 16 from in at *pos into out, as a
// format of count "%llu" (or "%llx") conversions joined by blanks reads
// them into 64-bit variables: white space skipped before each, the same
// values (saturated at 2^64-1, a sign as strtoull takes it, "0x" in base
// 16) and the same stop at the first text that is no number.  Returns how
// many were read, or -1 when the input ended before the first, as scan
// does; *pos is advanced past the last one read.  The wide sources of a
// large machine (a line per processor, per disk) are read this way, in one
// pass without a format to interpret at every column.
int scan_u64_columns(std::string_view in, size_t *pos, uint64_t *out, int count, int base = 10);

// The next blank-delimited word of in at *pos, as "%s" without a width
// reads it: white space skipped, then every character up to the next white
// space.  false (and *pos unchanged) when the input ends first.
bool scan_word(std::string_view in, size_t *pos, std::string_view *word);

// strtoul/strtol in the 32-bit model: skip white space, an optional sign,
// decimal (base 10) or hexadecimal (base 16, optional 0x) digits.  *pos is
// the index where the conversion started and is advanced past the number;
// when there is no number the result is 0 and *pos is left unchanged.
uint32_t scan_strtoul32(std::string_view s, size_t *pos, int base = 10);
int32_t scan_strtol32(std::string_view s, size_t *pos);
uint64_t scan_strtoull(std::string_view s, size_t *pos, int base = 10);

// White space as scanf skips it, whatever the locale.
constexpr bool scan_is_space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Does line begin with key?  Keys carry their final character (a colon or
// a blank), so "Active:" never matches "Active(anon):".
constexpr bool starts_with(std::string_view line, std::string_view key)
{
	return line.substr(0, key.size()) == key;
}
