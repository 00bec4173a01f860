#include "registry/buffers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "collectors/common/snapshot.h"

int32_t id_sequence[NR_ACT];

namespace {

// Buffers are sized by products of 32-bit counts.  A product above this is
// refused rather than allowed to wrap into a small buffer.
constexpr int64_t MAX_BUFFER_BYTES = INT32_MAX;

int32_t cached_count(int32_t *cache, int index, activity_desc *a)
{
	if (cache[index] < 0)
		cache[index] = count_function_table[index](a);
	return cache[index];
}

// Resizes a's buffer to bytes (> 0).  A buffer allocated for the first time
// is zeroed; an existing one keeps its content, and the part added beyond
// its old_bytes is zeroed: at a change of daily file the sample already
// taken is written from the resized buffer, and no byte of it may be left
// over from the heap.
void resize_buffer(activity_desc *a, int64_t bytes, int64_t old_bytes)
{
	if (bytes < 0 || bytes > MAX_BUFFER_BYTES) {
		errno = ENOMEM;
		fatal_errno(4, "realloc");
	}
	bool fresh = a->buffer == nullptr;
	void *p = std::realloc(a->buffer, static_cast<size_t>(bytes));
	if (!p)
		fatal_errno(4, "realloc");
	if (fresh)
		std::memset(p, 0, static_cast<size_t>(bytes));
	else if (bytes > old_bytes)
		std::memset(static_cast<char *>(p) + old_bytes, 0, static_cast<size_t>(bytes - old_bytes));
	a->buffer = p;
}

} // namespace

int64_t activity_buffer_bytes(const activity_desc &a, int64_t items)
{
	if (items < 0 || a.items2 < 0)
		return -1;
	int64_t n = static_cast<int64_t>(a.item_mem_size) * a.items2;
	if (n != 0 && items > MAX_BUFFER_BYTES / n)
		return -1;
	return n * items;
}

void allocate_activity_buffers()
{
	// The count functions share one read of each source.
	source_snapshot_scope snapshot;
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
				resize_buffer(a, size, old_bytes);
			if (!a->buffer)
				fatal(4, "srealloc\n");
			a->items_allocated = a->items_initial;
		}
		if ((a->options & ACT_SELECTED) && (a->options & ACT_PROBED) &&
		    cached_count(count_cache, a->count_index, a) == 0)
			a->options &= ~ACT_SELECTED;
		id_sequence[pos] = static_cast<int32_t>(a->id);
	}
}

void *grow_item_buffer(activity_desc *a)
{
	// Doubling an empty buffer would leave it empty, and the collector
	// asking for room would ask for ever: it gets one item.
	int64_t items = a->items_allocated > 0 ? static_cast<int64_t>(a->items_allocated) * 2 : 1;
	int64_t size = activity_buffer_bytes(*a, items);
	if (size != 0) {
		if (size < 0 || size > MAX_BUFFER_BYTES) {
			errno = ENOMEM;
			fatal_errno(4, "realloc");
		}
		void *p = std::realloc(a->buffer, static_cast<size_t>(size));
		if (!p)
			fatal_errno(4, "realloc");
		a->buffer = p;
	}
	if (!a->buffer)
		fatal(4, "srealloc\n");
	std::memset(a->buffer, 0, static_cast<size_t>(size));
	a->items_allocated = static_cast<int32_t>(items);
	return a->buffer;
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
