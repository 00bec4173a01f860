// Every collector on an empty root: nothing to read, so every record stays
// zero.  A collector that reached past the source root to the host's files
// would show the host's values here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "registry/activity.h"
#include "tests/support/fields.h"
#include "tests/support/fixture.h"

namespace {

TEST(EmptyRoot, EveryCollectorLeavesZeros)
{
	fixture_root r;
	// The CPU collector ends the program without /proc/stat; an empty one
	// is the least it needs.
	r.write("/proc/stat", "");
	constexpr int capacity = 4;
	for (activity_desc &a : activity_table) {
		// The sensor collectors read through the sensors library, which
		// looks at the real /sys; they have tests of their own.
		if (a.id == A_PWR_FAN || a.id == A_PWR_TEMP || a.id == A_PWR_IN)
			continue;
		SCOPED_TRACE(a.name);
		int32_t items2 = a.items2 > 0 ? a.items2 : 1;
		size_t bytes = static_cast<size_t>(a.item_mem_size) * items2 * capacity;
		a.items2 = items2;
		a.items_allocated = capacity;
		a.items = a.items_initial > 0 ? a.items_initial : capacity;
		a.buffer = std::calloc(1, bytes);
		ASSERT_NE(a.buffer, nullptr);
		a.collect(&a);
		bytes = static_cast<size_t>(a.item_mem_size) * a.items2 * a.items_allocated;
		EXPECT_TRUE(all_zero(a.buffer, bytes));
		if ((a.options & ACT_COUNTED) && a.count_index >= 0) {
			EXPECT_EQ(a.items, 0);
		}
	}
}

} // namespace
