// The unit of every reported value, as a person reads it: the stored
// units of the field lists turned into what the reporter shows (a
// counter's rate is per second), and the formulas' own units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "registry/activity.h"
#include "tools/pym/model.h"
#include "tools/pym/sections.h"

namespace {

struct unit_case {
	uint32_t section;
	const char *value;
	const char *unit;
};

// By hand: memory gauges are recorded in kB; sectors are 512 bytes, so
// their rate is shown in kB/s; packets and operations are counts per
// second; shares are percentages; load averages have no unit.
constexpr unit_case cases[] = {
	{A_CPU, "user", "%"},
	{A_MEMORY, "mem_free", "kB"},
	{A_MEMORY, "used", "kB"},
	{A_MEMORY, "used_pct", "%"},
	{A_QUEUE, "load_1", ""},
	{A_DISK, "read_kBps", "kB/s"},
	{A_DISK, "await_ms", "ms"},
	{A_DISK, "util_pct", "%"},
	{A_IO, "tps", "/s"},
	{A_NET_DEV, "rx_pps", "/s"},
	{A_NET_DEV, "rx_kBps", "kB/s"},
	{A_NET_EDEV, "rx_errs", "/s"},
	{A_PCSW, "context_switches", "/s"},
	{A_PAGE, "pgfault", "/s"},
	{A_PSI_IO, "full_pct", "%"},
	{A_PWR_CPU, "cpu_clock", "MHz"},
	{A_PWR_TEMP, "degrees", "degC"},
	{A_FS, "size_bytes", "B"},
	{A_FS, "used_pct", "%"},
};

TEST(PymUnits, EveryValueNamesItsUnit)
{
	pym::model_options opt;
	for (const auto &a : activity_descriptions)
		opt.sections.push_back(a.id);
	pym::model_ptr m = pym::model_create(opt, {});
	for (const unit_case &c : cases) {
		const pym::section_info *s = pym::model_section(*m, c.section);
		ASSERT_NE(s, nullptr) << c.section;
		bool found = false;
		for (const pym::value_info &v : s->values)
			if (v.name == c.value) {
				EXPECT_EQ(v.unit, c.unit) << s->name << " " << c.value;
				found = true;
			}
		EXPECT_TRUE(found) << s->name << " has no " << c.value;
	}
}

// The sizes every reader shows in binary multiples: only "kB" and "B"
// and their rates are sizes.
TEST(PymUnits, SizesAreBytesAndKilobytesAlone)
{
	const std::pair<const char *, double> cases[] = {
		{"kB", 1024}, {"kB/s", 1024}, {"B", 1}, {"B/s", 1}, {"kBps", 0},   {"kb", 0},
		{"/s", 0},    {"", 0},        {"%", 0}, {"MHz", 0}, {"Mbit/s", 0}, {"B/s/s", 0},
	};
	for (const auto &[unit, bytes] : cases)
		EXPECT_EQ(pym::bytes_of_unit(unit), bytes) << unit;
}

// By hand: 1536 B is 1.5 KiB; 2^60 B is 1 EiB, shown as 1024 PiB where P
// is the largest multiple; 2^70 B stays 1024 EiB.
TEST(PymUnits, TheLargestBinaryMultipleACountReaches)
{
	struct multiple_case {
		double bytes;
		size_t most;
		double value;
		size_t prefix;
	};
	const double EIB = std::ldexp(1.0, 60);
	const multiple_case cases[] = {
		{0, 6, 0, 0},
		{1023, 6, 1023, 0},
		{1023.5, 6, 1023.5, 0},
		{1024, 6, 1, 1},
		{1536, 6, 1.5, 1},
		{-1536, 6, -1.5, 1},
		{1048575, 6, 1048575.0 / 1024, 1},
		{1048576, 6, 1, 2},
		{17897330.40 * 1024, 6, 17897330.40 / 1048576, 3},
		{EIB, 6, 1, 6},
		{EIB, 5, 1024, 5},
		{EIB * 1024, 6, 1024, 6},
		{EIB * 1024, 99, 1024, 6},
		{1024, 0, 1024, 0},
	};
	for (const multiple_case &c : cases) {
		pym::binary_size b = pym::in_binary_multiple(c.bytes, c.most);
		EXPECT_EQ(b.value, c.value) << c.bytes << " up to " << c.most;
		EXPECT_EQ(b.prefix, c.prefix) << c.bytes << " up to " << c.most;
	}
	EXPECT_STREQ(pym::BINARY_PREFIXES[pym::in_binary_multiple(1048576).prefix], "MiB");
	EXPECT_STREQ(pym::BINARY_PREFIXES[pym::in_binary_multiple(INFINITY).prefix], "EiB");
	EXPECT_TRUE(std::isnan(pym::in_binary_multiple(NAN).value));
}

} // namespace
