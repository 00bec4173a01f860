// The description of an activity, and what its collector needs at run time.
//
// Each activity's description (base/description.h) stands beside its
// record; its collector header adds the option and group bits, the count
// and collect functions (collector_part), and `describe_activity` joins
// the two.  What follows from the record's layout (sizes, the counts of
// 64-bit fields, long slots and int fields) and the run-time state are
// filled in here, never written by hand.  The registry lists the
// descriptions in table order and owns the table, the count functions and
// the allocation of the buffers; a collector only fills its buffer and,
// when the buffer is too small, grows it with `grow_item_buffer`.
#pragma once

#include <cstdint>

#include "base/description.h"
#include "base/layout.h"

struct activity_desc;

using collect_function = void (*)(activity_desc *);
using count_function = int32_t (*)(activity_desc *);

// Option bits of activity_desc::options.
inline constexpr uint32_t ACT_SELECTED = 0x1;
inline constexpr uint32_t ACT_COUNTED = 0x4;
inline constexpr uint32_t ACT_ALWAYS_COUNTED = 0x200;
inline constexpr uint32_t ACT_PROBED = 0x400;

// Group bits of activity_desc::group, used by the -S keywords.
inline constexpr uint32_t GROUP_INT = 0x1;
inline constexpr uint32_t GROUP_DISK = 0x2;
inline constexpr uint32_t GROUP_SNMP = 0x4;
inline constexpr uint32_t GROUP_IPV6 = 0x8;
inline constexpr uint32_t GROUP_POWER = 0x10;
inline constexpr uint32_t GROUP_XDISK = 0x20;

// Bit of collect_flags set by -S XDISK and XALL.
inline constexpr uint32_t COLLECT_XDISK = 0x1;

// Per-processor activities share this record: the largest number of
// processors handled.
struct cpu_bitmap_desc {
	int32_t size;
};
inline constexpr cpu_bitmap_desc cpu_bitmap{NR_CPUS};

// No count function (count_index, count2_index).
inline constexpr int32_t NO_COUNT = -1;

struct activity_desc {
	uint32_t id;
	uint32_t options;
	uint32_t magic;
	uint32_t group = 0;
	int32_t count_index = NO_COUNT;
	int32_t count2_index = NO_COUNT;
	collect_function collect;
	const char *name;
	// From the layout: 64-bit fields, long slots, int fields.
	uint32_t type_counts[3] = {0, 0, 0};
	// 1, or -1 until the count function of a counted activity sets it.
	int32_t items_initial = 1;
	// 1, or -1 until the function of count2_index sets it.
	int32_t items2 = 1;
	int32_t items_max = 1;
	// Run-time state.
	int32_t items = 1;
	int32_t items_allocated = 0;
	// From the layout.
	uint32_t item_size = 0;
	uint32_t item_mem_size = 0;
	uint32_t collect_flags = 0;
	void *buffer = nullptr;
	const cpu_bitmap_desc *bitmap = nullptr;
	// The item record's field list (what the decoder shows).
	const record_layout *layout = nullptr;
	// The description the above is taken from (and the naming of the
	// items, which only readers use).
	const activity_description *description = nullptr;
};

// What the collector adds to an activity's description: its selection
// and -S group bits, its count functions, its collect function.  Each
// collector header gives it for each of its activities as
// collector_of<id>::part; the registry finds it there by the id of the
// description, so that an activity without a collector does not compile.
struct collector_part {
	uint32_t options = 0; // ACT_ bits other than ACT_COUNTED
	uint32_t group = 0;
	int32_t count_index = NO_COUNT;
	int32_t count2_index = NO_COUNT;
	collect_function collect = nullptr;
	const cpu_bitmap_desc *bitmap = nullptr;
};
template <uint32_t Id>
struct collector_of; // defined beside each collector

// A description as the run-time table holds it: the reader's description
// with the collector's part, sizes and type counts from the layout, the
// initial counts from the counting bits, run-time state empty.
constexpr activity_desc describe_activity(const activity_description &d, const collector_part &c)
{
	activity_desc a{
		.id = d.id,
		.options = c.options | (d.counted ? ACT_COUNTED : 0),
		.magic = d.magic,
		.group = c.group,
		.count_index = c.count_index,
		.count2_index = c.count2_index,
		.collect = c.collect,
		.name = d.name,
		.items_max = d.items_max,
		.bitmap = c.bitmap,
		.layout = d.layout,
		.description = &d,
	};
	// Every activity has a layout.  (No test against nullptr here: with
	// the sanitizers the compiler does not fold it at compile time.)
	a.item_size = a.layout->size;
	a.item_mem_size = a.layout->size;
	for (int k = 0; k < 3; ++k)
		a.type_counts[k] = layout_count(*a.layout, k);
	a.items_initial = (a.options & ACT_COUNTED) ? -1 : 1;
	a.items2 = a.count2_index >= 0 ? -1 : 1;
	a.items = a.items_initial;
	return a;
}

// Buffers are sized by products of 32-bit counts.  A product above this is
// refused rather than allowed to wrap into a small buffer.
inline constexpr int64_t MAX_BUFFER_BYTES = INT32_MAX;

// Bytes of item_mem_size x items2 x items, or -1 when the product does not
// fit the 32-bit sizes of the file format.
int64_t activity_buffer_bytes(const activity_desc &a, int64_t items);

// Resizes a's buffer to bytes (> 0); ends the program with the "realloc"
// error when that fails or bytes is out of range.  A buffer allocated for
// the first time is zeroed; an existing one keeps its content, and the
// part added beyond its old_bytes is zeroed, so that no byte of a record
// is left over from the heap.
void resize_activity_buffer(activity_desc *a, int64_t bytes, int64_t old_bytes);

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
