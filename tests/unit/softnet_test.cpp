/*
 * Feeds small /proc/stat and /proc/net/softnet_stat files to collect_net_soft and checks where
 * each line's counters land. The collector learns from /proc/stat which processors are online,
 * then puts the counters of processor n into item n + 1; item 0 stays zero in these cases.
 * Table-driven cases cover placement, buffer growth and damaged input, while two more tests pin
 * the record's bytes and the life of the processor map. The activity descriptor and the map
 * outlast a single sample, so each collecting test sets up a fresh buffer through softnet_activity
 * before it collects.
 */
#include "collectors/kernel/softnet.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fields.h"
#include "tests/support/fixture.h"

namespace {

// The order ties three things together: the names looked up in softnet_layout, the entries of
// values, and columns 1, 2, 3, 10, 11 and 12 of a softnet_stat line. A change to one needs the
// same change in the others.
constexpr const char *FIELDS[] = {"packets_processed", "packets_dropped", "squeeze_count",
				  "rps_received",      "flow_limit_hits", "backlog_length"};
using values = std::array<uint32_t, 6>; // in the order of FIELDS

// Prepares the descriptor with room for the given number of items. calloc matters twice: the
// checks count on untouched items being zero, and the map test later releases the buffer with
// std::free.
activity_desc &softnet_activity(int items)
{
	activity_desc &a = activity(A_NET_SOFT);
	a.options |= ACT_SELECTED;
	a.items_initial = items;
	a.items_allocated = items;
	a.buffer = std::calloc(static_cast<size_t>(items), a.item_mem_size);
	return a;
}

// A softnet_stat line of the first `columns` columns: column 1 = base,
// 2 = base + 1, 3 = base + 2, 10 = base + 9, 11 = base + 10, 12 = base + 11
// and 13 the processor number (the unused columns hold junk).
std::string softnet_line(uint32_t base, int cpu, int columns)
{
	std::string s;
	for (int c = 1; c <= columns; ++c) {
		// Numbers are written in hex, so base 100 gives 0000006d (109) in column 10. A cpu of -1
		// becomes ffffffff, which the impossible-processor case uses. The 0xdead in columns 4 to 9
		// would show up in a field if the collector took a wrong column.
		uint32_t v = c == 13 ? static_cast<uint32_t>(cpu) : (c >= 4 && c <= 9 ? 0xdead : base + c - 1);
		char buf[16];
		std::snprintf(buf, sizeof buf, "%s%08x", c > 1 ? " " : "", v);
		s += buf;
	}
	return s + "\n";
}

// The counters softnet_line wrote, in the order of FIELDS: base 100 gives 100, 101, 102, 109, 110,
// 111. Pass false for lines of eleven columns, which have no backlog, so that field must be zero.
values expected_for(uint32_t base, bool backlog)
{
	return {base, base + 1, base + 2, base + 9, base + 10, backlog ? base + 11 : 0};
}

// The first line is the total over all processors and has no number after "cpu"; it must not be
// counted as a processor. The intr and ctxt lines end the list as in the real file.
std::string stat_for(std::initializer_list<int> cpus)
{
	std::string s = "cpu  1 2 3 4 5 6 7 8 9 10\n";
	for (int c : cpus)
		s += "cpu" + std::to_string(c) + " 1 2 3 4 5 6 7 8 9 10\n";
	return s + "intr 12345 0 0\nctxt 99\n";
}

struct collect_case {
	const char *what;
	std::string stat;    // /proc/stat, absent when no_stat
	std::string softnet; // /proc/net/softnet_stat, absent when no_softnet
	bool no_stat;
	bool no_softnet;
	// Items the buffer holds before the sample.
	int items_allocated;
	// Items reported after it: the highest listed processor plus 2, so processors 0 and 7 give 9.
	// It is 0 when either file is missing or no processor is listed.
	int items;
	// Items the buffer holds afterwards. It doubles when too small, so 5 becomes 10 for 9 items;
	// otherwise it keeps its size.
	int grown_to;
	std::map<int, values> filled; // every other item stays zero
};

void PrintTo(const collect_case &c, std::ostream *os)
{
	*os << c.what;
}

// With 13 columns the last one names the processor, so lines may come in any order or be missing.
// With fewer, the nth line belongs to the nth processor listed in /proc/stat: with 0, 1 and 3
// online, the third line goes to processor 3, item 4. Lines left over once the listed processors
// run out are dropped. Columns a line lacks count as zero, and a garbage line still uses up its
// processor.
const collect_case collect_cases[] = {
	{"four processors with the processor column", stat_for({0, 1, 2, 3}),
	 softnet_line(100, 0, 13) + softnet_line(200, 1, 13) + softnet_line(300, 2, 13) +
	     softnet_line(400, 3, 13),
	 false, false, 5, 5, 5,
	 {{1, expected_for(100, true)}, {2, expected_for(200, true)}, {3, expected_for(300, true)},
	  {4, expected_for(400, true)}}},
	{"processor 2 offline, no processor column", stat_for({0, 1, 3}),
	 softnet_line(100, 0, 12) + softnet_line(200, 0, 12) + softnet_line(400, 0, 12), false,
	 false, 5, 5, 5,
	 {{1, expected_for(100, true)}, {2, expected_for(200, true)}, {4, expected_for(400, true)}}},
	{"eleven columns: no backlog, placed through the map", stat_for({0, 2}),
	 softnet_line(100, 0, 11) + softnet_line(300, 0, 11), false, false, 5, 4, 5,
	 {{1, expected_for(100, false)}, {3, expected_for(300, false)}}},
	{"columns are hexadecimal", stat_for({0}),
	 "0000010a 00000001 0000000A 0 0 0 0 0 0 ffffffff 00000010 00000000 00000000\n", false,
	 false, 2, 2, 2, {{1, {266, 1, 10, 4294967295u, 16, 0}}}},
	{"the processor column places lines", stat_for({0, 1, 2, 3}),
	 softnet_line(400, 3, 13) + softnet_line(200, 1, 13), false, false, 5, 5, 5,
	 {{2, expected_for(200, true)}, {4, expected_for(400, true)}}},
	{"a processor beyond the buffer grows it", stat_for({0, 7}),
	 softnet_line(100, 0, 13) + softnet_line(800, 7, 13), false, false, 5, 9, 10,
	 {{1, expected_for(100, true)}, {8, expected_for(800, true)}}},
	{"a processor beyond the buffer without the column", stat_for({0, 7}),
	 softnet_line(100, 0, 11) + softnet_line(800, 0, 11), false, false, 5, 9, 10,
	 {{1, expected_for(100, false)}, {8, expected_for(800, false)}}},
	// /proc/stat lists processor 4 but softnet_stat has no line for it: its
	// item (index 5) lies past a 5-item buffer, and items 6 without growing
	// would make the writer read past the buffer.
	{"the highest listed processor always fits", stat_for({0, 1, 2, 3, 4}),
	 softnet_line(100, 0, 13) + softnet_line(200, 1, 13), false, false, 5, 6, 10,
	 {{1, expected_for(100, true)}, {2, expected_for(200, true)}}},
	{"more lines than listed processors end the sample", stat_for({0, 1}),
	 softnet_line(100, 0, 12) + softnet_line(200, 0, 12) + softnet_line(300, 0, 12), false,
	 false, 5, 3, 5, {{1, expected_for(100, true)}, {2, expected_for(200, true)}}},
	{"a short line carries nothing over", stat_for({0, 1}),
	 softnet_line(100, 0, 12) + "00000005 00000006\n", false, false, 3, 3, 3,
	 {{1, expected_for(100, true)}, {2, {5, 6, 0, 0, 0, 0}}}},
	{"an impossible processor number is skipped", stat_for({0, 1}),
	 softnet_line(100, 0, 13) + softnet_line(900, -1, 13) + softnet_line(200, 1, 13), false,
	 false, 3, 3, 3, {{1, expected_for(100, true)}, {2, expected_for(200, true)}}},
	{"garbage lines take processors with zeros", stat_for({0, 1}),
	 std::string("hello\n\0\0\0\n", 10), false, false, 3, 3, 3, {}},
	{"truncated mid-line", stat_for({0, 1}), softnet_line(100, 0, 12) + "00000007 0000", false,
	 false, 3, 3, 3, {{1, expected_for(100, true)}, {2, {7, 0, 0, 0, 0, 0}}}},
	{"empty softnet_stat", stat_for({0, 1}), "", false, false, 3, 3, 3, {}},
	{"no softnet_stat", stat_for({0, 1}), "", false, true, 3, 0, 3, {}},
	{"no /proc/stat", "", softnet_line(100, 0, 13), true, false, 3, 0, 3, {}},
	{"/proc/stat without processors", "cpu  1 2 3\nctxt 5\n", softnet_line(100, 0, 13), false,
	 false, 3, 0, 3, {}},
	{"/proc/stat with an impossible processor", "cpu  1\ncpu0 1\ncpu99999999 1\ncpu1 1\n",
	 softnet_line(100, 0, 13) + softnet_line(200, 1, 13), false, false, 3, 3, 3,
	 {{1, expected_for(100, true)}, {2, expected_for(200, true)}}},
};

class SoftnetCollect : public testing::TestWithParam<collect_case> {};

TEST_P(SoftnetCollect, FillsTheItems)
{
	const collect_case &c = GetParam();
	fixture_root r;
	if (!c.no_stat)
		r.write("/proc/stat", c.stat);
	if (!c.no_softnet)
		r.write("/proc/net/softnet_stat", c.softnet);
	activity_desc &a = softnet_activity(c.items_allocated);
	collect_net_soft(&a);
	EXPECT_EQ(a.items, c.items);
	// Fatal, because the loop below walks this many items and relies on the size being the
	// expected one.
	ASSERT_EQ(a.items_allocated, c.grown_to);
	EXPECT_LE(a.items, a.items_allocated);
	// Goes to items_allocated and not to items, so the spare room after growth is checked as well:
	// with 9 items in a buffer of 10, items 0 and 9 must both be zero.
	for (int i = 0; i < a.items_allocated; ++i) {
		auto it = c.filled.find(i);
		for (size_t f = 0; f < 6; ++f)
			EXPECT_EQ(field_int(softnet_layout, item_at(a, i), FIELDS[f]),
				  it == c.filled.end() ? 0 : it->second[f])
				<< "item " << i << " " << FIELDS[f];
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, SoftnetCollect, testing::ValuesIn(collect_cases),
			 [](const testing::TestParamInfo<collect_case> &i) {
				 // Test names may hold only letters, digits and underscores, so "no /proc/stat"
				 // becomes "no__proc_stat". Descriptions must stay distinct after this
				 // replacement. The cast is needed because isalnum is undefined for negative char
				 // values.
				 std::string n;
				 for (const char *p = i.param.what; *p; ++p)
					 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
				 return n;
			 });

// All 24 bytes differ, so a swapped field and a wrong byte order are both caught.
TEST(SoftnetRecord, BytesMatchTheFileLayout)
{
	softnet_record r{};
	r.packets_processed = 0x01020304;
	r.packets_dropped = 0x11121314;
	r.squeeze_count = 0x21222324;
	r.rps_received = 0x31323334;
	r.flow_limit_hits = 0x41424344;
	r.backlog_length = 0x51525354;
	const unsigned char expected[24] = {0x04, 0x03, 0x02, 0x01, 0x14, 0x13, 0x12, 0x11,
					    0x24, 0x23, 0x22, 0x21, 0x34, 0x33, 0x32, 0x31,
					    0x44, 0x43, 0x42, 0x41, 0x54, 0x53, 0x52, 0x51};
	EXPECT_EQ(std::memcmp(&r, expected, sizeof expected), 0);
}

TEST(SoftnetMap, OutlivesTheSampleAndOnlyGrows)
{
	fixture_root r;
	r.write("/proc/stat", stat_for({0, 1, 2, 3}));
	r.write("/proc/net/softnet_stat", softnet_line(100, 0, 12) + softnet_line(200, 0, 12) +
						  softnet_line(300, 0, 12) + softnet_line(400, 0, 12));
	activity_desc &a = softnet_activity(32);
	collect_net_soft(&a);
	EXPECT_EQ(a.items, 5);
	EXPECT_GE(online_cpu_map_size, 32);
	// Remembered so that the next sample, with a smaller buffer, can be shown not to shrink the
	// map.
	const int32_t size = online_cpu_map_size;
	const uint8_t *map = online_cpu_map;
	ASSERT_NE(map, nullptr);
	// One bit per processor, lowest first: processors 0 to 3 give 0x0f.
	EXPECT_EQ(map[0], 0x0f);

	// A smaller buffer (as after a new counting pass) keeps the map; the
	// listed processors' items must still fit the buffer.
	std::free(a.buffer);
	a.buffer = std::calloc(3, a.item_mem_size);
	// Must be set together with the new buffer, as the collector decides from it whether to grow.
	// Processor 3 needs 5 items, so 3 doubles to 6.
	a.items_allocated = 3;
	collect_net_soft(&a);
	EXPECT_EQ(online_cpu_map_size, size);
	EXPECT_EQ(a.items, 5);
	EXPECT_EQ(a.items_allocated, 6);
	EXPECT_EQ(field_int(softnet_layout, item_at(a, 4), "packets_processed"), 400u);

	// Processors gone offline leave no stale bits behind.
	r.write("/proc/stat", stat_for({1}));
	// The size is the 6 items reached by the growth above. Clearing them keeps the earlier
	// sample's counters from passing for new ones.
	std::memset(a.buffer, 0, 6 * a.item_mem_size);
	collect_net_soft(&a);
	// Processor 1 alone is bit 1, hence 0x02.
	EXPECT_EQ(online_cpu_map[0], 0x02);
	EXPECT_EQ(a.items, 3);
	// softnet_stat still has its four lines, but the first one now belongs to processor 1, the
	// only one listed, so its 100 moves from item 1 to item 2.
	EXPECT_EQ(field_int(softnet_layout, item_at(a, 2), "packets_processed"), 100u);
}

} // namespace
