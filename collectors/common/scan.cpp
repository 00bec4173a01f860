#include "collectors/common/scan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The value of each character as a digit, -1 for none.
struct digit_table {
	int8_t value[256];
	constexpr digit_table() : value()
	{
		for (int c = 0; c < 256; ++c)
			value[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
				   : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
				   : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
							  : int8_t{-1};
	}
};
constexpr digit_table digits;

// A digit counts when it is below the base.
constexpr int digit_value(char c, int base)
{
	int v = digits.value[static_cast<unsigned char>(c)];
	return v < base ? v : -1;
}

// The digits of one integer conversion, as strtoul reads them.
struct raw_number {
	bool matched;   // at least one digit
	bool negative;
	bool overflow;  // magnitude above 2^64-1
	uint64_t magnitude;
	uint64_t low;   // the magnitude modulo 2^64, even past an overflow
	size_t end;     // index after the last character consumed
};

// Up to Safe digits of Base from s at i (before limit) into m, which they
// cannot overflow; returns the index after them.
template <int Base, size_t Safe>
[[gnu::always_inline]] inline size_t leading_digits(std::string_view s, size_t i, size_t limit, uint64_t &m)
{
	size_t end = limit - i < Safe ? limit : i + Safe;
	uint64_t v = 0;
	for (; i < end; ++i) {
		int d = digit_value(s[i], Base);
		if (d < 0)
			break;
		v = v * Base + static_cast<uint64_t>(d);
	}
	m = v;
	return i;
}

// Reads [sign][0x]digits from s at i, consuming at most width characters
// (0: no limit).  White space must have been skipped by the caller.
[[gnu::always_inline]] inline raw_number read_number(std::string_view s, size_t i, size_t width, int base)
{
	raw_number r{false, false, false, 0, 0, i};
	size_t limit = width ? (i + width < s.size() ? i + width : s.size()) : s.size();
	if (i < limit && (s[i] == '+' || s[i] == '-')) {
		r.negative = s[i] == '-';
		++i;
	}
	if (base == 16 && i + 2 < limit && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
	    digit_value(s[i + 2], 16) >= 0)
		i += 2;
	// The first digits cannot overflow (19 decimal ones, 16 hexadecimal
	// ones), and a constant base makes each a shift or two additions.
	size_t start = i;
	if (base == 10)
		i = leading_digits<10, 19>(s, i, limit, r.magnitude);
	else if (base == 16)
		i = leading_digits<16, 16>(s, i, limit, r.magnitude);
	r.matched = i > start;
	r.low = r.magnitude;
	while (i < limit) {
		int d = digit_value(s[i], base);
		if (d < 0)
			break;
		r.matched = true;
		r.low = r.low * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
		if (!r.overflow) {
			// m * base + d above 2^64-1, tested without a division
			// per digit (the numbers of a large machine's sources
			// have hundreds of thousands of digits a sample).
			uint64_t m;
			if (__builtin_mul_overflow(r.magnitude, static_cast<uint64_t>(base), &m) ||
			    __builtin_add_overflow(m, static_cast<uint64_t>(d), &m))
				r.overflow = true;
			else
				r.magnitude = m;
		}
		++i;
	}
	r.end = i;
	return r;
}

uint32_t to_u32(const raw_number &r)
{
	// The magnitude is tested before the sign: "-1" becomes 4294967295 by wrapping, "-4294967296"
	// the same by saturating.
	if (r.overflow || r.magnitude > UINT32_MAX)
		return UINT32_MAX;
	uint32_t v = static_cast<uint32_t>(r.magnitude);
	return r.negative ? static_cast<uint32_t>(0u - v) : v;
}

// The low 32 bits of the text's number.
uint32_t to_wrap32(const raw_number &r)
{
	uint32_t v = static_cast<uint32_t>(r.low);
	return r.negative ? static_cast<uint32_t>(0u - v) : v;
}

uint64_t to_u64(const raw_number &r)
{
	if (r.overflow)
		return UINT64_MAX;
	return r.negative ? 0ull - r.magnitude : r.magnitude;
}

int32_t to_i32(const raw_number &r)
{
	if (r.negative) {
		if (r.overflow || r.magnitude > 2147483648ull)
			return INT32_MIN;
		// Negating in 64 bits lets magnitude 2147483648 become INT32_MIN without signed overflow.
		return static_cast<int32_t>(-static_cast<int64_t>(r.magnitude));
	}
	if (r.overflow || r.magnitude > INT32_MAX)
		return INT32_MAX;
	return static_cast<int32_t>(r.magnitude);
}

[[gnu::always_inline]] inline size_t skip_space(std::string_view s, size_t i)
{
	while (i < s.size() && scan_is_space(s[i]))
		++i;
	return i;
}

[[noreturn]] void bad_format(const char *fmt)
{
	std::fprintf(stderr, "scan: format and targets disagree: \"%s\"\n", fmt);
	std::abort();
}

} // namespace

