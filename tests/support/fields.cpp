#include "tests/support/fields.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

const field_desc *find_field(const record_layout &l, std::string_view name)
{
	for (const field_desc &f : l.fields)
		if (name == f.name)
			return &f;
	ADD_FAILURE() << l.name << " has no field " << name;
	return nullptr;
}

uint64_t field_int(const record_layout &l, const void *rec, const field_desc &f)
{
	const auto *p = static_cast<const unsigned char *>(rec) + f.offset;
	switch (f.kind) {
	case field_kind::u64:
	case field_kind::i64:
	case field_kind::long_slot: {
		uint64_t v;
		std::memcpy(&v, p, 8);
		return v;
	}
	case field_kind::u32: {
		uint32_t v;
		std::memcpy(&v, p, 4);
		return v;
	}
	case field_kind::i32: {
		int32_t v;
		std::memcpy(&v, p, 4);
		return static_cast<uint64_t>(static_cast<int64_t>(v));
	}
	case field_kind::u8:
		return *p;
	case field_kind::f64:
	case field_kind::text:
	case field_kind::pad:
		break;
	}
	ADD_FAILURE() << l.name << "." << f.name << " is not an integer field";
	return 0;
}

uint64_t field_int(const record_layout &l, const void *rec, std::string_view name)
{
	const field_desc *f = find_field(l, name);
	return f ? field_int(l, rec, *f) : 0;
}

double field_f64(const record_layout &l, const void *rec, std::string_view name)
{
	const field_desc *f = find_field(l, name);
	if (!f)
		return 0;
	if (f->kind != field_kind::f64) {
		ADD_FAILURE() << l.name << "." << name << " is not a double field";
		return 0;
	}
	double v;
	std::memcpy(&v, static_cast<const unsigned char *>(rec) + f->offset, 8);
	return v;
}

std::string field_text(const record_layout &l, const void *rec, std::string_view name, text_tail tail)
{
	const field_desc *f = find_field(l, name);
	if (!f)
		return {};
	if (f->kind != field_kind::text) {
		ADD_FAILURE() << l.name << "." << name << " is not a text field";
		return {};
	}
	const char *p = static_cast<const char *>(rec) + f->offset;
	// The search stops at the width, so a completely filled field gives n equal to f->width.
	size_t n = strnlen(p, f->width);
	if (tail == text_tail::terminated) {
		EXPECT_LT(n, f->width) << l.name << "." << name << " is not NUL-terminated";
	}
	if (tail != text_tail::any) {
		// Starts at the NUL itself. For a filled field nothing is left to check, so
		// text_tail::zero accepts it while text_tail::terminated has already failed above.
		for (size_t i = n; i < f->width; ++i) {
			EXPECT_EQ(p[i], '\0') << l.name << "." << name << ": byte " << i << " after the text";
		}
	}
	return std::string(p, n);
}

std::string field_bytes(const record_layout &l, const void *rec, std::string_view name)
{
	const field_desc *f = find_field(l, name);
	if (!f)
		return {};
	return std::string(static_cast<const char *>(rec) + f->offset, f->width);
}

void set_field_int(const record_layout &l, void *rec, std::string_view name, uint64_t v)
{
	const field_desc *f = find_field(l, name);
	if (!f)
		return;
	size_t width = field_kind_width(f->kind);
	if (width == 0 || f->kind == field_kind::f64) {
		ADD_FAILURE() << l.name << "." << name << " is not an integer field";
		return;
	}
	auto *p = static_cast<unsigned char *>(rec) + f->offset;
	if (width == 8) {
		std::memcpy(p, &v, 8);
	} else if (width == 4) {
		auto x = static_cast<uint32_t>(v);
		std::memcpy(p, &x, 4);
	} else {
		*p = static_cast<unsigned char>(v);
	}
}

void set_field_f64(const record_layout &l, void *rec, std::string_view name, double v)
{
	const field_desc *f = find_field(l, name);
	if (!f)
		return;
	if (f->kind != field_kind::f64) {
		ADD_FAILURE() << l.name << "." << name << " is not a double field";
		return;
	}
	std::memcpy(static_cast<unsigned char *>(rec) + f->offset, &v, 8);
}

// The stride is item_mem_size, and i is not checked, so the caller must keep it within the buffer.
const unsigned char *item_at(const activity_desc &a, int i)
{
	return static_cast<const unsigned char *>(a.buffer) + static_cast<size_t>(i) * a.item_mem_size;
}

const unsigned char *item_at(const activity_desc &a, int item, int sub)
{
	// Rows lie one after another: with items2 of 3, item 2 and sub 1 is record 7.
	return item_at(a, item * a.items2 + sub);
}

std::string hex_bytes(const void *p, size_t n)
{
	static const char digits[] = "0123456789abcdef";
	std::string s;
	const auto *b = static_cast<const unsigned char *>(p);
	for (size_t i = 0; i < n; ++i) {
		s += digits[b[i] >> 4];
		s += digits[b[i] & 15];
	}
	return s;
}

bool all_zero(const void *p, size_t n)
{
	const auto *b = static_cast<const unsigned char *>(p);
	for (size_t i = 0; i < n; ++i)
		if (b[i])
			return false;
	return true;
}

std::string from_hex(std::string_view h)
{
	std::string out;
	// Holds the high digit of a pair until its partner comes, -1 when none is waiting. For "96", 9
	// waits, then 9 * 16 + 6 gives byte 0x96. Skipped characters leave it alone, and an unpaired
	// last digit is dropped.
	int nib = -1;
	for (char c : h) {
		int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
		if (v < 0)
			continue;
		if (nib < 0) {
			nib = v;
		} else {
			out += static_cast<char>(nib * 16 + v);
			nib = -1;
		}
	}
	return out;
}

activity_desc &give_buffer(activity_desc &a, int capacity, int items2)
{
	// The old buffer must be null or come from the malloc family.
	std::free(a.buffer);
	if (items2 > 0)
		a.items2 = items2;
	// Capacity 4 with items2 of 3 makes room for 12 records. The floor of one affects only the
	// room: items_allocated below still takes capacity as given.
	size_t records = static_cast<size_t>(capacity > 0 ? capacity : 1) *
			 static_cast<size_t>(a.items2 > 0 ? a.items2 : 1);
	a.buffer = std::calloc(records, a.item_mem_size);
	a.items_allocated = capacity;
	return a;
}

void clear_buffer(activity_desc &a)
{
	// Sized from items_allocated, so a buffer given with capacity 0 has nothing cleared.
	std::memset(a.buffer, 0,
		    static_cast<size_t>(a.items_allocated) * static_cast<size_t>(a.items2) * a.item_mem_size);
}
