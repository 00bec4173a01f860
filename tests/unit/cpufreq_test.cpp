#include "collectors/storage_power/cpufreq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/unit/power_fields.h"

using namespace power_test;

namespace {

uint64_t clock_of(const activity_desc &a, size_t i)
{
	return field_int(cpu_clock_layout, item_at(a, static_cast<int>(i)), "cpu_clock");
}

TEST(CpuClockRecord, BytesMatchTheFileLayout)
{
	cpu_clock_record c{};
	c.cpu_clock = 0x0003a745; // 239445
	const unsigned char expected[8] = {0x45, 0xa7, 0x03, 0x00, 0, 0, 0, 0};
	EXPECT_EQ(std::memcmp(&c, expected, sizeof expected), 0);
}

TEST(FreqStateRecord, BytesMatchTheFileLayout)
{
	freq_state_record r{};
	r.state_time = 0x0102030405060708;
	r.state_freq = 2400000; // 0x00249f00
	// The time is stored ahead of the frequency, the reverse of the order in a time_in_state line.
	// The comparison also covers the last four bytes, which must be zero.
	const unsigned char expected[16] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
					    0x00, 0x9f, 0x24, 0x00, 0,    0,    0,    0};
	EXPECT_EQ(std::memcmp(&r, expected, sizeof expected), 0);
}

struct clock_case {
	const char *name;
	std::string cpuinfo; // "" with exists false: no file
	bool exists;
	int capacity;
	// The number of items filled, with the average counted in; -1 when the buffer is too small, 0
	// when there is no file.
	int result;
	std::vector<uint64_t> items; // when result > 0
};

// The test framework finds this by argument-dependent lookup and names the case in a failure
// instead of dumping the structure.
void PrintTo(const clock_case &c, std::ostream *o)
{
	*o << c.name;
}

class CpuinfoClock : public testing::TestWithParam<clock_case> {};

TEST_P(CpuinfoClock, ReadsHundredthsOfMhz)
{
	const clock_case &c = GetParam();
	fixture_root r;
	if (c.exists)
		r.write("/proc/cpuinfo", c.cpuinfo);
	activity_desc &a = activity(A_PWR_CPU);
	give_selected_buffer(a, c.capacity);
	// An assertion, so that a wrong result ends the test before the loop below looks at items the
	// reader did not fill.
	ASSERT_EQ(read_cpuinfo_clock(static_cast<cpu_clock_record *>(a.buffer), c.capacity), c.result);
	if (c.result <= 0)
		return;
	for (size_t i = 0; i < c.items.size(); ++i)
		EXPECT_EQ(clock_of(a, i), c.items[i]) << "item " << i;
}

// The third decimal is dropped, 2394.455 giving 239445, and so is the half in the average: (239445
// + 120000) / 2 = 179722.5 becomes 179722.
const std::string two_cpus = "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu MHz\t\t: 2394.455\n"
			     "\nprocessor\t: 1\ncpu MHz\t\t: 1200.000\n";