int scan_args(std::string_view in, const char *fmt, const scan_target *targets, size_t count)
{
	int done = 0;
	size_t next_target = 0;
	size_t i = 0;
	auto input_failure = [&] { return done ? done : -1; };

	for (const char *f = fmt; *f; ++f) {
		if (scan_is_space(*f)) {
			i = skip_space(in, i);
			continue;
		}
		if (*f != '%' || f[1] == '%') {
			if (*f == '%')
				++f;
			if (i >= in.size())
				return input_failure();
			if (in[i] != *f)
				return done;
			++i;
			continue;
		}
		++f;
		bool store = true;
		if (*f == '*') {
			store = false;
			++f;
		}
		size_t width = 0;
		while (*f >= '0' && *f <= '9')
			width = width * 10 + static_cast<size_t>(*f++ - '0');
		int longs = 0;
		while (*f == 'l') {
			++longs;
			++f;
		}
		char conv = *f;
		if (conv == '\0')
			bad_format(fmt);

		i = skip_space(in, i);
		if (i >= in.size())
			return input_failure();

		scan_target t{scan_target::u32, nullptr};
		if (store) {
			if (next_target >= count)
				bad_format(fmt);
			t = targets[next_target++];
		}

		if (conv == 's') {
			size_t start = i;
			size_t limit = width ? start + width : in.size();
			while (i < in.size() && i < limit && !scan_is_space(in[i]))
				++i;
			if (store) {
				if (t.kind != scan_target::text)
					bad_format(fmt);
				char *dst = static_cast<char *>(t.ptr);
				for (size_t k = start; k < i; ++k)
					*dst++ = in[k];
				*dst = '\0';
				++done;
			}
			continue;
		}

		int base;
		if (conv == 'u' || conv == 'd')
			base = 10;
		else if (conv == 'x')
			base = 16;
		else
			bad_format(fmt);
		raw_number r = read_number(in, i, width, base);
		if (!r.matched)
			return done;
		i = r.end;
		if (!store)
			continue;
		if (conv == 'd') {
			if (t.kind != scan_target::i32 || longs > 1)
				bad_format(fmt);
			*static_cast<int32_t *>(t.ptr) = to_i32(r);
		} else if (t.kind == scan_target::wrap32 || t.kind == scan_target::sat32) {
			uint32_t v = t.kind == scan_target::wrap32 ? to_wrap32(r) : to_u32(r);
			std::memcpy(t.ptr, &v, sizeof v);
		} else if (t.kind == scan_target::slot64) {
			uint64_t v = to_u64(r);
			std::memcpy(t.ptr, &v, sizeof v);
		} else if (longs >= 2) {
			if (t.kind != scan_target::u64)
				bad_format(fmt);
			*static_cast<uint64_t *>(t.ptr) = to_u64(r);
		} else {
			if (t.kind != scan_target::u32)
				bad_format(fmt);
			*static_cast<uint32_t *>(t.ptr) = to_u32(r);
		}
		++done;
	}
	return done;
}

