// Reading records of the network collectors by field name, through their
// layout tables, and giving an activity a buffer of a chosen capacity.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "collectors/common/layout.h"
#include "registry/activity.h"

namespace netdev_test {

inline const field_desc *find_field(const record_layout &l, std::string_view name)
{
	for (const field_desc &f : l.fields)
		if (name == f.name)
			return &f;
	return nullptr;
}

// The numeric value of a field of rec (a long slot is read as all 8 bytes,
// so a stray upper half shows as a wrong value).
inline uint64_t num(const record_layout &l, const void *rec, std::string_view name)
{
	const field_desc *f = find_field(l, name);
	if (!f) {
		ADD_FAILURE() << l.name << " has no field " << name;
		return 0;
	}
	const auto *p = static_cast<const unsigned char *>(rec) + f->offset;
	switch (f->kind) {
	case field_kind::u64:
	case field_kind::i64:
	case field_kind::long_slot: {
		uint64_t v;
		std::memcpy(&v, p, 8);
		return v;
	}
	case field_kind::u32:
	case field_kind::i32: {
		uint32_t v;
		std::memcpy(&v, p, 4);
		return v;
	}
	case field_kind::u8:
		return *p;
	default:
		ADD_FAILURE() << name << " is not numeric";
		return 0;
	}
}

// The text of a text field up to its NUL.
inline std::string text(const record_layout &l, const void *rec, std::string_view name)
{
	const field_desc *f = find_field(l, name);
	if (!f || f->kind != field_kind::text) {
		ADD_FAILURE() << l.name << " has no text field " << name;
		return {};
	}
	const char *p = static_cast<const char *>(rec) + f->offset;
	return std::string(p, strnlen(p, f->width));
}

// The raw bytes of a field.
inline std::string bytes(const record_layout &l, const void *rec, std::string_view name)
{
	const field_desc *f = find_field(l, name);
	if (!f) {
		ADD_FAILURE() << l.name << " has no field " << name;
		return {};
	}
	return std::string(static_cast<const char *>(rec) + f->offset, f->width);
}

// Every numeric field that is not in expected must be zero; those that are
// must have the given value.
inline void expect_fields(const record_layout &l, const void *rec,
			  const std::map<std::string, uint64_t> &expected, const std::string &what)
{
	for (const auto &[name, value] : expected)
		EXPECT_NE(find_field(l, name), nullptr) << what << ": no field " << name;
	for (const field_desc &f : l.fields) {
		if (f.kind == field_kind::text || f.kind == field_kind::pad)
			continue;
		auto it = expected.find(f.name);
		uint64_t want = it == expected.end() ? 0 : it->second;
		EXPECT_EQ(num(l, rec, f.name), want) << what << ": field " << f.name;
	}
}

// The record bytes as lower-case hex.
inline std::string hex(const void *p, size_t n)
{
	static const char digits[] = "0123456789abcdef";
	std::string s;
	for (size_t i = 0; i < n; ++i) {
		unsigned char c = static_cast<const unsigned char *>(p)[i];
		s += digits[c >> 4];
		s += digits[c & 15];
	}
	return s;
}

// Hand-written hex with blanks for readability.
inline std::string unspaced(std::string_view s)
{
	std::string out;
	for (char c : s)
		if (c != ' ' && c != '\n')
			out += c;
	return out;
}

// Gives the activity a zeroed buffer of capacity items, as the counting
// pass would.  The fixture root frees it when the table is reset.
inline activity_desc &with_buffer(uint32_t id, int capacity)
{
	activity_desc &a = activity(id);
	std::free(a.buffer);
	a.buffer = std::calloc(static_cast<size_t>(capacity) * a.items2, a.item_mem_size);
	a.items_allocated = capacity;
	a.items_initial = capacity;
	return a;
}

// The sampling loop zeroes the used part of a buffer before each sample.
inline void clear_buffer(activity_desc &a)
{
	std::memset(a.buffer, 0, static_cast<size_t>(a.items_allocated) * a.items2 * a.item_mem_size);
}

} // namespace netdev_test
