// The OpenMetrics export of a real recording is accepted by promtool's
// backfill, and what the database then holds is what the file holds.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lorvdump/export_support.h"
#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

using nlohmann::json;

namespace {

std::string find_promtool()
{
	const char *path = std::getenv("PATH");
	std::stringstream dirs(path ? path : "/usr/bin");
	std::string dir;
	while (std::getline(dirs, dir, ':'))
		if (!dir.empty() && access((dir + "/promtool").c_str(), X_OK) == 0)
			return dir + "/promtool";
	return "";
}

void write_file(const std::string &path, const std::string &bytes)
{
	FILE *f = std::fopen(path.c_str(), "wb");
	ASSERT_NE(f, nullptr) << path;
	ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
	std::fclose(f);
}

// Series of `promtool tsdb dump`: {__name__="n", a="b", ...} value ms.
using series_map = std::map<std::string, std::vector<std::pair<int64_t, double>>>;

series_map parse_dump(const std::string &text)
{
	series_map out;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line)) {
		size_t close = line.rfind('}');
		if (line.empty() || line[0] != '{' || close == std::string::npos)
			continue;
		std::istringstream rest(line.substr(close + 1));
		double v = 0;
		int64_t ms = 0;
		rest >> v >> ms;
		out[line.substr(0, close + 1)].push_back({ms, v});
	}
	return out;
}

// Backfills an exposition into a new database under dir and dumps it.
series_map backfill(const std::string &promtool, const std::string &exposition, const std::string &dir)
{
	std::string om = dir + "/export.om", db = dir + "/db";
	write_file(om, exposition);
	run_result made = run_isolated({promtool, "tsdb", "create-blocks-from", "openmetrics", om, db});
	EXPECT_EQ(made.status, 0) << made.out << made.err;
	mkdir((db + "/wal").c_str(), 0755); // dump opens the database, which wants one
	run_result dump = run_isolated({promtool, "tsdb", "dump", db});
	EXPECT_EQ(dump.status, 0) << dump.err;
	return parse_dump(dump.out);
}

TEST(ExportPromtool, BackfillHoldsTheRecordedValues)
{
	std::string promtool = find_promtool();
	if (promtool.empty())
		GTEST_SKIP() << "promtool is not installed: the backfill round trip is not checked";
	temp_dir d;
	std::string file = d.file("sa");
	run_result rec = run_isolated({"lorv", "1", "3", file});
	ASSERT_EQ(rec.status, 0) << rec.err;
	json dump = dump_json(file);
	ASSERT_TRUE(dump.is_object());
	ASSERT_EQ(dump["complete"], true);

	run_result om = run_isolated({"lorvdump", "--openmetrics", file});
	ASSERT_EQ(om.status, 0) << om.err;
	series_map db = backfill(promtool, om.out, d.path());
	ASSERT_FALSE(db.empty());

	std::string host = dump["file"]["nodename"];
	const double hz = dump["file"]["ticks_per_second"].get<double>();
	// The recorded value, and what the series holds: ticks over the tick
	// rate of the head, kilobytes times 1024.
	struct probe {
		const char *activity, *field;
		size_t item;
		double scale, divisor;
		std::string series; // as promtool prints it
	};
	const probe probes[] = {
		{"A_CPU", "user", 1, 1, hz,
		 "{__name__=\"lorv_cpu_seconds_total\", cpu=\"0\", host=\"" + host + "\", mode=\"user\"}"},
		{"A_CPU", "idle", 2, 1, hz,
		 "{__name__=\"lorv_cpu_seconds_total\", cpu=\"1\", host=\"" + host + "\", mode=\"idle\"}"},
		{"A_PCSW", "context_switches", 0, 1, 1, "{__name__=\"lorv_context_switches_total\", host=\"" + host + "\"}"},
		{"A_MEMORY", "mem_free", 0, 1024, 1, "{__name__=\"lorv_memory_free_bytes\", host=\"" + host + "\"}"},
	};
	for (const probe &p : probes) {
		SCOPED_TRACE(p.series);
		std::vector<std::pair<int64_t, double>> want;
		for (const json &r : dump["records"])
			if (r.contains("data") && r["data"].contains(p.activity))
				want.push_back({r["timestamp"].get<int64_t>() * 1000,
						r["data"][p.activity][p.item][p.field].get<double>() * p.scale / p.divisor});
		ASSERT_EQ(want.size(), 3u);
		auto it = db.find(p.series);
		ASSERT_NE(it, db.end());
		EXPECT_EQ(it->second, want);
	}

	// A torn file: what is whole still backfills.
	std::string bytes = read_file(file);
	write_file(file, bytes.substr(0, bytes.size() - 1));
	run_result torn = run_isolated({"lorvdump", "--openmetrics", file});
	EXPECT_EQ(torn.status, 1);
	temp_dir d2;
	series_map torn_db = backfill(promtool, torn.out, d2.path());
	auto it = torn_db.find(probes[0].series);
	ASSERT_NE(it, torn_db.end());
	EXPECT_EQ(it->second.size(), 2u);
}

