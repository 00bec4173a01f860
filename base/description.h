// What a reader knows of an activity: its id and name, the layout version
// (magic) of its records, whether its items vary in number and have
// sub-items, the bound of its items, its record's field list and how the
// items are named.
//
// Each activity's description stands in its collector's record header
// (collectors/<folder>/<name>_record.h), beside its record and field list,
// and holds nothing of the collector: the readers (lorvdump, pym, the
// shipper, lorv-compress) see the activities through these descriptions
// and the data file's framer only.  registry/descriptions.h lists them in
// table order; the collector's run-time table adds to each what only the
// collector needs (base/activity.h).
#pragma once

#include <cstdint>

#include "base/layout.h"

// The largest number of processors handled.
inline constexpr int32_t NR_CPUS = 8192;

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
	// Sub-item 0 of every item is the sum of the others (the exports leave
	// it out, as they leave out the all-processor item).
	bool first_sub_is_sum = false;
};

// Items named by processor: "cpu" is "all", then 0, 1, ...
inline constexpr item_naming PER_PROCESSOR{item_numbering::processor, "cpu"};

struct activity_description {
	uint32_t id; // written into files: never changes
	const char *name;
	uint32_t magic; // the version of the record's layout
	// The items vary in number: each sample record carries their count.
	bool counted = false;
	// Each item has sub-items, their number fixed by the file's head.
	bool sub_items = false;
	// The most items a record may have (1 for an activity not counted).
	int32_t items_max = 1;
	// The item record's field list.
	const record_layout *layout = nullptr;
	item_naming naming = {};
};

// How readers name the items of the activity: its description's naming,
// or, when it names nothing, its key fields, and where there are none, the
// index of items that vary in number and of sub-items.
constexpr item_naming item_naming_of(const activity_description &a)
{
	item_naming n = a.naming;
	if (n.item != item_numbering::none || n.sub != item_numbering::none || n.nth_label ||
	    n.keys_in_first_item)
		return n;
	bool has_keys = false;
	if (a.layout)
		for (const field_desc &f : a.layout->fields)
			has_keys |= f.kind != field_kind::pad && f.role == field_role::key;
	if (!has_keys && a.counted) {
		n.item = item_numbering::index;
		n.item_label = "item";
	}
	if (!has_keys && a.sub_items) {
		n.sub = item_numbering::index;
		n.sub_label = "sub_item";
	}
	return n;
}
