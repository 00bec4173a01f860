// Helpers shared by the SNMP collector tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "collectors/common/layout.h"
#include "registry/activity.h"
#include "tests/support/fields.h"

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

} // namespace snmp_test