// Label values with quotes, backslashes, a newline and a byte that is not
// UTF-8 are backfilled as they are named.
TEST(ExportPromtool, EscapedLabelsBackfill)
{
	std::string promtool = find_promtool();
	if (promtool.empty())
		GTEST_SKIP() << "promtool is not installed: the backfill of escaped labels is not checked";
	dft::state_guard g;
	temp_dir d;
	std::string file = d.file("sa");
	export_support::craft(file, {export_support::T0, export_support::T0 + 60});
	run_result om = run_isolated({"lorvdump", "--openmetrics", file});
	ASSERT_EQ(om.status, 0) << om.err;
	series_map db = backfill(promtool, om.out, d.path());
	size_t fs_series = 0, irq_series = 0;
	for (const auto &[series, samples] : db) {
		fs_series += series.find("\"lorv_filesystem_size_bytes\"") != std::string::npos;
		irq_series += series.find("\"lorv_interrupts_total\"") != std::string::npos;
		EXPECT_EQ(samples.size(), 2u) << series;
	}
	EXPECT_EQ(fs_series, std::size(export_support::fs_items));
	// 3 items of 3 sub-items, without the all-processor item and the sum:
	// 2 processors of 2 interrupts.
	EXPECT_EQ(irq_series, 4u);
}

// The exposition in the classic text format that promtool 2.42 lints: the
// TYPE and HELP lines named after the samples (a counter's end in
// _total, an info metric's in _info, typed as a gauge), no UNIT lines.
// This is what a scrape of the same series would carry.
std::string classic_text(const std::string &om)
{
	std::istringstream in(om);
	std::map<std::string, std::string> sample_name; // family -> the name of its samples
	std::string line, out;
	while (std::getline(in, line)) {
		if (line == "# EOF" || line.rfind("# UNIT ", 0) == 0)
			continue;
		if (line.rfind("# TYPE ", 0) == 0 || line.rfind("# HELP ", 0) == 0) {
			std::istringstream w(line.substr(7));
			std::string name, rest;
			w >> name;
			std::getline(w >> std::ws, rest);
			if (line[2] == 'T') {
				sample_name[name] = rest == "counter" ? name + "_total" : rest == "info" ? name + "_info" : name;
				if (rest == "info")
					rest = "gauge";
			}
			out += line.substr(0, 7) + sample_name[name] + " " + rest + "\n";
			continue;
		}
		out += line + "\n";
	}
	return out;
}

// promtool's complaints, one a line.
std::vector<std::string> lint(const std::string &promtool, const std::string &text)
{
	run_options opt;
	opt.stdin_data = text;
	run_result r = run_isolated({promtool, "check", "metrics"}, opt);
	std::vector<std::string> lines;
	std::istringstream in(r.out + r.err);
	for (std::string l; std::getline(in, l);)
		if (!l.empty())
			lines.push_back(l);
	EXPECT_EQ(r.status, lines.empty() ? 0 : 3) << r.out << r.err;
	return lines;
}

TEST(ExportPromtool, CheckMetricsFindsNoNamingUnitOrSuffixProblem)
{
	std::string promtool = find_promtool();
	if (promtool.empty())
		GTEST_SKIP() << "promtool is not installed: the names are not linted";
	temp_dir d;
	std::string file = d.file("sa");
	run_result rec = run_isolated({"lorv", "-S", "XALL", "1", "2", file});
	ASSERT_EQ(rec.status, 0) << rec.err;
	run_result om = run_isolated({"lorvdump", "--openmetrics", file});
	ASSERT_EQ(om.status, 0) << om.err;
	ASSERT_NE(om.out.find("lorv_cpu_seconds_total{"), std::string::npos);

	// As exported: the older parser stops at the info type, so that line
	// goes; its counter families without samples of their own name leave
	// the samples untyped, without help: that complaint is filtered.
	std::string as_is;
	std::istringstream in(om.out);
	for (std::string l; std::getline(in, l);)
		if (!(l.rfind("# TYPE ", 0) == 0 && l.size() > 5 && l.substr(l.size() - 5) == " info"))
			as_is += l + "\n";
	for (const std::string &l : lint(promtool, as_is))
		EXPECT_NE(l.find(" no help text"), std::string::npos) << l;

	// In the classic format every family is typed and described: nothing
	// at all to complain of.
	std::vector<std::string> complaints = lint(promtool, classic_text(om.out));
	EXPECT_TRUE(complaints.empty()) << complaints.size() << " complaints, the first: " << complaints[0];

	// The lint does find the faults of the old names.
	std::vector<std::string> old = lint(promtool, "# TYPE lorv_net_tcp_InSegs counter\n# HELP lorv_net_tcp_InSegs x\n"
						      "lorv_net_tcp_InSegs 1\n# TYPE lorv_disk_read_milliseconds_total counter\n"
						      "# HELP lorv_disk_read_milliseconds_total x\n"
						      "lorv_disk_read_milliseconds_total 1\n");
	EXPECT_EQ(old.size(), 3u); // camelCase, no _total, milliseconds
}

} // namespace
