// Names: the activity an argument of -a stands for, and how the items of
// an activity are named in the tables (CSV rows, OpenMetrics labels).
//
// An item is named by its record's key fields (interface, device numbers,
// mount point...) and by its position as its activity's description says
// (per processor: item 0 all processors, item n processor n - 1), or, for
// other counted activities without key fields, by its index.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/descriptions.h"
#include "tools/common/decoder.h"

// The activity name that an argument of -a stands for ("cpu" and "A_CPU"
// both give "A_CPU"); none when the table has no such activity.
std::optional<std::string> activity_name(std::string_view s);

// How the position of an item or sub-item names it (the activity's
// description says which: item_naming_of).
using numbering = item_numbering;

// What an activity's rows are made of.
struct item_shape {
	const activity_description *act = nullptr;
	numbering item = numbering::none;
	std::string item_label;
	numbering sub = numbering::none;
	std::string sub_label;
	// The key fields are filled in the sub-items of item 0 only: sub-item
	// k of every item is named by sub-item k of item 0.
	bool keys_in_first_item = false;
	// The key fields do not tell the items of a record apart (a chip has
	// several fans): this label numbers, from 0, the items that share them.
	std::string nth_label;                  // "" when the key fields suffice
	std::vector<const field_desc *> keys;   // fields that name the item
	std::vector<const field_desc *> values; // every other field but padding
};

item_shape shape_of(const activity_description &a);

// "all" or the processor number, or the index.
std::string position_name(numbering n, size_t i);

// The names of the labels of a row, in order: item and sub-item
// numbering, key fields, the number among items sharing their keys.
std::vector<std::string> label_names(const item_shape &s);

// The labels of the item records of one activity in one sample, in the
// order of label_names(): make one per sample (items that share their key
// fields are numbered within the sample) and ask for each record k in
// turn.  per is the sub-items per item of the head's list.
struct item_labeler {
	const item_shape &shape;
	const sample_activity &a;
	uint64_t per;
	std::map<std::vector<std::string>, size_t> same_keys{};
};
void item_labels(item_labeler &l, size_t k, std::vector<std::string> &labels);
