// Checking records of the network collectors field by field, and giving an
// activity a buffer of a chosen capacity.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "base/layout.h"
#include "registry/activity.h"
#include "tests/support/fields.h"

namespace netdev_test {

// Every numeric field that is not in expected must be zero; those that are
// must have the given value.
inline void expect_fields(const record_layout &l, const void *rec,
			  const std::map<std::string, uint64_t> &expected, const std::string &what)
{
	for (const auto &[name, value] : expected)
		EXPECT_NE(find_field(l, name), nullptr) << what;
	for (const field_desc &f : l.fields) {
		if (f.kind == field_kind::text || f.kind == field_kind::pad)
			continue;
		auto it = expected.find(f.name);
		uint64_t want = it == expected.end() ? 0 : it->second;
		EXPECT_EQ(field_int(l, rec, f), want) << what << ": field " << f.name;
	}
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
	activity_desc &a = give_buffer(activity(id), capacity);
	a.items_initial = capacity;
	return a;
}

} // namespace netdev_test
