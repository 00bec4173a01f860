// The description of an activity, and what its collector needs at run time.
//
// Each collector header describes its activities with `describe_activity`
// beside their records: id, name, option and group bits, layout version,
// count functions, bounds, whether items are per processor, and how a
// reader names the items.  What follows from the record's layout (sizes,
// the counts of 64-bit fields, long slots and int fields) and the run-time
// state are filled in here, never written by hand.  The registry lists the
// descriptions in table order and owns the table, the count functions and
// the allocation of the buffers; a collector only fills its buffer and,
// when the buffer is too small, grows it with `grow_item_buffer`.
#pragma once

#include <cstdint>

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
inline constexpr int32_t NR_CPUS = 8192;
inline constexpr cpu_bitmap_desc cpu_bitmap{NR_CPUS};

// How the position of an item or sub-item names it for a reader.
enum class item_numbering : uint8_t {
	none,      // not at all (the key fields do, or there is one item)
	processor, // item 0 all processors ("all"), item n processor n - 1
	index,     // its index from 0
};

// How the items of an activity are told apart by readers (labels of the
// exporters, keys of the reports).  An activity that names nothing here
// has its items named by their key fields; `item_naming_of` adds the
// numbering of items that have none.
struct item_naming {
	item_numbering item = item_numbering::none;
	const char *item_label = nullptr; // label of the item's position
	item_numbering sub = item_numbering::none;
	const char *sub_label = nullptr; // label of the sub-item's position
	// The key fields are filled in the sub-items of item 0 only: sub-item
	// k of every item is named by sub-item k of item 0.
	bool keys_in_first_item = false;
	// The key fields do not tell the items of a record apart (a chip has
	// several fans): this label numbers, from 0, the items that share them.
	const char *nth_label = nullptr;
};

// Items named by processor: "cpu" is "all", then 0, 1, ...
inline constexpr item_naming PER_PROCESSOR{item_numbering::processor, "cpu"};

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
	item_naming naming = {};
};

// A description as the table holds it: sizes and type counts from the
// layout, the initial counts from the counting bits, run-time state empty.
constexpr activity_desc describe_activity(activity_desc d)
{
	// Every activity has a layout.  (No test against nullptr here: with
	// the sanitizers the compiler does not fold it at compile time.)
	d.item_size = d.layout->size;
	d.item_mem_size = d.layout->size;
	for (int k = 0; k < 3; ++k)
		d.type_counts[k] = layout_count(*d.layout, k);
	d.items_initial = (d.options & ACT_COUNTED) ? -1 : 1;
	d.items2 = d.count2_index >= 0 ? -1 : 1;
	d.items = d.items_initial;
	d.items_allocated = 0;
	d.collect_flags = 0;
	d.buffer = nullptr;
	return d;
}

// How readers name the items of the activity: its description's naming,
// or, when it names nothing, its key fields, and where there are none, the
// index of items that vary in number and of sub-items.
constexpr item_naming item_naming_of(const activity_desc &a)
{
	item_naming n = a.naming;
	if (n.item != item_numbering::none || n.sub != item_numbering::none || n.nth_label ||
	    n.keys_in_first_item)
		return n;
	bool has_keys = false;
	if (a.layout)
		for (const field_desc &f : a.layout->fields)
			has_keys |= f.kind != field_kind::pad && f.role == field_role::key;
	if (!has_keys && (a.options & ACT_COUNTED)) {
		n.item = item_numbering::index;
		n.item_label = "item";
	}
	if (!has_keys && a.items2 != 1) {
		n.sub = item_numbering::index;
		n.sub_label = "sub_item";
	}
	return n;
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
