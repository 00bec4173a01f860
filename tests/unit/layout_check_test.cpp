// The one compile-time check of a record's layout (record_layout_matches)
// refuses the faults it exists for: a documented offset the compiler does
// not give, padding the field list does not name, a long slot that is not
// a value and a zero word side by side, a field list that stops short.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/activity.h"
#include "base/layout.h"
#include "registry/activity.h"

namespace {

struct good_record {
	uint64_t total;
	uint32_t slot;
	uint32_t slot_hi;
	uint32_t count;
	char name[4];
};
constexpr field_desc good_fields[] = {
	LORV_AT(good_record, total, 0, u64, counter, ""),
	LORV_LONG_AT(good_record, slot, 8, counter, ""),
	LORV_AT(good_record, count, 16, u32, counter, ""),
	LORV_AT(good_record, name, 20, text, key, ""),
};
constexpr record_layout good_layout{"good_record", sizeof(good_record), good_fields};
static_assert(record_layout_matches<good_record>(good_layout));

// The documentation says 12 where the compiler puts 16.
constexpr field_desc misplaced_fields[] = {
	LORV_AT(good_record, total, 0, u64, counter, ""),
	LORV_LONG_AT(good_record, slot, 8, counter, ""),
	LORV_AT(good_record, count, 12, u32, counter, ""),
	LORV_AT(good_record, name, 20, text, key, ""),
};
static_assert(!record_layout_matches<good_record>({"good_record", sizeof(good_record), misplaced_fields}));

// Four bytes of padding after count, before the 64-bit member.
struct padded_record {
	uint32_t count;
	uint64_t total;
};
constexpr field_desc padded_fields[] = {
	LORV_AT(padded_record, count, 0, u32, counter, ""),
	LORV_AT(padded_record, total, 8, u64, counter, ""),
};
static_assert(!record_layout_matches<padded_record>({"padded_record", sizeof(padded_record), padded_fields}));

// A "long slot" whose upper word is a byte and padding.
struct short_slot_record {
	uint32_t slot;
	uint8_t slot_hi;
	uint8_t flags[3];
};
constexpr field_desc short_slot_fields[] = {
	LORV_LONG_AT(short_slot_record, slot, 0, counter, ""),
};
static_assert(!record_layout_matches<short_slot_record>(
	{"short_slot_record", sizeof(short_slot_record), short_slot_fields}));

// The list leaves the last member out.
constexpr field_desc short_list_fields[] = {
	LORV_AT(good_record, total, 0, u64, counter, ""),
	LORV_LONG_AT(good_record, slot, 8, counter, ""),
	LORV_AT(good_record, count, 16, u32, counter, ""),
};
static_assert(!record_layout_matches<good_record>({"good_record", sizeof(good_record), short_list_fields}));

// A field list entry written by hand, without what the compiler made of it.
constexpr field_desc unproved_fields[] = {
	field_desc{"total", 0, 8, field_kind::u64, field_role::counter, ""},
	LORV_LONG_AT(good_record, slot, 8, counter, ""),
	LORV_AT(good_record, count, 16, u32, counter, ""),
	LORV_AT(good_record, name, 20, text, key, ""),
};
static_assert(!record_layout_matches<good_record>({"good_record", sizeof(good_record), unproved_fields}));

TEST(LayoutCheck, DescriptionsTakeSizesAndCountsFromTheLayout)
{
	static constexpr activity_description desc{
		.id = 1000,
		.name = "A_TEST",
		.magic = 1,
		.counted = true,
		.layout = &good_layout,
	};
	constexpr activity_desc d = describe_activity(desc, {.count_index = 0});
	EXPECT_EQ(d.item_size, 24u);
	EXPECT_EQ(d.item_mem_size, 24u);
	// One 64-bit field, one long slot, one int field; text is not counted.
	EXPECT_EQ(d.type_counts[0], 1u);
	EXPECT_EQ(d.type_counts[1], 1u);
	EXPECT_EQ(d.type_counts[2], 1u);
	EXPECT_EQ(d.items_initial, -1);
	EXPECT_EQ(d.items, -1);
	EXPECT_EQ(d.items2, 1);
	EXPECT_EQ(d.items_allocated, 0);
	EXPECT_EQ(d.buffer, nullptr);
	EXPECT_TRUE(d.options & ACT_COUNTED);
	EXPECT_EQ(d.description, &desc);
}

// Readers number the items of the per-processor activities by processor:
// those are the activities that refer to the processor bitmap.
TEST(LayoutCheck, PerProcessorNamingFollowsTheBitmap)
{
	for (const activity_desc &a : activity_table) {
		SCOPED_TRACE(a.name);
		item_naming n = item_naming_of(*a.description);
		EXPECT_EQ(n.item == item_numbering::processor, a.bitmap != nullptr);
	}
	// Fans of one chip share its name: they are numbered among themselves.
	EXPECT_STREQ(item_naming_of(*description_of(A_PWR_FAN)).nth_label, "sensor");
	// Serial lines are named by their line number, a key field.
	item_naming serial = item_naming_of(*description_of(A_SERIAL));
	EXPECT_EQ(serial.item, item_numbering::none);
	EXPECT_EQ(serial.nth_label, nullptr);
}

} // namespace
