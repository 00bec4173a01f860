/*
 * A single pass over activity_table counts items, sizes the buffers of selected activities, clears
 * ACT_SELECTED where there is nothing to collect, and notes each id in table order for the writer.
 * Counts are cached for one pass only, so calling it again recounts, and buffers are resized from
 * the size recorded by the previous pass.
 */
#include "registry/buffers.h"

#include <cstdlib>
#include <cstring>

#include "base/fatal.h"

int32_t id_sequence[NR_ACT];

namespace {

int32_t cached_count(int32_t *cache, int index, activity_desc *a)
{
	// A negative entry means not counted yet, so a count of zero is remembered too and activities
	// with the same index share one result.
	if (cache[index] < 0)
		cache[index] = count_function_table[index](a);
	return cache[index];
}

} // namespace

void allocate_activity_buffers()
{
	int32_t count_cache[NR_COUNT_FUNCTIONS];
	for (int32_t &c : count_cache)
		c = -1;

	for (int pos = 0; pos < NR_ACT; ++pos) {
		activity_desc *a = &activity_table[pos];
		int64_t old_bytes = a->buffer ? activity_buffer_bytes(*a, a->items_allocated) : 0;
		if (old_bytes < 0)
			old_bytes = 0;
		if (((a->options & ACT_SELECTED) && (a->options & ACT_COUNTED)) ||
		    (a->options & ACT_ALWAYS_COUNTED))
			a->items_initial = cached_count(count_cache, a->count_index, a);

		if (a->items_initial <= 0) {
			a->options &= ~ACT_SELECTED;
			// The id keeps its slot even when deselected; for_each_written_activity skips it by
			// the flag.
			id_sequence[pos] = static_cast<int32_t>(a->id);
			continue;
		}
		if (a->count2_index >= 0) {
			a->items2 = cached_count(count_cache, a->count2_index, a);
			if (a->items2 == 0) {
				a->items_initial = 0;
				a->options &= ~ACT_SELECTED;
				id_sequence[pos] = static_cast<int32_t>(a->id);
				continue;
			}
		}
		if (a->options & ACT_SELECTED) {
			int64_t size = activity_buffer_bytes(*a, a->items_initial);
			if (size != 0)
				resize_activity_buffer(a, size, old_bytes);
			if (!a->buffer)
				fatal(4, "srealloc\n");
			a->items_allocated = a->items_initial;
		}
		// For a probed activity the count only decides whether it stays selected; items_initial is
		// left alone.
		if ((a->options & ACT_SELECTED) && (a->options & ACT_PROBED) &&
		    cached_count(count_cache, a->count_index, a) == 0)
			a->options &= ~ACT_SELECTED;
		id_sequence[pos] = static_cast<int32_t>(a->id);
	}
}

void free_activity_buffers()
{
	for (activity_desc &a : activity_table) {
		if (a.items_allocated > 0 && a.buffer) {
			std::free(a.buffer);
			a.buffer = nullptr;
			a.items_allocated = 0;
		}
	}
}
