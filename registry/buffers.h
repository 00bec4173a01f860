// Item counting and the per-activity sample buffers.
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

// Doubles the capacity of the activity's buffer; returns it, all zero.
void *grow_item_buffer(activity_desc *a);

// Fills the activity's buffer with read(records, capacity), which returns
// the number of records filled, or -1 as soon as the source has one item
// more than there is room for: the buffer is then doubled and the source
// read again from its start.
template <typename Record, typename Read>
void fill_item_buffer(activity_desc *a, Read read)
{
	int n;
	while ((n = read(static_cast<Record *>(a->buffer), a->items_allocated)) < 0)
		grow_item_buffer(a);
	a->items = n;
}

// Frees every buffer.
void free_activity_buffers();

// Bytes of item_mem_size x items2 x items, or -1 when the product does not
// fit the 32-bit sizes of the file format.
int64_t activity_buffer_bytes(const activity_desc &a, int64_t items);