INSTANTIATE_TEST_SUITE_P(
	Cases, CpuinfoClock,
	testing::Values(
		clock_case{"TwoProcessorsAndTheirTruncatedAverage",
			   two_cpus,
			   true,
			   3,
			   3,
			   {179722, 239445, 120000}},
		clock_case{
			"ProcessorBeyondCapacity", "processor\t: 3\ncpu MHz\t\t: 800.000\n", true, 4, -1, {}},
		clock_case{"ProcessorThatFits",
			   "processor\t: 3\ncpu MHz\t\t: 800.000\n",
			   true,
			   5,
			   5,
			   {80000, 0, 0, 0, 80000}},
		clock_case{
			"ClockBeforeAnyProcessorWithCapacityOne", "cpu MHz\t\t: 1000.000\n", true, 1, -1, {}},
		clock_case{"ClockBeforeAnyProcessorGoesToItemOne",
			   "cpu MHz\t\t: 1000.000\n",
			   true,
			   2,
			   2,
			   {100000, 100000}},
		clock_case{"ClockLineOfOtherArchitectures",
			   "processor\t: 0\nclock\t\t: 1200.000000MHz\n",
			   true,
			   2,
			   2,
			   {120000, 120000}},
		clock_case{"NoClockLinesGiveItemZeroOnly",
			   "processor\t: 0\nprocessor\t: 1\nBogoMIPS\t: 50.00\n",
			   true,
			   3,
			   1,
			   {0}},
		clock_case{"EmptyFile", "", true, 3, 1, {0}}, clock_case{"MissingFile", "", false, 3, 0, {}},
		clock_case{"NoDecimalPoint",
			   "processor\t: 0\ncpu MHz\t\t: 2400\n",
			   true,
			   2,
			   2,
			   {240000, 240000}},
		// A clock that does not convert is no clock: it stays zero and
		// does not lower the average.
		clock_case{"GarbageClock",
			   "processor\t: 0\ncpu MHz\t\t: fast\nprocessor\t: 1\ncpu MHz\t\t: 1000.000\n",
			   true,
			   3,
			   3,
			   {100000, 0, 100000}},
		clock_case{"ClockWithoutColon", "processor\t: 0\ncpu MHz 1000.000\n", true, 2, 1, {0}},
		// A processor number no processor can have names no item; the
		// buffer is not grown for it.
		clock_case{"ProcessorNumberOutOfRange",
			   "processor\t: 99999999999\ncpu MHz\t\t: 1000.000\nprocessor\t: 0\ncpu MHz\t\t: "
			   "2000.000\n",
			   true,
			   2,
			   2,
			   {200000, 200000}},
		clock_case{"ProcessorNumberNotANumber",
			   "processor\t: x\ncpu MHz\t\t: 1000.000\n",
			   true,
			   2,
			   1,
			   {0}},
		clock_case{"NulInTheNumber",
			   std::string("processor\t: 0\ncpu MHz\t\t: 12\0"
				       "34.000\n",
				       33),
			   true,
			   2,
			   2,
			   {1200, 1200}},
		// 3000000000 twice: a 32-bit sum would wrap and halve to 852516352.
		clock_case{"SumPastThirtyTwoBitsAveragesWithoutWrapping",
			   "processor\t: 0\ncpu MHz\t\t: 30000000.000\nprocessor\t: 1\ncpu MHz\t\t: "
			   "30000000.000\n",
			   true,
			   3,
			   3,
			   {3000000000u, 3000000000u, 3000000000u}},
		// A long slot: 5000000000 hundredths of MHz are kept whole.
		clock_case{"ClockPastThirtyTwoBitsIsKeptWhole",
			   "processor\t: 0\ncpu MHz\t\t: 50000000.000\n",
			   true,
			   2,
			   2,
			   {5000000000u, 5000000000u}},
		clock_case{"SpacesInsteadOfTabsAreOtherKeys",
			   "processor : 0\ncpu MHz : 1000.000\n",
			   true,
			   2,
			   1,
			   {0}}),
	[](const testing::TestParamInfo<clock_case> &i) { return std::string(i.param.name); });

TEST(CollectPwrCpu, GrowsUntilEveryProcessorFits)
{
	fixture_root r;
	r.write("/proc/cpuinfo", "processor\t: 0\ncpu MHz\t\t: 1000.000\nprocessor\t: 1\ncpu MHz\t\t: 2000.000\n"
				 "processor\t: 2\ncpu MHz\t\t: 3000.000\nprocessor\t: 3\ncpu MHz\t\t: 4000.000\n");
	activity_desc &a = activity(A_PWR_CPU);
	give_selected_buffer(a, 2);
	collect_pwr_cpu(&a);
	EXPECT_EQ(a.items, 5);
	// Five items are needed, and 2 doubled once would still be short at 4, so the capacity ends at
	// 8. Only items, which is 5, tells how many are filled.
	EXPECT_EQ(a.items_allocated, 8);
	const uint64_t expected[] = {250000, 100000, 200000, 300000, 400000};
	for (size_t i = 0; i < std::size(expected); ++i)
		EXPECT_EQ(clock_of(a, i), expected[i]) << "item " << i;
}

