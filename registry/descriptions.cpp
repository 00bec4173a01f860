// The readers' table of activities.
#include "registry/descriptions.h"

namespace {

// Names are "A_..." and ids unique; every description has its layout, and
// only an activity whose items are counted may have more than one.
constexpr bool descriptions_are_consistent()
{
	for (const activity_description &a : activity_descriptions) {
		// (A missing name or layout fails to compile here.)
		if (a.name[0] != 'A' || a.name[1] != '_' || !layout_is_consistent(*a.layout))
			return false;
		if (a.items_max < 1 || (!a.counted && a.items_max != 1))
			return false;
	}
	for (int i = 0; i < NR_ACT; ++i)
		for (int j = i + 1; j < NR_ACT; ++j)
			if (activity_descriptions[i].id == activity_descriptions[j].id)
				return false;
	return true;
}
static_assert(descriptions_are_consistent());

} // namespace

int description_position(uint32_t id)
{
	for (int i = 0; i < NR_ACT; ++i)
		if (activity_descriptions[i].id == id)
			return i;
	return -1;
}

const activity_description *description_of(uint32_t id)
{
	int pos = description_position(id);
	return pos < 0 ? nullptr : &activity_descriptions[pos];
}
