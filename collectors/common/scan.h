// Conversions of kernel text into record fields.
//
// The collectors' parsing is defined by scanf formats, read as a scanf of a
// 32-bit C library would read them: %u, %lu, %x and %lx convert into 32
// bits and saturate at 4294967295 when the text holds a larger number,
// %llu and %llx keep 64 bits, %d is a signed 32-bit conversion (saturating
// at INT32_MIN and INT32_MAX).  A minus sign in front of an unsigned
// conversion negates the value modulo 2^32 (or 2^64), as strtoul does.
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

struct scan_target {
	enum kind_t : uint8_t { u32, u64, i32, text } kind;
	void *ptr;
};

int scan_args(std::string_view in, const char *fmt, const scan_target *targets, size_t count);

namespace scan_detail {
inline scan_target target(uint32_t *p) { return {scan_target::u32, p}; }
inline scan_target target(uint64_t *p) { return {scan_target::u64, p}; }
inline scan_target target(int32_t *p) { return {scan_target::i32, p}; }
inline scan_target target(char *p) { return {scan_target::text, p}; }
} // namespace scan_detail

template <class... T>
int scan(std::string_view in, const char *fmt, T *...out)
{
	if constexpr (sizeof...(T) == 0) {
		return scan_args(in, fmt, nullptr, 0);
	} else {
		const scan_target targets[] = {scan_detail::target(out)...};
		return scan_args(in, fmt, targets, sizeof...(T));
	}
}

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