// The smallest buffer has to grow as well, because the clock goes to item 1 even though no
// processor line precedes it.
TEST(CollectPwrCpu, ClockBeforeAnyProcessorFitsABufferOfOne)
{
	fixture_root r;
	r.write("/proc/cpuinfo", "cpu MHz\t\t: 1500.250\n");
	activity_desc &a = activity(A_PWR_CPU);
	give_selected_buffer(a, 1);
	collect_pwr_cpu(&a);
	ASSERT_EQ(a.items, 2);
	EXPECT_EQ(a.items_allocated, 2);
	EXPECT_EQ(clock_of(a, 0), 150025u);
	EXPECT_EQ(clock_of(a, 1), 150025u);
}

// time_in_state of each processor, "" for none.
void write_time_in_state(const fixture_root &r, const std::vector<std::string> &cpus)
{
	// The position in the vector is the processor number. An empty string still creates a file, an
	// empty one, which collect_pwr_freq treats differently from no file: the row is counted but
	// stays zero.
	for (size_t k = 0; k < cpus.size(); ++k)
		r.write("/sys/devices/system/cpu/cpu" + std::to_string(k) +
			    "/cpufreq/stats/time_in_state",
			cpus[k]);
}

struct state {
	uint64_t freq;
	uint64_t time;
	// Lets whole rows be compared with EXPECT_EQ on vectors; the operator<< below makes a mismatch
	// readable.
	bool operator==(const state &) const = default;
};

std::ostream &operator<<(std::ostream &o, const state &s)
{
	return o << "(" << s.freq << ", " << s.time << ")";
}

// Row r of A_PWR_FREQ's payload.
std::vector<state> row(const activity_desc &a, int r)
{
	// r is not checked against a.items, so spare rows can be read too, as long as they lie within
	// items_allocated.
	std::vector<state> v;
	for (int j = 0; j < a.items2; ++j) {
		const void *rec = item_at(a, r, j);
		v.push_back({field_int(freq_state_layout, rec, "state_freq"),
			     field_int(freq_state_layout, rec, "state_time")});
	}
	return v;
}

TEST(CollectPwrFreq, AveragesTwoProcessorsByPosition)
{
	fixture_root r;
	write_time_in_state(r, {"2400000 100\n1200000 300\n", "2400000 50\n1200000 100\n"});
	activity_desc &a = activity(A_PWR_FREQ);
	give_selected_buffer(a, 3, 2);
	collect_pwr_freq(&a);
	ASSERT_EQ(a.items, 3);
	// Times are averaged line by line: (100 + 50) / 2 = 75 and (300 + 100) / 2 = 200.
	EXPECT_EQ(row(a, 0), (std::vector<state>{{2400000, 75}, {1200000, 200}}));
	EXPECT_EQ(row(a, 1), (std::vector<state>{{2400000, 100}, {1200000, 300}}));
	EXPECT_EQ(row(a, 2), (std::vector<state>{{2400000, 50}, {1200000, 100}}));
}

TEST(CollectPwrFreq, FirstSampleGrowsAndLaterSamplesFit)
{
	fixture_root r;
	write_time_in_state(r, {"2400000 100\n1200000 300\n", "2400000 51\n1200000 100\n"});
	activity_desc &a = activity(A_PWR_FREQ);
	// Processors plus one, as the counting pass leaves it.
	give_selected_buffer(a, 3, 2);
	collect_pwr_freq(&a);
	// The buffer doubles although the average and two processors fill just its three rows. The
	// second collection must then find enough room and leave the capacity at 6.
	EXPECT_EQ(a.items_allocated, 6);
	ASSERT_EQ(a.items, 3);
	const std::vector<state> first[] = {row(a, 0), row(a, 1), row(a, 2)};
	// (100 + 51) / 2 = 75.5 is truncated to 75.
	EXPECT_EQ(first[0], (std::vector<state>{{2400000, 75}, {1200000, 200}}));
	// Row 3 lies past items but inside the grown buffer: memory added by growing must read as
	// zero.
	EXPECT_EQ(row(a, 3), (std::vector<state>{{0, 0}, {0, 0}}));

	// Zeroed so that the rows compared below can only come from the second collection; the copies
	// in first were taken before this.
	clear_buffer(a);
	collect_pwr_freq(&a);
	EXPECT_EQ(a.items_allocated, 6);
	ASSERT_EQ(a.items, 3);
	for (int k = 0; k < 3; ++k)
		EXPECT_EQ(row(a, k), first[k]) << "row " << k;
}