namespace {

// One column of scan_u64_columns: a plain run of digits short enough not
// to overflow is taken here, anything else (a sign, "0x", a longer run) by
// read_number, so that the values are always the generic reader's.
template <int Base>
int u64_columns(std::string_view in, size_t *pos, uint64_t *out, int count)
{
	constexpr size_t safe = Base == 10 ? 19 : 16;
	const char *s = in.data();
	const size_t n = in.size();
	size_t i = *pos;
	size_t done_at = i; // after the last number read
	int k = 0;
	while (k < count) {
		while (i < n && scan_is_space(s[i]))
			++i;
		if (i >= n)
			break;
		const size_t start = i;
		const size_t end = n - i < safe ? n : i + safe;
		uint64_t v = 0;
		if constexpr (Base == 16) {
			// Hexadecimal columns are mostly eight digits wide
			// (softnet_stat): eight table loads that do not wait for
			// each other, one test of them all.
			if (n - i >= 8) {
				const unsigned char *p = reinterpret_cast<const unsigned char *>(s + i);
				const int d0 = digits.value[p[0]], d1 = digits.value[p[1]],
					  d2 = digits.value[p[2]], d3 = digits.value[p[3]],
					  d4 = digits.value[p[4]], d5 = digits.value[p[5]],
					  d6 = digits.value[p[6]], d7 = digits.value[p[7]];
				if ((d0 | d1 | d2 | d3 | d4 | d5 | d6 | d7) >= 0) {
					const uint32_t hi = static_cast<uint32_t>(d0 << 12 | d1 << 8 | d2 << 4 | d3);
					const uint32_t lo = static_cast<uint32_t>(d4 << 12 | d5 << 8 | d6 << 4 | d7);
					v = static_cast<uint64_t>(hi << 16 | lo);
					i += 8;
				}
			}
		}
		for (; i < end; ++i) {
			int d = digit_value(s[i], Base);
			if (d < 0)
				break;
			v = v * Base + static_cast<uint64_t>(d);
		}
		bool plain = i > start && (i >= n || digit_value(s[i], Base) < 0) &&
			     !(Base == 16 && i == start + 1 && i < n && s[start] == '0' &&
			       (s[i] == 'x' || s[i] == 'X'));
		if (!plain) {
			raw_number r = read_number(in, start, 0, Base);
			if (!r.matched) {
				i = start;
				break;
			}
			v = to_u64(r);
			i = r.end;
		}
		out[k++] = v;
		done_at = i;
	}
	*pos = done_at;
	return k == 0 && i >= n ? -1 : k;
}

} // namespace

int scan_u64_columns(std::string_view in, size_t *pos, uint64_t *out, int count, int base)
{
	return base == 16 ? u64_columns<16>(in, pos, out, count) : u64_columns<10>(in, pos, out, count);
}

bool scan_word(std::string_view in, size_t *pos, std::string_view *word)
{
	size_t i = skip_space(in, *pos);
	if (i >= in.size())
		return false;
	size_t start = i;
	while (i < in.size() && !scan_is_space(in[i]))
		++i;
	*word = in.substr(start, i - start);
	*pos = i;
	return true;
}

uint32_t scan_strtoul32(std::string_view s, size_t *pos, int base)
{
	// Skipping works on a copy of *pos, so a failed conversion leaves it alone. From 0 in " 12
	// 34", the first call returns 12 and sets *pos to 3, ready for the next.
	size_t i = skip_space(s, *pos);
	raw_number r = read_number(s, i, 0, base);
	if (!r.matched)
		return 0;
	*pos = r.end;
	return to_u32(r);
}

int32_t scan_strtol32(std::string_view s, size_t *pos)
{
	size_t i = skip_space(s, *pos);
	raw_number r = read_number(s, i, 0, 10);
	if (!r.matched)
		return 0;
	*pos = r.end;
	return to_i32(r);
}

uint64_t scan_strtoull(std::string_view s, size_t *pos, int base)
{
	size_t i = skip_space(s, *pos);
	raw_number r = read_number(s, i, 0, base);
	if (!r.matched)
		return 0;
	*pos = r.end;
	return to_u64(r);
}

void store_reading(void *rec, const field_desc &f, uint64_t value)
{
	unsigned char *at = static_cast<unsigned char *>(rec) + f.offset;
	if (f.width == sizeof(uint64_t) && f.kind != field_kind::f64) {
		std::memcpy(at, &value, sizeof value);
	} else if (f.width == sizeof(uint32_t)) {
		uint32_t v = narrow_reading(f, value);
		std::memcpy(at, &v, sizeof v);
	}
}
