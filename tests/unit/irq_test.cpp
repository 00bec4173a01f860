#include "collectors/kernel/irq.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fields.h"
#include "tests/support/fixture.h"

namespace {

uint64_t count_of(const activity_desc &a, int item, int sub)
{
	return field_int(irq_layout, item_at(a, item, sub), "irq_count");
}

// The name field up to its NUL; the bytes after it must be zero.
std::string name_of(const activity_desc &a, int item, int sub)
{
	SCOPED_TRACE(testing::Message() << "name at (" << item << "," << sub << ")");
	return field_text(irq_layout, item_at(a, item, sub), "irq_name", text_tail::terminated);
}

// A_IRQ with a zeroed buffer of items x items2 records.
activity_desc &irq_activity(int items, int items2)
{
	activity_desc &a = activity(A_IRQ);
	a.options |= ACT_SELECTED;
	a.items_initial = items;
	a.items_allocated = items;
	a.items2 = items2;
	a.buffer = std::calloc(static_cast<size_t>(items) * static_cast<size_t>(items2), a.item_mem_size);
	return a;
}

TEST(IrqRecord, BytesMatchTheFileLayout)
{
	irq_record r{};
	r.irq_count = 0x11223344;
	std::memcpy(r.irq_name, "NMI", 3);
	const unsigned char expected[12] = {0x44, 0x33, 0x22, 0x11, 'N', 'M', 'I', 0, 0, 0, 0, 0};
	EXPECT_EQ(std::memcmp(&r, expected, sizeof expected), 0);
}

constexpr char TWO_CPUS[] = "           CPU0       CPU1       \n"
			    "  0:         10         20   IO-APIC   2-edge      timer\n"
			    "NMI:          1          2   Non-maskable interrupts\n";

struct expected_record {
	int item;
	int sub;
	uint32_t count;
	const char *name; // only item 0 carries names
};

struct collect_case {
	const char *what;
	std::string interrupts;  // "" with no_file: no /proc/interrupts
	bool no_file;
	int items_allocated;
	int items2;
	int items;               // expected items
	int grown_to;            // expected items_allocated afterwards
	std::vector<expected_record> records; // every other record stays zero
};

std::string header(std::initializer_list<const char *> cpus)
{
	std::string s = "     ";
	for (const char *c : cpus)
		s += std::string("      ") + c;
	return s + "\n";
}

const collect_case collect_cases[] = {
	{"two processors, the full matrix",
	 TWO_CPUS,
	 false,
	 3,
	 3,
	 3,
	 3,
	 {{0, 0, 33, "sum"},
	  {0, 1, 30, "0"},
	  {0, 2, 3, "NMI"},
	  {1, 0, 11, ""},
	  {1, 1, 10, ""},
	  {1, 2, 1, ""},
	  {2, 0, 22, ""},
	  {2, 1, 20, ""},
	  {2, 2, 2, ""}}},
	{"an offline processor leaves a hole",
	 header({"CPU0", "CPU1", "CPU3"}) + " 9:   1   2   4   IO-APIC acpi\n",
	 false,
	 5,
	 2,
	 5,
	 5,
	 {{0, 0, 7, "sum"},
	  {0, 1, 7, "9"},
	  {1, 0, 1, ""},
	  {1, 1, 1, ""},
	  {2, 0, 2, ""},
	  {2, 1, 2, ""},
	  {4, 0, 4, ""},
	  {4, 1, 4, ""}}},
	{"a processor beyond the buffer grows it",
	 header({"CPU0", "CPU1", "CPU2", "CPU8"}) + "LOC:  1  2  3  9  Local timer interrupts\n",
	 false,
	 5,
	 2,
	 10,
	 10,
	 {{0, 0, 15, "sum"},
	  {0, 1, 15, "LOC"},
	  {1, 0, 1, ""},
	  {1, 1, 1, ""},
	  {2, 0, 2, ""},
	  {2, 1, 2, ""},
	  {3, 0, 3, ""},
	  {3, 1, 3, ""},
	  {9, 0, 9, ""},
	  {9, 1, 9, ""}}},
	{"columns beyond the buffer are not read",
	 header({"CPU0", "CPU1", "CPU2", "CPU3", "CPU4"}) + "RES:  1  2  3  4  5\n",
	 false,
	 5,
	 2,
	 5,
	 5,
	 {{0, 0, 10, "sum"},
	  {0, 1, 10, "RES"},
	  {1, 0, 1, ""},
	  {1, 1, 1, ""},
	  {2, 0, 2, ""},
	  {2, 1, 2, ""},
	  {3, 0, 3, ""},
	  {3, 1, 3, ""},
	  {4, 0, 4, ""},
	  {4, 1, 4, ""}}},
	{"names are cut at 7, short rows give 0",
	 header({"CPU0", "CPU1"}) + " LONGNAME9:  5  6\nERR:          7\n",
	 false,
	 3,
	 3,
	 3,
	 3,
	 {{0, 0, 18, "sum"},
	  {0, 1, 11, "LONGNAM"},
	  {0, 2, 7, "ERR"},
	  {1, 0, 12, ""},
	  {1, 1, 5, ""},
	  {1, 2, 7, ""},
	  {2, 0, 6, ""},
	  {2, 1, 6, ""}}},
	{"rows beyond items2 are ignored, lines without colon skipped",
	 header({"CPU0"}) + "a: 1\nno colon here 99\nb: 2\nc: 3\n",
	 false,
	 2,
	 3,
	 2,
	 2,
	 {{0, 0, 3, "sum"}, {0, 1, 1, "a"}, {0, 2, 2, "b"}, {1, 0, 3, ""}, {1, 1, 1, ""}, {1, 2, 2, ""}}},
	{"fewer rows than items2 leave empty records",
	 header({"CPU0"}) + "a: 4\n",
	 false,
	 2,
	 4,
	 2,
	 2,
	 {{0, 0, 4, "sum"}, {0, 1, 4, "a"}, {1, 0, 4, ""}, {1, 1, 4, ""}}},
	{"counts and sums wrap",
	 header({"CPU0", "CPU1"}) + "a: 99999999999 4294967295\nb: 2 0\n",
	 false,
	 3,
	 3,
	 3,
	 3,
	 // A 4-byte counter keeps the low 32 bits: 99999999999 = 0x17_4876e7ff
	 // is 1215752191.  (0,1) = 1215752191 + 4294967295 mod 2^32;
	 // (1,0) = 1215752191 + 2; (0,0) = 1215752190 + 2.
	 {{0, 0, 1215752192u, "sum"},
	  {0, 1, 1215752190u, "a"},
	  {0, 2, 2, "b"},
	  {1, 0, 1215752193u, ""},
	  {1, 1, 1215752191u, ""},
	  {1, 2, 2, ""},
	  {2, 0, 4294967295u, ""},
	  {2, 1, 4294967295u, ""}}},
	// Two processors: a 139-byte line buffer.  The end of a longer line is
	// read as a line of its own, and with a colon it is a row.
	{"a line longer than the buffer splits",
	 header({"CPU0"}) + "a: 5 " + std::string(140, 'x') + " tail: 6\n",
	 false,
	 2,
	 3,
	 2,
	 2,
	 {{0, 0, 11, "sum"},
	  {0, 1, 5, "a"},
	  {0, 2, 6, "xxxxxxx"},
	  {1, 0, 11, ""},
	  {1, 1, 5, ""},
	  {1, 2, 6, ""}}},
	{"no header", "0: 1 2\n", false, 3, 2, 0, 3, {}},
	{"empty file", "", false, 3, 2, 0, 3, {}},
	{"no file", "", true, 3, 2, 0, 3, {}},
	{"header only", header({"CPU0", "CPU1"}), false, 3, 2, 3, 3, {{0, 0, 0, "sum"}}},
	{"text where numbers stand",
	 header({"CPU0", "CPU1"}) + "x: abc def\n",
	 false,
	 3,
	 2,
	 3,
	 3,
	 {{0, 0, 0, "sum"}, {0, 1, 0, "x"}}},
	{"a NUL ends the line",
	 header({"CPU0"}) + std::string("a:\0 7\n", 6) + "b: 8\n",
	 false,
	 2,
	 3,
	 2,
	 2,
	 {{0, 0, 8, "sum"}, {0, 1, 0, "a"}, {0, 2, 8, "b"}, {1, 0, 8, ""}, {1, 2, 8, ""}}},
	{"truncated mid-row",
	 header({"CPU0", "CPU1"}) + "a:  3  4\nb:  5",
	 false,
	 3,
	 3,
	 3,
	 3,
	 {{0, 0, 12, "sum"},
	  {0, 1, 7, "a"},
	  {0, 2, 5, "b"},
	  {1, 0, 8, ""},
	  {1, 1, 3, ""},
	  {1, 2, 5, ""},
	  {2, 0, 4, ""},
	  {2, 1, 4, ""}}},
	// Numbers that no processor can have keep their column, so the
	// counts of the other processors stay in place, but are not recorded
	// and grow nothing.
	{"impossible processor numbers are not recorded",
	 header({"CPU0", "CPU-3", "CPU99999", "CPU1"}) + "a: 1 2 3 4\n",
	 false,
	 5,
	 2,
	 3,
	 5,
	 {{0, 0, 5, "sum"}, {0, 1, 5, "a"}, {1, 0, 1, ""}, {1, 1, 1, ""}, {2, 0, 4, ""}, {2, 1, 4, ""}}},
	// The item count follows the last column that names a processor; a
	// last column with an impossible number must not set it (it would
	// make the writer read past the buffer, or write too few items).
	{"an impossible last column does not set the item count",
	 header({"CPU0", "CPU1", "CPU99999"}) + "a: 1 2 3\n",
	 false,
	 5,
	 2,
	 3,
	 5,
	 {{0, 0, 3, "sum"}, {0, 1, 3, "a"}, {1, 0, 1, ""}, {1, 1, 1, ""}, {2, 0, 2, ""}, {2, 1, 2, ""}}},
	{"no column names a processor",
	 header({"CPU-1"}) + "a: 4\n",
	 false,
	 3,
	 2,
	 1,
	 3,
	 {{0, 0, 0, "sum"}, {0, 1, 0, "a"}}},
};

void PrintTo(const collect_case &c, std::ostream *os)
{
	*os << c.what;
}

class IrqCollect : public testing::TestWithParam<collect_case> {};

TEST_P(IrqCollect, FillsTheMatrix)
{
	const collect_case &c = GetParam();
	fixture_root r;
	if (!c.no_file)
		r.write("/proc/interrupts", c.interrupts);
	activity_desc &a = irq_activity(c.items_allocated, c.items2);
	collect_irq(&a);
	EXPECT_EQ(a.items, c.items);
	ASSERT_EQ(a.items_allocated, c.grown_to);
	for (int item = 0; item < a.items_allocated; ++item) {
		for (int sub = 0; sub < a.items2; ++sub) {
			const expected_record *want = nullptr;
			for (const expected_record &e : c.records)
				if (e.item == item && e.sub == sub)
					want = &e;
			SCOPED_TRACE(testing::Message() << "record (" << item << "," << sub << ")");
			EXPECT_EQ(count_of(a, item, sub), want ? want->count : 0u);
			EXPECT_EQ(name_of(a, item, sub), want ? want->name : "");
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, IrqCollect, testing::ValuesIn(collect_cases),
			 [](const testing::TestParamInfo<collect_case> &i) {
				 std::string n;
				 for (const char *p = i.param.what; *p; ++p)
					 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
				 return n;
			 });

TEST(IrqCollect, SamplesAgainAfterGrowing)
{
	// The grown buffer keeps its size; the next sample (on a buffer the
	// loop zeroed) needs no growth and gives the same items.
	fixture_root r;
	r.write("/proc/interrupts", header({"CPU0", "CPU5"}) + "a: 1 2\n");
	activity_desc &a = irq_activity(3, 2);
	collect_irq(&a);
	ASSERT_EQ(a.items_allocated, 12);
	EXPECT_EQ(a.items, 7);
	std::memset(a.buffer, 0, static_cast<size_t>(a.items_allocated) * 2 * a.item_mem_size);
	collect_irq(&a);
	EXPECT_EQ(a.items_allocated, 12);
	EXPECT_EQ(a.items, 7);
	EXPECT_EQ(count_of(a, 6, 1), 2u);
}

struct count_case {
	const char *what;
	std::string interrupts;
	bool no_file;
	int items_initial;
	int32_t expected;
};

std::string many_rows(int n)
{
	std::string s = header({"CPU0"});
	for (int i = 0; i < n; ++i)
		s += std::to_string(i) + ": 1\n";
	return s;
}

const count_case count_cases[] = {
	{"two rows", TWO_CPUS, false, 3, 3},
	{"header only", header({"CPU0", "CPU1"}), false, 3, 0},
	{"empty", "", false, 3, 0},
	{"no file", "", true, 3, 0},
	// The part before the colon must be 1 to 15 characters.
	{"names up to 15 characters", header({"CPU0"}) + "123456789012345: 1\n"
					     "1234567890123456: 1\n: 1\n",
	 false, 2, 2},
	{"bounded by the processors handled", many_rows(9000), false, 2, 8193},
};

void PrintTo(const count_case &c, std::ostream *os)
{
	*os << c.what;
}

class IrqCount : public testing::TestWithParam<count_case> {};

TEST_P(IrqCount, CountsRowsPlusTheSum)
{
	const count_case &c = GetParam();
	fixture_root r;
	if (!c.no_file)
		r.write("/proc/interrupts", c.interrupts);
	activity_desc &a = activity(A_IRQ);
	a.items_initial = c.items_initial;
	EXPECT_EQ(count_irqs(&a), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IrqCount, testing::ValuesIn(count_cases),
			 [](const testing::TestParamInfo<count_case> &i) {
				 std::string n;
				 for (const char *p = i.param.what; *p; ++p)
					 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
				 return n;
			 });

TEST(IrqCount, LineBufferFollowsTheProcessorCount)
{
	// 200 processors: rows of 11 characters per column fit one line each,
	// so every row counts once.  A buffer sized for 2 processors would cut
	// each row into pieces and count the short colon-free ends too.
	std::string s = "    ";
	for (int i = 0; i < 200; ++i)
		s += " CPU" + std::to_string(i) + std::string(7 - std::to_string(i).size(), ' ');
	s += "\n";
	for (int row = 0; row < 3; ++row) {
		s += "  " + std::to_string(row) + ":";
		for (int i = 0; i < 200; ++i)
			s += "          1";
		s += "  IO-APIC  edge\n";
	}
	fixture_root r;
	r.write("/proc/interrupts", s);
	activity_desc &a = activity(A_IRQ);
	a.items_initial = 201;
	EXPECT_EQ(count_irqs(&a), 4);
	a.items_initial = 2;
	EXPECT_GT(count_irqs(&a), 4);
}

} // namespace
