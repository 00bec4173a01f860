// The figures of the readable report: whole gauges without decimals, the
// others with two (rounded half away from zero), negative figures, and
// figures wider than their column or beyond 10^15, right-aligned in
// columns as wide as their names (at least 9).
#include <cstring>

#include "tests/pym/pym_support.h"

using namespace pymt;

namespace {

constexpr int64_t T0 = 1766484000; // 2025-12-23T10:00:00Z

struct figure_case {
	double degrees;   // the temperature at the end of an interval
	const char *text; // as the report shows it
};

std::string right(const std::string &s, size_t width)
{
	return std::string(s.size() < width ? width - s.size() : 0, ' ') + s;
}

TEST(PymText, FiguresInTheirColumns)
{
	// Expected texts by hand: x * 100 rounded half away from zero, then
	// the point two digits from the right.
	const figure_case cases[] = {
		{21.0, "21"},
		{-3.0, "-3"},
		{0.0, "0"},
		{-0.004, "-0.00"}, // negative, rounds to zero: the sign stays
		{0.125, "0.13"},   // 12.5 exactly: away from zero
		{-0.125, "-0.13"},
		{0.5, "0.50"},
		{7.25, "7.25"},
		{1234567.75, "1234567.75"},
		{123456789.25, "123456789.25"},             // wider than the column
		{100000000000000.5, "100000000000000.50"}, // below 10^15, 10^16 + 50 hundredths
		{2e15, "2000000000000000"},                // whole, beyond 10^15
		{-2500000000000000.5, "-2500000000000000.50"},
		{1e20, "100000000000000000000"},
		// Where the number of digits changes: x * 100 as a double,
		// then rounded (99.995 x 100 is 9999.5, 9.995 x 100 is
		// 999.4999999999999).
		{9.0, "9"},
		{10.0, "10"},
		{-9.0, "-9"},
		{-10.0, "-10"},
		{99999999.0, "99999999"},
		{999999999.0, "999999999"},
		{1000000000.0, "1000000000"},
		{0.995, "1.00"},
		{9.995, "9.99"},
		{99.995, "100.00"},
		{-99.995, "-100.00"},
	};
	temp_dir d;
	std::string path = d.path() + "/temp.kx";
	{
		kx_file k(path, {{A_CPU, 1}, {A_PWR_TEMP, 1}});
		k.text(A_PWR_TEMP, 0, "chip_name", "c0");
		auto put = [&](double v) {
			std::memcpy(k.item(A_PWR_TEMP, 0) + find_field(*activity(A_PWR_TEMP).layout, "degrees")->offset,
				    &v, sizeof v);
		};
		put(20.0);
		k.sample(100, T0);
		for (size_t i = 0; i < std::size(cases); ++i) {
			put(cases[i].degrees);
			k.sample(100 + 100 * (i + 1), T0 + static_cast<int64_t>(i) + 1);
		}
	}
	pym_run r = run_pym({"-a", "pwr_temp", "--utc", path});
	ASSERT_EQ(r.status, 0) << r.err;
	for (size_t i = 0; i < std::size(cases); ++i) {
		int64_t t = T0 + static_cast<int64_t>(i) + 1;
		char when[16];
		std::snprintf(when, sizeof when, "10:00:%02d", static_cast<int>(t - T0));
		// time, two spaces, the item in 10, then each column: a space
		// and the figure right-aligned in max(9, name length).
		std::string line = std::string(when) + "  " + "c0 0      " + " " + right(cases[i].text, 9) + " " +
				   right("0", 11) + " " + right("0", 11) + "\n";
		EXPECT_NE(r.out.find(line), std::string::npos)
			<< cases[i].text << ": no line\n[" << line << "] in\n" << r.out;
	}
}

} // namespace