struct freq_case {
	const char *name;
	std::vector<std::string> cpus; // time_in_state per processor, in order
	bool skip_cpu1;                // cpu1 has no file, later ones do
	// Sub-items per row, given to the buffer beforehand; lines past this number are ignored.
	int steps;
	int items;
	std::vector<std::vector<state>> rows;
};

void PrintTo(const freq_case &c, std::ostream *o)
{
	*o << c.name;
}

class TimeInState : public testing::TestWithParam<freq_case> {};

TEST_P(TimeInState, FillsRowsOfSteps)
{
	const freq_case &c = GetParam();
	fixture_root r;
	write_time_in_state(r, c.cpus);
	// Removing the file after writing them all leaves a gap: cpu0 and cpu2 have one, cpu1 has
	// none.
	if (c.skip_cpu1)
		r.remove("/sys/devices/system/cpu/cpu1/cpufreq/stats/time_in_state");
	activity_desc &a = activity(A_PWR_FREQ);
	give_selected_buffer(a, static_cast<int>(c.cpus.size()) + 1, c.steps);
	collect_pwr_freq(&a);
	ASSERT_EQ(a.items, c.items);
	for (size_t k = 0; k < c.rows.size(); ++k)
		EXPECT_EQ(row(a, static_cast<int>(k)), c.rows[k]) << "row " << k;
}

INSTANTIATE_TEST_SUITE_P(
	Cases, TimeInState,
	testing::Values(
		freq_case{"ExtraLinesAreIgnored",
			  {"3000 10\n2000 20\n", "3000 30\n2000 40\n1000 50\n"},
			  false,
			  2,
			  3,
			  {{{3000, 20}, {2000, 30}}, {{3000, 10}, {2000, 20}}, {{3000, 30}, {2000, 40}}}},
		freq_case{"MissingLinesStayZero",
			  {"3000 10\n2000 20\n", "3000 30\n"},
			  false,
			  2,
			  3,
			  {{{3000, 20}, {2000, 10}}, {{3000, 10}, {2000, 20}}, {{3000, 30}, {0, 0}}}},
		freq_case{"NoFileForProcessorZero", {}, false, 2, 0, {}},
		freq_case{"StopsAtTheFirstProcessorWithoutFile",
			  {"3000 10\n", "3000 20\n", "3000 40\n"},
			  true,
			  1,
			  2,
			  {{{3000, 10}}, {{3000, 10}}}},
		freq_case{"EmptyFileLeavesTheRowZero",
			  {"3000 10\n", ""},
			  false,
			  1,
			  3,
			  {{{3000, 5}}, {{3000, 10}}, {{0, 0}}}},
		freq_case{"GarbageLineTakesItsSubItem",
			  {"garbage\n2000 20\n"},
			  false,
			  2,
			  2,
			  {{{0, 0}, {2000, 20}}, {{0, 0}, {2000, 20}}}},
		// The frequency is a long slot, the time 64-bit: both whole.
		freq_case{"LargeValuesKeep64Bits",
			  {"4294967296 18446744073709551615\n"},
			  false,
			  1,
			  2,
			  {{{4294967296u, 18446744073709551615u}}, {{4294967296u, 18446744073709551615u}}}}),
	[](const testing::TestParamInfo<freq_case> &i) { return std::string(i.param.name); });

TEST(CountCpuFrequencies, CountsPiecesOfProcessorZerosFile)
{
	struct {
		std::optional<std::string> content; // nullopt: no file
		// A last line without a newline still counts, and a missing file gives 0 just like an
		// empty one.
		int32_t count;
	} cases[] = {
		{std::nullopt, 0},
		{"", 0},
		{"3000 1\n2000 2\n1000 3\n", 3},
		{"3000 1\n2000 2", 2},
		// A line of 200 characters is read as two pieces.
		{std::string(199, '1') + "\n", 2},
	};
	for (auto &c : cases) {
		fixture_root r;
		if (c.content)
			r.write("/sys/devices/system/cpu/cpu0/cpufreq/stats/time_in_state", *c.content);
		// The count comes from cpu0's file alone and needs no descriptor, hence the null argument.
		EXPECT_EQ(count_cpu_frequencies(nullptr), c.count) << c.content.value_or("(no file)");
	}
}

} // namespace
