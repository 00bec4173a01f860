// Giving a power collector's activity a buffer of a chosen capacity, and
// clearing it between samples; fields are read through tests/support/fields.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/layout.h"
#include "registry/activity.h"
#include "tests/support/fields.h"

namespace power_test {

// The table's activity with a buffer of capacity items of items2
// records, selected.
inline void give_selected_buffer(activity_desc &a, int capacity, int items2 = 1)
{
	give_buffer(a, capacity, items2);
	a.options |= ACT_SELECTED;
}

} // namespace power_test
