// Item counting and the per-activity sample buffers.
//
// The counting pass and the adoption of an existing file's activity list
// size buffers with resize_activity_buffer; collectors grow them with
// grow_item_buffer (both in base/activity.h, below the collectors).
#pragma once

#include <cstdint>

#include "registry/activity.h"

// The order in which activities are written: ids, 0 for an empty slot.
extern int32_t id_sequence[NR_ACT];

// Calls fn(activity) for each selected activity in id_sequence order: the
// activities that a head describes and that every record holds.
template <typename Fn>
void for_each_written_activity(Fn fn)
{
	for (int32_t id : id_sequence) {
		if (id == 0)
			continue;
		int pos = get_activity_position(static_cast<uint32_t>(id), false);
		if (pos < 0)
			continue;
		activity_desc &a = activity_table[pos];
		if (a.options & ACT_SELECTED)
			fn(a);
	}
}

// The counting and sizing pass over the whole table: counts items, sizes
// the buffers of the selected activities, deselects those with nothing to
// collect, and fills id_sequence in table order.
void allocate_activity_buffers();

// Frees every buffer.
void free_activity_buffers();
