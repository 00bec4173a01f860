// Reading the power collectors' records by field name, through their
// layouts, and giving an activity a buffer of a chosen capacity.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "collectors/common/layout.h"
#include "registry/activity.h"

namespace power_test {

inline const field_desc *find_field(const record_layout &l, std::string_view name)
{
	for (const field_desc &f : l.fields)
		if (name == f.name)
			return &f;
	ADD_FAILURE() << l.name << " has no field " << name;
	return nullptr;
}

// An integer field; a long slot must have its upper half zero.
inline uint64_t num(const record_layout &l, const void *rec, std::string_view name)
{
	const field_desc *f = find_field(l, name);
	if (!f)
		return 0;
	const auto *p = static_cast<const unsigned char *>(rec) + f->offset;
	uint64_t v = 0;
	switch (f->kind) {
	case field_kind::u32:
	case field_kind::i32: {
		uint32_t x;
		std::memcpy(&x, p, 4);
		v = x;
		break;
	}
	case field_kind::long_slot: {
		uint32_t x[2];
		std::memcpy(x, p, 8);
		EXPECT_EQ(x[1], 0u) << name << ": upper half of a long slot";
		v = x[0];
		break;
	}
	default:
		std::memcpy(&v, p, 8);
		break;
	}
	return v;
}

inline double dbl(const record_layout &l, const void *rec, std::string_view name)
{
	const field_desc *f = find_field(l, name);
	double v = 0;
	if (f) {
		EXPECT_EQ(f->kind, field_kind::f64) << name;
		std::memcpy(&v, static_cast<const unsigned char *>(rec) + f->offset, 8);
	}
	return v;
}

// A text field up to its NUL; the bytes after the NUL must be zero.
inline std::string text(const record_layout &l, const void *rec, std::string_view name)
{
	const field_desc *f = find_field(l, name);
	if (!f)
		return {};
	const char *p = static_cast<const char *>(rec) + f->offset;
	size_t n = strnlen(p, f->width);
	for (size_t i = n; i < f->width; ++i)
		EXPECT_EQ(p[i], '\0') << name << ": byte " << i << " after the text";
	return std::string(p, n);
}

// Record i of an activity's buffer (rows of items2 sub-items count as
// items2 records each).
inline const void *record(const activity_desc &a, size_t i)
{
	return static_cast<const unsigned char *>(a.buffer) + i * a.item_mem_size;
}

// Gives a a zeroed buffer of capacity items, as the counting pass would.
inline void give_buffer(activity_desc &a, int capacity, int items2 = 1)
{
	std::free(a.buffer);
	a.items2 = items2;
	a.items_allocated = capacity;
	a.buffer = std::calloc(static_cast<size_t>(capacity) * items2, a.item_mem_size);
	a.options |= ACT_SELECTED;
}

// Zeroes the buffer, as the sampling loop does before every sample.
inline void clear_buffer(activity_desc &a)
{
	std::memset(a.buffer, 0,
		    static_cast<size_t>(a.items_allocated) * a.items2 * a.item_mem_size);
}

} // namespace power_test
