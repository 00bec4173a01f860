// The unit of every reported value, as a person reads it: the stored
// units of the field lists turned into what the reporter shows (a
// counter's rate is per second), and the formulas' own units.
#include <gtest/gtest.h>

#include <string>

#include "registry/activity.h"
#include "tools/pym/model.h"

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

} // namespace
