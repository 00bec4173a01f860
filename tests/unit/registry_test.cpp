#include "registry/activity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "collectors/kernel/cpu.h"
#include "registry/buffers.h"
#include "tests/support/fixture.h"

namespace {

bool all_zero(const void *p, size_t n)
{
	const auto *b = static_cast<const unsigned char *>(p);
	for (size_t i = 0; i < n; ++i)
		if (b[i])
			return false;
	return true;
}

void four_processors(const fixture_root &r)
{
	for (const char *c : {"cpu0", "cpu1", "cpu2", "cpu3", "cpufreq", "cpuidle"})
		r.mkdir(std::string("/sys/devices/system/cpu/") + c);
	r.write("/proc/stat", "cpu  1 2 3 4 5 6 7 8 9 10\ncpu0 1 1 1 1 1 1 1 1 1 1\n");
}

TEST(ActivityTable, PositionsFollowTheIdsInTableOrder)
{
	const int expected[NR_ACT] = {1,  2,  3,  4,  5,  6,  7,  34, 8,  9,  10, 11, 12, 13,
				      14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
				      28, 29, 38, 39, 30, 31, 32, 33, 35, 36, 37, 40, 41, 42};
	for (int pos = 0; pos < NR_ACT; ++pos) {
		EXPECT_EQ(activity_table[pos].id, static_cast<uint32_t>(expected[pos]));
		EXPECT_EQ(get_activity_position(expected[pos], false), pos);
	}
	EXPECT_EQ(get_activity_position(0, false), -1);
	EXPECT_EQ(get_activity_position(43, false), -1);
	EXPECT_EXIT(get_activity_position(99, true), testing::ExitedWithCode(1), "^vantrel: get_activity_position\\[99\\]: Internal error...\n");
}

TEST(ActivityTable, EveryLayoutDescribesItsRecord)
{
	for (const activity_desc &a : activity_table) {
		SCOPED_TRACE(a.name);
		ASSERT_NE(a.layout, nullptr);
		EXPECT_EQ(a.layout->size, a.item_size);
		EXPECT_EQ(a.item_size, a.item_mem_size);
	}
}

TEST(Buffers, CountingPassSizesAndDeselects)
{
	fixture_root r;
	four_processors(r);
	allocate_activity_buffers();

	const int expected_sequence[NR_ACT] = {1,  2,  3,  4,  5,  6,  7,  34, 8,  9,  10, 11, 12, 13,
					       14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
					       28, 29, 38, 39, 30, 31, 32, 33, 35, 36, 37, 40, 41, 42};
	for (int pos = 0; pos < NR_ACT; ++pos)
		EXPECT_EQ(id_sequence[pos], expected_sequence[pos]);

	const activity_desc &cpu = activity(A_CPU);
	EXPECT_EQ(cpu.items_initial, 5);
	EXPECT_EQ(cpu.items_allocated, 5);
	ASSERT_NE(cpu.buffer, nullptr);
	EXPECT_TRUE(all_zero(cpu.buffer, 400));

	// No pressure directory in the fixture: the probe drops all three.
	for (uint32_t id : {A_PSI_CPU, A_PSI_IO, A_PSI_MEM})
		EXPECT_FALSE(activity(id).options & ACT_SELECTED) << id;

	free_activity_buffers();
	EXPECT_EQ(cpu.buffer, nullptr);
	EXPECT_EQ(cpu.items_allocated, 0);
	free_activity_buffers();
}

TEST(Buffers, UnselectedCpuIsStillCounted)
{
	fixture_root r;
	four_processors(r);
	activity(A_CPU).options &= ~ACT_SELECTED;
	allocate_activity_buffers();
	EXPECT_EQ(activity(A_CPU).items_initial, 5);
	EXPECT_EQ(activity(A_CPU).buffer, nullptr);
}

TEST(Buffers, GrowDoublesAndZeroes)
{
	fixture_root r;
	four_processors(r);
	allocate_activity_buffers();
	activity_desc &cpu = activity(A_CPU);
	std::memset(cpu.buffer, 0xab, 400);
	void *p = grow_item_buffer(&cpu);
	EXPECT_EQ(p, cpu.buffer);
	EXPECT_EQ(cpu.items_allocated, 10);
	EXPECT_TRUE(all_zero(cpu.buffer, 800));
	free_activity_buffers();
}

// A second pass (a change of daily file) resizes the buffers of the sample
// already taken: the content stays, what was added is zero.
TEST(Buffers, RecountKeepsContentAndZeroesWhatIsAdded)
{
	fixture_root r;
	four_processors(r);
	allocate_activity_buffers();
	activity_desc &cpu = activity(A_CPU);
	std::memset(cpu.buffer, 0xab, 400);
	for (const char *c : {"cpu4", "cpu5", "cpu6", "cpu7"})
		r.mkdir(std::string("/sys/devices/system/cpu/") + c);
	allocate_activity_buffers();
	ASSERT_EQ(cpu.items_allocated, 9);
	const auto *b = static_cast<const unsigned char *>(cpu.buffer);
	for (size_t i = 0; i < 400; ++i)
		ASSERT_EQ(b[i], 0xab) << i;
	EXPECT_TRUE(all_zero(b + 400, 320));
	free_activity_buffers();
}

TEST(Buffers, GrowingAnEmptyBufferGivesOneItem)
{
	activity_desc a{};
	a.item_mem_size = 28;
	a.items2 = 1;
	grow_item_buffer(&a);
	EXPECT_EQ(a.items_allocated, 1);
	ASSERT_NE(a.buffer, nullptr);
	EXPECT_TRUE(all_zero(a.buffer, 28));
	grow_item_buffer(&a);
	EXPECT_EQ(a.items_allocated, 2);
	std::free(a.buffer);
}

TEST(Buffers, AbsurdCountsFailInsteadOfWrapping)
{
	activity_desc a{};
	a.item_mem_size = 80;
	a.items2 = 1;
	EXPECT_EQ(activity_buffer_bytes(a, 5), 400);
	// 80 x 53687092 wraps to 160 in 32 bits.
	EXPECT_EQ(activity_buffer_bytes(a, 53687092), -1);
	a.items2 = 65536;
	EXPECT_EQ(activity_buffer_bytes(a, 65536), -1);

	fixture_root r;
	four_processors(r);
	allocate_activity_buffers();
	activity_desc &cpu = activity(A_CPU);
	cpu.items_allocated = 1 << 26;
	EXPECT_EXIT(grow_item_buffer(&cpu), testing::ExitedWithCode(4), "^realloc: ");
	cpu.items_allocated = 5;
	free_activity_buffers();
}

} // namespace
