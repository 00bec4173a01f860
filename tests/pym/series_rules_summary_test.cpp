// Where a series ends, one case per rule with the uptime rising across the
// place in question unless the rule is the uptime itself; and the summary's
// average, minimum and maximum rows in text, CSV and JSON from one table
// computed by hand.
#include <cstdio>
#include <sstream>

#include "tests/pym/pym_support.h"

using namespace pymt;

namespace {

constexpr int64_t T0 = 1766484000; // 2025-12-23T10:00:00Z

struct point {
	uint64_t uptime_cs;
	int64_t timestamp;
	uint64_t context_switches;
	uint64_t processes = 0;
};

enum class between {
	nothing,      // the next sample follows
	restart,      // a restart record
	last_and_head, // the sample is a last-sample record, then a head (a stream's day change)
	head,         // a head without a last-sample record (two files read in a row)
	other_host,   // a head of another host
};

// Two samples, something between them, two more: the intervals are
// context switches per second, -1 for none.
struct rule_case {
	const char *name;
	between what;
	std::vector<point> points; // four
	std::vector<double> intervals;
	size_t breaks;  // restart lines
	double average; // from the summed deltas of the intervals that exist
};

void write_case(const std::string &path, const rule_case &c)
{
	std::string first = path + ".1", second = path + ".2";
	{
		kx_file k(first, {{A_CPU, 1}, {A_PCSW}});
		for (size_t i = 0; i < c.points.size(); ++i) {
			const point &p = c.points[i];
			if (i == 2 && c.what == between::restart)
				k.restart();
			if (i == 2 && (c.what == between::head || c.what == between::other_host))
				break;
			k.set(A_PCSW, 0, "context_switches", p.context_switches);
			k.set(A_PCSW, 0, "processes_created", p.processes);
			bool last = i == 1 && c.what == between::last_and_head;
			k.sample(p.uptime_cs, p.timestamp, last ? REC_LAST_SAMPLE : REC_SAMPLE);
			if (last)
				k.head();
		}
	}
	std::string bytes = read_file(first);
	if (c.what == between::head || c.what == between::other_host) {
		{
			kx_file k(second, {{A_CPU, 1}, {A_PCSW}});
			for (size_t i = 2; i < c.points.size(); ++i) {
				k.set(A_PCSW, 0, "context_switches", c.points[i].context_switches);
				k.sample(c.points[i].uptime_cs, c.points[i].timestamp);
			}
		}
		if (c.what == between::other_host)
			set_host(second, "beta");
		bytes += read_file(second);
	}
	dft::spit(path, bytes);
	std::remove(first.c_str());
	std::remove(second.c_str());
}

TEST(PymSeriesRules, OneCasePerRule)
{
	// Uptimes in hundredths: 10 s between the first two samples, 20 s
	// between the last two; the uptime rises across the middle except in
	// the decreasing case.
	const std::vector<point> rising = {
		{100, T0, 0}, {1100, T0 + 10, 1000}, {2100, T0 + 20, 2000}, {4100, T0 + 40, 8000}};
	const rule_case cases[] = {
		// One series: three intervals, 100, 100 and 300 per second;
		// 8000 over 40 s.
		{"nothing between", between::nothing, rising, {100, 100, 300}, 0, 200},
		// The middle interval is not made: 1000 + 6000 over 30 s.
		{"a restart record", between::restart, rising, {100, 300}, 1, 7000.0 / 30},
		// A stream's day change: the series goes on.
		{"a head after a last-sample record", between::last_and_head, rising, {100, 100, 300}, 0, 200},
		// Two files of one host and boot read in a row: a new series.
		{"a head without a last-sample record", between::head, rising, {100, 300}, 1, 7000.0 / 30},
		{"a decreasing uptime", between::nothing,
		 {{5000, T0, 0}, {6000, T0 + 10, 1000}, {100, T0 + 20, 2000}, {2100, T0 + 40, 8000}},
		 {100, 300},
		 1,
		 7000.0 / 30},
		{"another host", between::other_host, rising, {100, 300}, 1, NONE},
	};
	for (const rule_case &c : cases) {
		SCOPED_TRACE(c.name);
		temp_dir d;
		std::string f = d.file("s.kx");
		write_case(f, c);
		pym_run r = run_pym({"--json", "-a", "pcsw", f});
		ASSERT_EQ(r.status, 0) << r.err;
		std::vector<double> got;
		for (const nlohmann::json &j : of(r, "interval", "pcsw"))
			got.push_back(j["values"]["context_switches"].is_null()
					      ? -1
					      : j["values"]["context_switches"].get<double>());
		EXPECT_EQ(got, c.intervals) << r.out;
		EXPECT_EQ(of(r, "restart").size(), c.breaks) << r.out;
		auto avg = of(r, "average", "pcsw");
		if (c.what == between::other_host) {
			// One average per host.
			ASSERT_EQ(avg.size(), 2u) << r.out;
			expect_values(avg[0]["values"], {{"context_switches", 100}}, "first host");
			expect_values(avg[1]["values"], {{"context_switches", 300}}, "beta");
			EXPECT_EQ(avg[1]["host"], "beta");
		} else {
			ASSERT_EQ(avg.size(), 1u) << r.out;
			expect_values(avg[0]["values"], {{"context_switches", c.average}}, c.name);
		}
	}
}

// The numbers of a text line after its label, in column order.
std::vector<double> numbers_after(const std::string &text, const std::string &label)
{
	std::vector<double> v;
	size_t at = text.find("\n" + label);
	if (at == std::string::npos)
		return v;
	size_t end = text.find('\n', at + 1);
	std::istringstream in(text.substr(at + 1 + label.size(), end - at - 1 - label.size()));
	std::string word;
	while (in >> word) {
		char *stop = nullptr;
		double x = std::strtod(word.c_str(), &stop);
		if (stop && *stop == '\0')
			v.push_back(x);
	}
	return v;
}

// The numbers of the CSV row whose first cell is type, after the first
// six cells (type, start, end, seconds, host, index).
std::vector<double> csv_numbers(const std::string &csv, const std::string &type)
{
	std::vector<double> v;
	size_t at = csv.find("\n" + type + ",");
	if (at == std::string::npos)
		return v;
	size_t end = csv.find_first_of("\r\n", at + 1);
	std::string row = csv.substr(at + 1, end - at - 1);
	std::vector<std::string> cells;
	std::stringstream in(row);
	for (std::string cell; std::getline(in, cell, ',');)
		cells.push_back(cell);
	for (size_t i = 6; i < cells.size(); ++i)
		v.push_back(std::strtod(cells[i].c_str(), nullptr));
	return v;
}

TEST(PymSummary, EveryOutputFormFromOneTable)
{
	// Three intervals of 10, 20 and 5 seconds:
	//   context switches 1000, 6000, 500   -> 100, 300, 100 per second
	//   processes created  50,   40, 100   ->   5,   2,  20 per second
	// average = summed deltas / summed seconds: 7500 / 35 and 190 / 35.
	const std::vector<point> points = {
		{100, T0, 0, 0}, {1100, T0 + 10, 1000, 50}, {3100, T0 + 30, 7000, 90}, {3600, T0 + 35, 7500, 190}};
	const struct {
		const char *json_key, *text_label, *csv_type;
		double context_switches, processes_created;
	} rows[] = {
		{"values", "Average:", "average", 7500.0 / 35, 190.0 / 35},
		{"min", "Minimum:", "min", 100, 2},
		{"max", "Maximum:", "max", 300, 20},
	};
	temp_dir d;
	std::string f = d.file("m.kx");
	{
		kx_file k(f, {{A_CPU, 1}, {A_PCSW}});
		for (const point &p : points) {
			k.set(A_PCSW, 0, "context_switches", p.context_switches);
			k.set(A_PCSW, 0, "processes_created", p.processes);
			k.sample(p.uptime_cs, p.timestamp);
		}
	}
	pym_run j = run_pym({"--json", "--summary", "-a", "pcsw", f});
	pym_run t = run_pym({"--summary", "-a", "pcsw", f});
	pym_run c = run_pym({"--csv", "--summary", "-a", "pcsw", f});
	ASSERT_EQ(j.status, 0) << j.err;
	ASSERT_EQ(t.status, 0) << t.err;
	ASSERT_EQ(c.status, 0) << c.err;
	auto avg = of(j, "average", "pcsw");
	ASSERT_EQ(avg.size(), 1u) << j.out;
	EXPECT_TRUE(of(j, "interval").empty());
	EXPECT_NE(c.out.find("type,start,end,seconds,host,index,context_switches[/s],processes_created[/s]\r\n"),
		  std::string::npos)
		<< c.out;
	for (const auto &row : rows) {
		SCOPED_TRACE(row.csv_type);
		expect_values(avg[0][row.json_key],
			      {{"context_switches", row.context_switches}, {"processes_created", row.processes_created}},
			      "JSON");
		// Text: two decimals at most.
		std::vector<double> text = numbers_after(t.out, row.text_label);
		ASSERT_EQ(text.size(), 2u) << t.out;
		EXPECT_NEAR(text[0], row.context_switches, 0.005) << t.out;
		EXPECT_NEAR(text[1], row.processes_created, 0.005) << t.out;
		std::vector<double> csv = csv_numbers(c.out, row.csv_type);
		ASSERT_EQ(csv.size(), 2u) << c.out;
		EXPECT_NEAR(csv[0], row.context_switches, 1e-6 * row.context_switches) << c.out;
		EXPECT_NEAR(csv[1], row.processes_created, 1e-6 * row.processes_created) << c.out;
	}
}

} // namespace
