// Giving a power collector's activity a buffer of a chosen capacity, and
// clearing it between samples; fields are read through tests/support/fields.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "collectors/common/layout.h"
#include "registry/activity.h"
#include "tests/support/fields.h"

namespace power_test {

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
