// Helpers shared by the SNMP collector tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/layout.h"
#include "registry/activity.h"
#include "tests/support/fields.h"
#include "tests/support/fixture.h"

namespace snmp_test {

// A record buffer large enough for any of the SNMP records, filled by the
// collector that the activity table names for an activity.
struct one_record {
	alignas(8) unsigned char bytes[256];

	one_record() { clear(); }
	void clear() { std::memset(bytes, 0, sizeof bytes); }
	// One sample of the activity into the buffer, as the sampling loop
	// calls it (the loop zeroes the buffer first; clear() does that).
	void collect(uint32_t id)
	{
		activity_desc d = activity(id);
		d.buffer = bytes;
		d.collect(&d);
		EXPECT_EQ(d.items, 1) << d.name;
	}
	uint64_t operator()(const record_layout &l, std::string_view name) const
	{
		return field_int(l, bytes, name);
	}
	bool zero() const
	{
		for (unsigned char b : bytes)
			if (b)
				return false;
		return true;
	}
};

// A source file and the fields one of its collectors must then hold.
struct line_case {
	const char *name;
	std::string file;
	uint32_t id;
	const record_layout *layout;
	std::vector<std::pair<const char *, uint64_t>> fields;
};

// Each case's file at path, one sample of its activity, its fields checked.
inline void expect_line_cases(const char *path, std::span<const line_case> cases)
{
	for (const line_case &c : cases) {
		SCOPED_TRACE(c.name);
		fixture_root r;
		r.write(path, c.file);
		one_record rec;
		rec.collect(c.id);
		for (const auto &[name, value] : c.fields)
			EXPECT_EQ(rec(*c.layout, name), value) << name;
	}
}

// A source that is missing, a directory, or a file with this content.
struct source_case {
	const char *name;
	enum { none, directory, file } kind;
	std::string content;
};

// Each unusable source at path leaves every record of the activities zero;
// before_each runs before each case (resetting what a collector keeps).
template <class Reset>
void expect_zero_records(const char *path, std::span<const source_case> cases,
			 std::span<const uint32_t> ids, Reset before_each)
{
	for (const source_case &c : cases) {
		SCOPED_TRACE(c.name);
		before_each();
		fixture_root r;
		if (c.kind == source_case::file)
			r.write(path, c.content);
		else if (c.kind == source_case::directory)
			r.mkdir(path);
		for (uint32_t id : ids) {
			one_record rec;
			rec.collect(id);
			EXPECT_TRUE(rec.zero()) << activity(id).name;
		}
	}
}

} // namespace snmp_test
