// Test helpers for the memory and kernel-table collectors: whole records
// are checked by field name through their layout tables, and one-item
// collectors are run on fixture files through a table of cases.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/layout.h"
#include "registry/activity.h"
#include "tests/support/fields.h"
#include "tests/support/fixture.h"

namespace kmem_test {

using field_values = std::vector<std::pair<const char *, uint64_t>>;

// Checks every field of one record: the named ones against their values,
// all others zero, and the upper halves of long slots zero (field_int
// checks those).
inline void expect_record(const record_layout &l, const void *record, const field_values &want)
{
	for (const auto &[name, value] : want)
		find_field(l, name); // fails the test for a name l does not have
	for (const field_desc &f : l.fields) {
		if (f.kind == field_kind::pad)
			continue;
		uint64_t expected = 0;
		for (const auto &[name, value] : want)
			if (name == std::string_view(f.name))
				expected = value;
		EXPECT_EQ(field_int(l, record, f), expected) << l.name << "." << f.name;
	}
}

// The pin of a record layout: a filled record's bytes equal the hand-written
// hex, and its field list names each field where its value lies.  Give every
// field its own value, so that a field at the wrong offset shows.
inline void expect_layout(const record_layout &l, const void *rec, size_t size,
			  const std::string &want, const field_values &values)
{
	if constexpr (std::endian::native != std::endian::little)
		GTEST_SKIP() << "the hex is written for a little-endian host";
	EXPECT_EQ(l.size, size);
	EXPECT_EQ(hex_bytes(rec, size), want);
	EXPECT_EQ(l.fields.size(), values.size());
	expect_record(l, rec, values);
}

// Gives the activity a zeroed buffer of capacity items, as the counting
// pass would.  The fixture_root's reset of the table frees it.
inline activity_desc &with_buffer(uint32_t id, int capacity)
{
	return give_buffer(activity(id), capacity);
}

// One case of a one-item collector: the files of the fixture tree (those
// not named are missing) and the fields expected to be non-zero.
struct source_file {
	const char *path;
	std::string content;
};

struct collector_case {
	const char *label;
	uint32_t id;
	std::vector<source_file> files;
	field_values want;
};

inline void PrintTo(const collector_case &c, std::ostream *os)
{
	*os << c.label;
}

inline std::string case_name(const testing::TestParamInfo<collector_case> &info)
{
	return info.param.label;
}

// Runs the activity's collector once on the case's tree and checks its record.
inline void run_collector_case(const collector_case &c)
{
	fixture_root root;
	for (const source_file &f : c.files)
		root.write(f.path, f.content);
	activity_desc &a = with_buffer(c.id, 1);
	a.collect(&a);
	EXPECT_EQ(a.items, 1);
	expect_record(*a.layout, a.buffer, c.want);
}

// n copies of c, for building long fixture lines.
inline std::string repeat(char c, size_t n)
{
	return std::string(n, c);
}

// The whole of a string literal, NUL bytes included.
template <size_t N>
std::string bytes(const char (&s)[N])
{
	return std::string(s, N - 1);
}

} // namespace kmem_test
