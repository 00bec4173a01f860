#include "base/activity.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"

namespace {

// realloc of a buffer to bytes; the "realloc" exit when it fails or when
// bytes is beyond what the file's 32-bit sizes can describe.
void *resize_or_exit(void *buffer, int64_t bytes)
{
	if (bytes < 0 || bytes > MAX_BUFFER_BYTES) {
		errno = ENOMEM;
		fatal_errno(4, "realloc");
	}
	void *p = std::realloc(buffer, static_cast<size_t>(bytes));
	if (!p)
		fatal_errno(4, "realloc");
	return p;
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

void resize_activity_buffer(activity_desc *a, int64_t bytes, int64_t old_bytes)
{
	bool fresh = a->buffer == nullptr;
	void *p = resize_or_exit(a->buffer, bytes);
	if (fresh)
		std::memset(p, 0, static_cast<size_t>(bytes));
	else if (bytes > old_bytes)
		std::memset(static_cast<char *>(p) + old_bytes, 0, static_cast<size_t>(bytes - old_bytes));
	a->buffer = p;
}

void *grow_item_buffer(activity_desc *a)
{
	// Doubling an empty buffer would leave it empty, and the collector
	// asking for room would ask for ever: it gets one item.
	int64_t items = a->items_allocated > 0 ? static_cast<int64_t>(a->items_allocated) * 2 : 1;
	int64_t size = activity_buffer_bytes(*a, items);
	if (size != 0)
		a->buffer = resize_or_exit(a->buffer, size);
	if (!a->buffer)
		fatal(4, "srealloc\n");
	std::memset(a->buffer, 0, static_cast<size_t>(size));
	a->items_allocated = static_cast<int32_t>(items);
	return a->buffer;
}
