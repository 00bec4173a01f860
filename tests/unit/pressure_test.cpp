#include "collectors/kernel/pressure.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "registry/buffers.h"
#include "tests/support/fields.h"
#include "tests/support/fixture.h"

namespace {

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// two descriptions must differ in more than punctuation. "no file" becomes "no_file".
std::string test_name(const char *what)
{
	std::string n;
	// The cast matters because isalnum is undefined for negative values, which a plain char can
	// have.
	for (const char *p = what; *p; ++p)
		n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
	return n;
}

TEST(PressureRecords, BytesMatchTheFileLayout)
{
	psi_cpu_record c{};
	c.some_stall_us = 0x0102030405060708;
	c.some_avg10 = 0x11121314;
	c.some_avg60 = 0x21222324;
	c.some_avg300 = 0x31323334;
	const unsigned char expected_cpu[32] = {
		0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x14, 0x13, 0x12,
		0x11, 0,    0,    0,    0,    0x24, 0x23, 0x22, 0x21, 0,    0,
		0,    0,    0x34, 0x33, 0x32, 0x31, 0,    0,    0,    0,
	};
	EXPECT_EQ(std::memcmp(&c, expected_cpu, sizeof expected_cpu), 0);

	psi_io_record r{};
	r.some_stall_us = 0x0102030405060708;
	r.full_stall_us = 0x1112131415161718;
	r.some_avg10 = 0xa1;
	r.some_avg60 = 0xa2;
	r.some_avg300 = 0xa3;
	r.full_avg10 = 0xb1;
	r.full_avg60 = 0xb2;
	r.full_avg300 = 0xb3;
	const unsigned char expected_io[64] = {
		0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x18, 0x17, 0x16, 0x15, 0x14,
		0x13, 0x12, 0x11, 0xa1, 0,    0,    0,    0,    0,    0,    0,    0xa2, 0,
		0,    0,    0,    0,    0,    0,    0xa3, 0,    0,    0,    0,    0,    0,
		0,    0xb1, 0,    0,    0,    0,    0,    0,    0,    0xb2, 0,    0,    0,
		0,    0,    0,    0,    0xb3, 0,    0,    0,    0,    0,    0,    0,
	};
	EXPECT_EQ(std::memcmp(&r, expected_io, sizeof expected_io), 0);
	// The memory record is the io record read from another file: its own
	// list (its values are exported under other names) of the same fields.
	EXPECT_EQ(psi_mem_layout.size, psi_io_layout.size);
	ASSERT_EQ(psi_mem_layout.fields.size(), psi_io_layout.fields.size());
	for (size_t i = 0; i < psi_io_layout.fields.size(); ++i) {
		const field_desc &m = psi_mem_layout.fields[i], &io = psi_io_layout.fields[i];
		SCOPED_TRACE(io.name);
		EXPECT_STREQ(m.name, io.name);
		EXPECT_EQ(m.offset, io.offset);
		EXPECT_EQ(m.width, io.width);
		EXPECT_EQ(m.kind, io.kind);
		EXPECT_EQ(m.role, io.role);
		EXPECT_STREQ(m.unit, io.unit);
	}
}

// The I/O and memory records share one list but for the resource their
// values are exported under: every family and help names its own.
TEST(PressureRecords, IoAndMemoryExportUnderTheirOwnNames)
{
	static_assert(std::string_view(joined_text<"a", "", "bc">) == "abc");
	struct family_case {
		const record_layout &layout;
		const char *field, *family, *help;
	};
	const family_case cases[] = {
		{psi_io_layout, "some_stall_us", "lorv_pressure_io_waiting_seconds",
		 "Total time some tasks waited for I/O."},
		{psi_io_layout, "full_stall_us", "lorv_pressure_io_stalled_seconds",
		 "Total time all non-idle tasks were stalled on I/O."},
		{psi_io_layout, "some_avg60", "lorv_pressure_io_waiting_ratio",
		 "Share of time some tasks waited for I/O, averaged over the window."},
		{psi_io_layout, "full_avg300", "lorv_pressure_io_stalled_ratio",
		 "Share of time all non-idle tasks were stalled on I/O, averaged over the window."},
		{psi_mem_layout, "some_stall_us", "lorv_pressure_memory_waiting_seconds",
		 "Total time some tasks waited for memory."},
		{psi_mem_layout, "full_stall_us", "lorv_pressure_memory_stalled_seconds",
		 "Total time all non-idle tasks were stalled on memory."},
		{psi_mem_layout, "some_avg10", "lorv_pressure_memory_waiting_ratio",
		 "Share of time some tasks waited for memory, averaged over the window."},
		{psi_mem_layout, "full_avg60", "lorv_pressure_memory_stalled_ratio",
		 "Share of time all non-idle tasks were stalled on memory, averaged over the window."},
	};
	for (const family_case &c : cases) {
		SCOPED_TRACE(c.family);
		const field_desc *f = nullptr;
		for (const field_desc &d : c.layout.fields)
			if (!std::strcmp(d.name, c.field))
				f = &d;
		ASSERT_NE(f, nullptr);
		EXPECT_STREQ(f->exported.family, c.family);
		EXPECT_STREQ(f->exported.help, c.help);
	}
}

struct line_case {
	const char *what;
	std::string content;
	// Keeps a missing file apart from an empty one, as content is "" in both cases.
	bool no_file;
	const char *prefix;
	// 1 when the last line of the kind is complete, otherwise 0.
	int ret;
	pressure_values values; // compared only when ret is 1
};

void PrintTo(const line_case &c, std::ostream *os)
{
	*os << c.what;
}

constexpr char CPU_SOME[] = "some avg10=0.00 avg60=0.03 avg300=1.10 total=950\n";

// The values are in the order total, avg10, avg60, avg300, with averages in hundredths: 17.90 is
// 1790. The last line with the prefix decides, so a cut line after a good one gives 0. The string
// with a NUL is built with a length, or it would end at the NUL before reaching the file.
const line_case line_cases[] = {
	{"hundredths", CPU_SOME, false, "some", 1, {950, 0, 3, 110}},
	{"two digits after the point", "some avg10=1.23 avg60=2.05 avg300=17.90 total=1\n", false,
	 "some", 1, {1, 123, 205, 1790}},
	{"64-bit total", "full avg10=0.00 avg60=0.00 avg300=0.00 total=123456789012345\n", false,
	 "full", 1, {123456789012345ull, 0, 0, 0}},
	{"the full line of two", std::string(CPU_SOME) + "full avg10=4.00 avg60=5.00 avg300=6.00 total=7\n",
	 false, "full", 1, {7, 400, 500, 600}},
	{"the last matching line wins",
	 std::string(CPU_SOME) + "some avg10=9.99 avg60=0.01 avg300=0.10 total=8\n", false, "some",
	 1, {8, 999, 1, 10}},
	{"a later cut line spoils an earlier good one",
	 std::string(CPU_SOME) + "some avg10=9.99 avg60=0.01\n", false, "some", 0, {}},
	{"no total", "some avg10=0.00 avg60=0.03 avg300=1.10\n", false, "some", 0, {}},
	{"no line of the kind", CPU_SOME, false, "full", 0, {}},
	{"the prefix alone at the end", "some", false, "some", 0, {}},
	{"text where numbers stand", "some avg10=x.00 avg60=0.03 avg300=1.10 total=950\n", false,
	 "some", 0, {}},
	{"a NUL inside the line",
	 std::string("some avg10=0.00 avg60=0.03\0 avg300=1.10 total=950\n", 50), false, "some", 0,
	 {}},
	{"empty file", "", false, "some", 0, {}},
	{"no file", "", true, "some", 0, {}},
};

class PressureLine : public testing::TestWithParam<line_case> {};

TEST_P(PressureLine, ReadsTheLineOfItsKind)
{
	const line_case &c = GetParam();
	fixture_root r;
	if (!c.no_file)
		r.write("/proc/pressure/io", c.content);
	pressure_values v{};
	EXPECT_EQ(read_pressure_line(&v, "/proc/pressure/io", c.prefix), c.ret);
	// After a 0 the values are not looked at, so callers should not count on them either.
	if (c.ret == 1) {
		EXPECT_EQ(v.stall_total, c.values.stall_total);
		EXPECT_EQ(v.avg10, c.values.avg10);
		EXPECT_EQ(v.avg60, c.values.avg60);
		EXPECT_EQ(v.avg300, c.values.avg300);
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, PressureLine, testing::ValuesIn(line_cases),
			 [](const testing::TestParamInfo<line_case> &i) { return test_name(i.param.what); });

constexpr char IO_BOTH[] = "some avg10=1.50 avg60=0.25 avg300=0.05 total=3000\n"
			   "full avg10=0.75 avg60=0.10 avg300=0.02 total=1200\n";

// One run of a collector: which activity, what its file holds, and the fields that must come out
// different from zero.
struct collect_case {
	const char *what;
	uint32_t id;
	const char *path;
	std::string content; // "" with no_file
	bool no_file;
	std::map<std::string, uint64_t> nonzero; // every other field is 0
};

void PrintTo(const collect_case &c, std::ostream *os)
{
	*os << c.what;
}

// A bad "some" line leaves the whole record zero, even with a good "full" line after it. The other
// way round, a missing or cut "full" line keeps the "some" fields. For CPU_SOME the avg10 field is
// not listed because 0.00 gives 0.
const collect_case collect_cases[] = {
	{"cpu some", A_PSI_CPU, "/proc/pressure/cpu", CPU_SOME, false,
	 {{"some_stall_us", 950}, {"some_avg60", 3}, {"some_avg300", 110}}},
	{"cpu ignores its full line", A_PSI_CPU, "/proc/pressure/cpu",
	 std::string(CPU_SOME) + "full avg10=5.00 avg60=5.00 avg300=5.00 total=5\n", false,
	 {{"some_stall_us", 950}, {"some_avg60", 3}, {"some_avg300", 110}}},
	{"io some and full", A_PSI_IO, "/proc/pressure/io", IO_BOTH, false,
	 {{"some_stall_us", 3000}, {"some_avg10", 150}, {"some_avg60", 25}, {"some_avg300", 5},
	  {"full_stall_us", 1200}, {"full_avg10", 75}, {"full_avg60", 10}, {"full_avg300", 2}}},
	{"memory without full", A_PSI_MEM, "/proc/pressure/memory",
	 "some avg10=1.50 avg60=0.25 avg300=0.05 total=3000\n", false,
	 {{"some_stall_us", 3000}, {"some_avg10", 150}, {"some_avg60", 25}, {"some_avg300", 5}}},
	{"memory full cut short", A_PSI_MEM, "/proc/pressure/memory",
	 "some avg10=1.50 avg60=0.25 avg300=0.05 total=3000\nfull avg10=0.75 avg60=0.1", false,
	 {{"some_stall_us", 3000}, {"some_avg10", 150}, {"some_avg60", 25}, {"some_avg300", 5}}},
	{"io some without total leaves everything zero", A_PSI_IO, "/proc/pressure/io",
	 "some avg10=1.50 avg60=0.25 avg300=0.05\nfull avg10=0.75 avg60=0.10 avg300=0.02 total=1200\n",
	 false, {}},
	{"memory file missing", A_PSI_MEM, "/proc/pressure/memory", "", true, {}},
	{"cpu file garbage", A_PSI_CPU, "/proc/pressure/cpu", "\x01\x02garbage\n\n", false, {}},
};

class PressureCollect : public testing::TestWithParam<collect_case> {};

TEST_P(PressureCollect, FillsTheRecord)
{
	const collect_case &c = GetParam();
	fixture_root r;
	// The directory exists even when the file does not, so the missing-file case tests the
	// collector and not an absent directory.
	r.mkdir("/proc/pressure");
	if (!c.no_file)
		r.write(c.path, c.content);
	activity_desc &a = activity(c.id);
	// A zeroed buffer for exactly one record, so fields the collector does not set read as 0.
	std::string rec(a.item_size, '\0');
	a.buffer = rec.data();
	a.collect(&a);
	// The activity belongs to a shared table and rec is local, so the pointer must not stay behind
	// when this test ends.
	a.buffer = nullptr;
	// Goes through the layout and not the case's list, so a stray value in an unlisted field fails
	// too.
	for (const field_desc &f : a.layout->fields) {
		auto it = c.nonzero.find(f.name);
		EXPECT_EQ(field_int(*a.layout, rec.data(), f.name), it == c.nonzero.end() ? 0 : it->second)
			<< f.name;
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, PressureCollect, testing::ValuesIn(collect_cases),
			 [](const testing::TestParamInfo<collect_case> &i) { return test_name(i.param.what); });

TEST(PressureLine, CommaDecimalLocaleChangesNothing)
{
	const char *old = setlocale(LC_NUMERIC, nullptr);
	// Copied because a later setlocale call may overwrite the string it returned.
	std::string saved = old ? old : "C";
	// In this locale the decimal sign is a comma, and a number reader that follows the locale
	// would stop at the point and take 1.23 as 1.
	if (!setlocale(LC_NUMERIC, "de_DE.UTF-8"))
		GTEST_SKIP() << "no de_DE.UTF-8 locale";
	fixture_root r;
	r.write("/proc/pressure/cpu", "some avg10=1.23 avg60=0.50 avg300=0.07 total=950\n");
	pressure_values v{};
	int ret = read_pressure_line(&v, "/proc/pressure/cpu", "some");
	// Put back right after the call, before the checks, so that later tests run in the locale they
	// expect.
	setlocale(LC_NUMERIC, saved.c_str());
	EXPECT_EQ(ret, 1);
	EXPECT_EQ(v.avg10, 123u);
	EXPECT_EQ(v.avg60, 50u);
	EXPECT_EQ(v.avg300, 7u);
}

// The blocks give each root its own lifetime, so one layout is gone before the next is set up. A
// directory gives 1; a regular file of that name, or nothing there, gives 0.
TEST(PressureProbe, OnlyADirectoryCounts)
{
	{
		fixture_root r;
		r.mkdir("/proc/pressure");
		EXPECT_EQ(probe_pressure(nullptr), 1);
	}
	{
		fixture_root r;
		r.write("/proc/pressure", "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
		EXPECT_EQ(probe_pressure(nullptr), 0);
	}
	{
		fixture_root r;
		r.mkdir("/proc");
		EXPECT_EQ(probe_pressure(nullptr), 0);
	}
}

TEST(PressureProbe, ARegularFileDropsTheThreeActivities)
{
	for (bool directory : {true, false}) {
		SCOPED_TRACE(directory ? "directory" : "regular file");
		fixture_root r;
		r.mkdir("/sys/devices/system/cpu/cpu0");
		r.write("/proc/stat", "cpu  1 2 3 4 5 6 7 8 9 10\ncpu0 1 2 3 4 5 6 7 8 9 10\n");
		// Writing a file inside /proc/pressure makes it a directory; writing to the path itself
		// makes it a regular file, which the probe turns down.
		if (directory)
			r.write("/proc/pressure/cpu", CPU_SOME);
		else
			r.write("/proc/pressure", "");
		allocate_activity_buffers();
		// The selected bit must follow the probe for all three activities, although the directory
		// holds just the cpu file.
		for (uint32_t id : {A_PSI_CPU, A_PSI_IO, A_PSI_MEM})
			EXPECT_EQ((activity(id).options & ACT_SELECTED) != 0, directory) << id;
		// Releases the buffers before the next round allocates them again.
		free_activity_buffers();
	}
}

} // namespace
