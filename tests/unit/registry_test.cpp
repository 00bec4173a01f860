/*
 * Checks the activity table and the counting pass that sizes its buffers. A fixture root supplies
 * the /proc and /sys entries, allocate_activity_buffers() turns them into item counts, buffers and
 * id_sequence, and the tests read the result from the shared table. Selection flags must be set
 * before the pass, because it uses them to decide what gets a buffer. Growth and size limits are
 * also tried on local descriptors outside the table.
 */
#include "registry/activity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "collectors/kernel/cpu.h"
#include "collectors/kernel/irq.h"
#include "registry/buffers.h"
#include "tests/support/fields.h"
#include "tests/support/fixture.h"

namespace {

// An id that no activity of the table has.
uint32_t unused_activity_id()
{
	// One above the largest id stays unused even when activities are added to the table.
	uint32_t id = 0;
	for (const activity_desc &a : activity_table)
		id = a.id > id ? a.id : id;
	return id + 1;
}

void four_processors(const fixture_root &r)
{
	// The last two names share the cpu prefix but have no number, so a count that matched only the
	// prefix would come out too high.
	for (const char *c : {"cpu0", "cpu1", "cpu2", "cpu3", "cpufreq", "cpuidle"})
		r.mkdir(std::string("/sys/devices/system/cpu/") + c);
	r.write("/proc/stat", "cpu  1 2 3 4 5 6 7 8 9 10\ncpu0 1 1 1 1 1 1 1 1 1 1\n");
}

TEST(ActivityTable, PositionsFollowTheIdsInTableOrder)
{
	// The documented catalogue, in table order.
	const int documented[] = {1,  2,  3,  4,  5,  6,  7,  34, 8,  9,  10, 11, 12, 13,
				  14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
				  28, 29, 38, 39, 30, 31, 32, 33, 35, 36, 37, 40, 41, 42};
	// The table may be longer than this list but not shorter, or the loop below would read past
	// its end. Entries beyond the list are covered by the second loop.
	ASSERT_LE(std::size(documented), static_cast<size_t>(NR_ACT));
	for (size_t pos = 0; pos < std::size(documented); ++pos)
		EXPECT_EQ(activity_table[pos].id, static_cast<uint32_t>(documented[pos]))
			<< "position " << pos;
	for (int pos = 0; pos < NR_ACT; ++pos)
		EXPECT_EQ(get_activity_position(activity_table[pos].id, false), pos);
	// With false an unknown id gives -1; with true it ends the process, so that call needs a death
	// test.
	EXPECT_EQ(get_activity_position(0, false), -1);
	EXPECT_EQ(get_activity_position(unused_activity_id(), false), -1);
	EXPECT_EXIT(get_activity_position(99, true), testing::ExitedWithCode(1), "^vantrel: get_activity_position\\[99\\]: Internal error...\n");
}

TEST(ActivityTable, EveryLayoutDescribesItsRecord)
{
	for (const activity_desc &a : activity_table) {
		SCOPED_TRACE(a.name);
		// The next check dereferences the layout, so a null one has to stop the test here.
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

	// Every id in table order, selected or not.
	const int documented[] = {1,  2,  3,  4,  5,  6,  7,  34, 8,  9,  10, 11, 12, 13,
				  14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
				  28, 29, 38, 39, 30, 31, 32, 33, 35, 36, 37, 40, 41, 42};
	for (size_t pos = 0; pos < std::size(documented); ++pos)
		EXPECT_EQ(id_sequence[pos], documented[pos]);
	for (int pos = 0; pos < NR_ACT; ++pos)
		EXPECT_EQ(id_sequence[pos], static_cast<int32_t>(activity_table[pos].id));

	const activity_desc &cpu = activity(A_CPU);
	// Four numbered directories plus one more item give 5. At 80 bytes an item that makes the 400
	// bytes checked below.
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
	// A second call finds null buffers and must cope with them.
	free_activity_buffers();
}

TEST(Buffers, UnselectedCpuIsStillCounted)
{
	fixture_root r;
	four_processors(r);
	// Deselecting the activity takes away its buffer but not its count, which is still 4 + 1.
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
	// The non-zero fill shows whether old content survives. Growing clears all 800 bytes, not just
	// the new half, unlike the recount in the next test.
	std::memset(cpu.buffer, 0xab, 400);
	void *p = grow_item_buffer(&cpu);
	// Reallocation may move the block, so the returned pointer must match the one kept in the
	// descriptor.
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
	// Eight processors plus one give 9 items, or 720 bytes: the first 400 keep their fill and the
	// other 320 are new.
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
	// Doubling a count of 0 would leave it at 0, so the first growth has to give one item; the
	// next one doubles 1 to 2.
	grow_item_buffer(&a);
	EXPECT_EQ(a.items_allocated, 1);
	ASSERT_NE(a.buffer, nullptr);
	EXPECT_TRUE(all_zero(a.buffer, 28));
	grow_item_buffer(&a);
	EXPECT_EQ(a.items_allocated, 2);
	// This descriptor is a local, not a table entry, so the test frees the buffer itself.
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
	// 65536 x 65536 is 2^32, which wraps to 0 in 32 bits even before the item size is applied.
	a.items2 = 65536;
	EXPECT_EQ(activity_buffer_bytes(a, 65536), -1);

	fixture_root r;
	four_processors(r);
	allocate_activity_buffers();
	activity_desc &cpu = activity(A_CPU);
	// Only the count is changed; the buffer still holds 5 items. Doubling asks for 134217728 items
	// of 80 bytes, over 10 GB, which must end the process. EXPECT_EXIT makes the call in a child,
	// so the buffer here is untouched and the true count is put back before freeing.
	cpu.items_allocated = 1 << 26;
	EXPECT_EXIT(grow_item_buffer(&cpu), testing::ExitedWithCode(4), "^realloc: ");
	cpu.items_allocated = 5;
	free_activity_buffers();
}

void two_processors(const fixture_root &r)
{
	for (const char *c : {"cpu0", "cpu1", "cpufreq"})
		r.mkdir(std::string("/sys/devices/system/cpu/") + c);
	r.write("/proc/stat", "cpu  1 2 3 4 5 6 7 8 9 10\ncpu0 1 1 1 1 1 1 1 1 1 1\n");
}

const char INTERRUPTS[] = "           CPU0       CPU1\n"
			  "  0:         44          0   IO-APIC   2-edge      timer\n"
			  "  1:          9          0   IO-APIC   1-edge      i8042\n"
			  "NMI:          0          0   Non-maskable interrupts\n";

// What the counting pass leaves of one activity: whether it is still
// selected, its count, and whether it has a buffer of that many items.
struct counted_as {
	uint32_t id;
	bool selected;
	// -1 means that no count was taken, while 0 means that a count found nothing.
	int32_t items_initial;
	bool buffer;
};

// One machine and what the pass should make of it. machine adds entries to the two-processor
// fixture, and null adds none; also_selected is switched on before the pass; expected lists just
// the activities worth checking.
struct pass_case {
	const char *name;
	std::function<void(const fixture_root &)> machine;
	std::vector<uint32_t> also_selected;
	std::vector<counted_as> expected;
};

// Two processors plus one give the 3 items seen for the per-processor activities. Interrupts are
// sub-items, so their number changes items2 and not this count.
const pass_case pass_cases[] = {
	{"InterruptsOnTwoProcessors",
	 [](const fixture_root &r) { r.write("/proc/interrupts", INTERRUPTS); },
	 {A_IRQ},
	 {{A_IRQ, true, 3, true}, {A_NET_SOFT, true, 3, true}}},
	// No interrupt found: the sub-item count of 0 empties the activity.
	{"NoInterruptsFile", nullptr, {A_IRQ}, {{A_IRQ, false, 0, false}, {A_CPU, true, 3, true}}},
	{"NoSerialLine", nullptr, {}, {{A_SERIAL, false, 0, false}}},
	{"SerialLines",
	 [](const fixture_root &r) {
		 r.write("/proc/tty/driver/serial", "serinfo:1.0 driver revision:\n"
						    "0: uart:16550A port:000003F8 irq:4 tx:0 rx:0\n"
						    "1: uart:16550A port:000002F8 irq:3 tx:5 rx:7\n");
	 },
	 {},
	 {{A_SERIAL, true, 2, true}}},
	// A probed activity keeps the table's count and its buffer.
	{"PressureMissing", nullptr, {}, {{A_PSI_CPU, false, 1, true}, {A_PSI_MEM, false, 1, true}}},
	{"PressurePresent", [](const fixture_root &r) { r.mkdir("/proc/pressure"); }, {},
	 {{A_PSI_CPU, true, 1, true}, {A_PSI_IO, true, 1, true}}},
	// Counted activities that are not selected are not counted.
	{"UnselectedCountedActivity", [](const fixture_root &r) { r.write("/proc/interrupts", INTERRUPTS); }, {},
	 {{A_IRQ, false, -1, false}, {A_PWR_CPU, false, -1, false}}},
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const pass_case &c, std::ostream *os)
{
	*os << c.name;
}

class CountingPass : public testing::TestWithParam<pass_case> {};

TEST_P(CountingPass, DecidesWhatIsCollected)
{
	const pass_case &c = GetParam();
	fixture_root r;
	two_processors(r);
	// Calling an empty std::function throws, so cases without a setup step are skipped here.
	if (c.machine)
		c.machine(r);
	for (uint32_t id : c.also_selected)
		activity(id).options |= ACT_SELECTED;
	allocate_activity_buffers();

	for (const counted_as &e : c.expected) {
		const activity_desc &a = activity(e.id);
		SCOPED_TRACE(a.name);
		EXPECT_EQ((a.options & ACT_SELECTED) != 0, e.selected);
		EXPECT_EQ(a.items_initial, e.items_initial);
		// Its id stays in the sequence whatever happened to it.
		EXPECT_EQ(id_sequence[get_activity_position(e.id, true)], static_cast<int32_t>(e.id));
		if (!e.buffer) {
			EXPECT_EQ(a.buffer, nullptr);
			continue;
		}
		ASSERT_NE(a.buffer, nullptr);
		EXPECT_EQ(a.items_allocated, e.items_initial);
		EXPECT_GE(a.items2, 1);
		// The size is item size x sub-items x items; leaving out items2 would check only part of
		// an interrupt buffer.
		EXPECT_TRUE(all_zero(a.buffer, static_cast<size_t>(a.item_mem_size) * a.items2 * a.items_allocated));
	}
	// The sub-item count is the interrupt count itself.
	const activity_desc &irq = activity(A_IRQ);
	// count_irqs() counts again from the fixture, so this has to run while r still exists. A
	// deselected activity has no such count to compare.
	if (irq.options & ACT_SELECTED) {
		EXPECT_EQ(irq.items2, count_irqs(&activity(A_IRQ)));
	}
	free_activity_buffers();
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Machines, CountingPass, testing::ValuesIn(pass_cases),
			 [](const testing::TestParamInfo<pass_case> &i) { return std::string(i.param.name); });

// The selection only shrinks: an activity dropped by one pass stays dropped
// when its source appears before the next (a change of daily file).
TEST(Buffers, ADroppedActivityIsNotTakenBackByALaterPass)
{
	fixture_root r;
	two_processors(r);
	allocate_activity_buffers();
	// Both must be dropped by the first pass, or the checks after the second would prove nothing.
	ASSERT_FALSE(activity(A_SERIAL).options & ACT_SELECTED);
	ASSERT_FALSE(activity(A_PSI_IO).options & ACT_SELECTED);
	r.write("/proc/tty/driver/serial", "0: uart:16550A port:000003F8 irq:4 tx:0 rx:0\n");
	r.mkdir("/proc/pressure");
	allocate_activity_buffers();
	EXPECT_FALSE(activity(A_SERIAL).options & ACT_SELECTED);
	EXPECT_EQ(activity(A_SERIAL).buffer, nullptr);
	EXPECT_FALSE(activity(A_PSI_IO).options & ACT_SELECTED);
	free_activity_buffers();
}

} // namespace
