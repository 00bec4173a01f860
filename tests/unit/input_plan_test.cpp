// The planner of the readers' inputs: which files give the reference
// times of the window, and when the window is resolved, under the rules
// of each reader.  The reference times come from a table (the files are
// empty), so that what the planner asks for is seen.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tools/common/input_plan.h"

namespace {

constexpr int64_t NOW = 1800000000;

struct probe {
	std::map<std::string, std::pair<int64_t, int64_t>> times; // path: first, last
	std::vector<std::string> asked;
};

input_plan_rules rules_of(bool pym, probe &p)
{
	input_plan_rules r;
	r.program = pym ? "pym" : "lorvdump";
	r.zone = pym ? zoneless::local : zoneless::utc;
	r.now = NOW;
	r.resolve_early = pym;
	r.back_from_now_after_stream = !pym;
	r.record_time = [&p](const std::string &path, bool last) -> std::optional<int64_t> {
		p.asked.push_back(path);
		auto it = p.times.find(path);
		if (it == p.times.end())
			return std::nullopt;
		return last ? it->second.second : it->second.first;
	};
	return r;
}

void touch(const std::string &path)
{
	FILE *f = std::fopen(path.c_str(), "w");
	ASSERT_NE(f, nullptr);
	std::fclose(f);
}

window_args since(const char *text)
{
	window_args w;
	w.since = parse_time_arg(text);
	return w;
}

TEST(InputPlan, CountingBackTakesTheLastFileOrNowAfterAStream)
{
	temp_dir d;
	const std::string a = d.file("a"), b = d.file("b");
	touch(a);
	touch(b);
	struct row {
		std::vector<std::string> operands;
		bool pym;
		int64_t last;
	} rows[] = {
		{{a, b}, true, 2000},
		{{a, b}, false, 2000},
		// pym counts back from the last file before the stream, lorvdump from now.
		{{a, "-"}, true, 1000},
		{{a, "-"}, false, NOW},
		{{"-", a}, true, 1000},
		{{"-", a}, false, 1000},
		// A file that cannot be read: now.
		{{d.file("missing")}, true, NOW},
		{{d.file("missing")}, false, NOW},
	};
	for (const row &r : rows) {
		probe p;
		p.times = {{a, {900, 1000}}, {b, {1900, 2000}}};
		input_plan plan;
		ASSERT_TRUE(plan_inputs(r.operands, since("-10m"), rules_of(r.pym, p), plan));
		EXPECT_EQ(plan.refs.last, r.last) << r.operands.front() << (r.pym ? " pym" : " lorvdump");
		EXPECT_EQ(plan.paths, r.operands);
		// pym knows the window before reading; lorvdump resolves it at its
		// first record unless a directory's files are chosen by it.
		EXPECT_EQ(plan.resolved, r.pym);
		if (r.pym) {
			EXPECT_EQ(plan.win.since, r.last - 600);
		}
	}
}

TEST(InputPlan, APipeIsNotReadAheadAndAClockTimeWaitsForIt)
{
	temp_dir d;
	const std::string fifo = d.file("fifo"), a = d.file("a");
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	touch(a);
	for (bool pym : {true, false}) {
		probe p;
		p.times = {{a, {900, 1000}}};
		input_plan plan;
		ASSERT_TRUE(plan_inputs({a, fifo}, since("-10m"), rules_of(pym, p), plan));
		// Reading the pipe for its times would take its records from the report.
		for (const std::string &asked : p.asked)
			EXPECT_NE(asked, fifo);
		EXPECT_EQ(plan.refs.last, pym ? 1000 : NOW);
		EXPECT_EQ(plan.paths, (std::vector<std::string>{a, fifo}));

		p.asked.clear();
		plan = {};
		ASSERT_TRUE(plan_inputs({fifo}, since("10:00"), rules_of(pym, p), plan));
		EXPECT_TRUE(p.asked.empty());
		EXPECT_FALSE(plan.resolved) << (pym ? "pym" : "lorvdump");
	}
}

TEST(InputPlan, ATimeOfDayIsOnTheDayOfTheFirstFile)
{
	temp_dir d;
	const std::string a = d.file("a"), b = d.file("b");
	touch(a);
	touch(b);
	probe p;
	// 2027-01-15T12:00:00Z and a day later.
	p.times = {{a, {1800014400, 1800014400}}, {b, {1800100800, 1800100800}}};
	input_plan plan;
	ASSERT_TRUE(plan_inputs({a, b}, since("10:00"), rules_of(false, p), plan));
	EXPECT_FALSE(plan.resolved); // lorvdump: at its first record
	plan = {};
	input_plan_rules r = rules_of(true, p);
	r.zone = zoneless::utc;
	ASSERT_TRUE(plan_inputs({a, b}, since("10:00"), r, plan));
	ASSERT_TRUE(plan.resolved);
	EXPECT_EQ(plan.refs.first, 1800014400);
	EXPECT_EQ(plan.win.since, 1800007200); // 2027-01-15T10:00:00Z
	EXPECT_EQ(plan.win.until, std::numeric_limits<int64_t>::max());
}

TEST(InputPlan, DashIsStandardInputEvenBesideADirectoryOfThatName)
{
	temp_dir d;
	ASSERT_EQ(mkdir(d.file("-").c_str(), 0700), 0);
	char old[4096];
	ASSERT_NE(getcwd(old, sizeof old), nullptr);
	ASSERT_EQ(chdir(d.path().c_str()), 0);
	probe p;
	input_plan plan;
	bool ok = plan_inputs({"-"}, {}, rules_of(true, p), plan);
	ASSERT_EQ(chdir(old), 0);
	ASSERT_TRUE(ok);
	EXPECT_FALSE(plan.any_dir);
	EXPECT_EQ(plan.paths, (std::vector<std::string>{"-"}));
}

TEST(InputPlan, AnEmptyDirectoryHasNoDailyFileInTheWindow)
{
	temp_dir d;
	for (bool pym : {true, false}) {
		probe p;
		input_plan plan;
		testing::internal::CaptureStderr();
		bool ok = plan_inputs({d.path()}, {}, rules_of(pym, p), plan);
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_FALSE(ok);
		EXPECT_EQ(err, std::string(pym ? "pym" : "lorvdump") + ": " + d.path() +
				       ": no daily file in the window\n");
		EXPECT_TRUE(plan.any_dir);
	}
}

} // namespace
