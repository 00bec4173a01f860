// The real lorv on a small fixture machine: the run sequence, the sampling
// loop, appending, the change of daily file, signals and the failures of
// the loop, read back through lorvdump --json.
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

// About 498 days: the uptime in hundredths is above 2^32.
constexpr char UPTIME[] = "43000000.50 1.00\n";
constexpr uint64_t UPTIME_CS = 4300000050ULL;

// Two processors, both in sysfs and in /proc/stat.
struct machine {
	fixture_root root;
	machine(int sys_cpus = 2, int stat_cpus = 2)
	{
		root.write("/proc/uptime", UPTIME);
		std::string stat = "cpu  100 0 50 1000 0 0 0 0 0 0\n";
		for (int i = 0; i < stat_cpus; ++i)
			stat += "cpu" + std::to_string(i) + " 50 0 25 500 0 0 0 0 0 0\n";
		stat += "intr 0\nctxt 1234\nbtime 1766000000\nprocesses 77\n";
		root.write("/proc/stat", stat);
		for (int i = 0; i < sys_cpus; ++i)
			root.mkdir("/sys/devices/system/cpu/cpu" + std::to_string(i));
	}
	std::vector<bind_mount> mounts() const { return machine_mounts(root); }
};

std::vector<std::string> record_types(const nlohmann::json &j)
{
	if (!j.is_object())
		return {"(no dump)"};
	std::vector<std::string> types;
	for (const auto &r : j.value("records", nlohmann::json::array()))
		types.push_back(r.value("type", "?"));
	return types;
}

using types = std::vector<std::string>;

void write_bytes(const std::string &path, const std::string &bytes)
{
	std::ofstream(path, std::ios::binary) << bytes;
}

// A stream of standard output split at the start of each head: every head
// begins with the same preamble.
std::vector<std::string> split_heads(const std::string &stream)
{
	constexpr size_t PREAMBLE = 76;
	std::vector<std::string> parts;
	if (stream.size() < PREAMBLE)
		return {stream};
	std::string preamble = stream.substr(0, PREAMBLE);
	size_t start = 0;
	for (;;) {
		size_t next = stream.find(preamble, start + PREAMBLE);
		parts.push_back(stream.substr(start, next == std::string::npos ? next : next - start));
		if (next == std::string::npos)
			return parts;
		start = next;
	}
}

nlohmann::json dump_stream(const temp_dir &t, const std::string &bytes, const std::string &name)
{
	write_bytes(t.file(name), bytes);
	return dump_json(t.file(name));
}

TEST(RunLoop, FileRunTakesTheCountAtTheInterval)
{
	LORV_REQUIRE_NAMESPACES();
	machine m;
	temp_dir t;
	run_result res = run_isolated({"lorv", "1", "3", t.file("sa")}, {.mounts = m.mounts()});
	ASSERT_EQ(res.status, 0) << res.err;
	EXPECT_EQ(res.out, "");
	EXPECT_EQ(res.err, "");

	nlohmann::json j = dump_json(t.file("sa"));
	EXPECT_EQ(record_types(j), (types{"sample", "sample", "sample"}));
	EXPECT_EQ(j["complete"], true);
	EXPECT_FALSE(j["activities"].empty());
	for (const auto &r : j["records"]) {
		EXPECT_EQ(r["uptime_cs"], UPTIME_CS);
		ASSERT_TRUE(r["data"].contains("A_CPU"));
		EXPECT_EQ(r["data"]["A_CPU"].size(), 3u); // all, cpu0, cpu1
	}
	int64_t t0 = j["records"][0]["timestamp"], t2 = j["records"][2]["timestamp"];
	EXPECT_GE(t2 - t0, 1);
	EXPECT_LE(t2 - t0, 3);
}

TEST(RunLoop, StandardOutputCarriesHeadAndSamples)
{
	LORV_REQUIRE_NAMESPACES();
	machine m;
	temp_dir t;

	// Samples at 0 and 2 seconds, and no wait after the last.
	auto start = std::chrono::steady_clock::now();
	run_result only = run_isolated({"lorv", "2", "2"}, {.mounts = m.mounts()});
	auto elapsed = std::chrono::steady_clock::now() - start;
	ASSERT_EQ(only.status, 0) << only.err;
	EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
	EXPECT_LT(elapsed, std::chrono::milliseconds(3500));
	nlohmann::json j = dump_stream(t, only.out, "stdout");
	EXPECT_EQ(record_types(j), (types{"sample", "sample"}));
	EXPECT_EQ(j["complete"], true);

	// -Z: the same records on standard output and in the file.
	run_result both = run_isolated({"lorv", "-Z", "1", "2", t.file("sa")}, {.mounts = m.mounts()});
	ASSERT_EQ(both.status, 0) << both.err;
	nlohmann::json copy = dump_stream(t, both.out, "copy"), file = dump_json(t.file("sa"));
	EXPECT_EQ(record_types(copy), (types{"sample", "sample"}));
	EXPECT_EQ(copy["records"], file["records"]);
	EXPECT_EQ(copy["activities"], file["activities"]);

	// Without an interval, standard output gets the head alone.
	run_result head = run_isolated({"lorv"}, {.mounts = m.mounts()});
	ASSERT_EQ(head.status, 0) << head.err;
	nlohmann::json h = dump_stream(t, head.out, "head");
	EXPECT_EQ(record_types(h), types{});
	EXPECT_EQ(h["activities"], copy["activities"]);
}

TEST(RunLoop, DashMeansTodaysDailyFile)
{
	LORV_REQUIRE_NAMESPACES();
	machine m;
	temp_dir logs;
	std::string kx = logs.file("kx");
	ASSERT_EQ(mkdir(kx.c_str(), 0755), 0);
	std::vector<bind_mount> mounts = m.mounts();
	mounts.push_back({logs.path(), "/var/log"});
	time_t started = time(nullptr);
	run_result res = run_isolated({"lorv", "1", "3", "-"},
				      {.mounts = mounts, .env = {"TZ=UTC", "S_TIME_DEF_TIME=UTC"}});
	ASSERT_EQ(res.status, 0) << res.err;
	EXPECT_EQ(res.out, "");
	time_t now = time(nullptr);
	if (started / 86400 != now / 86400)
		GTEST_SKIP() << "the run crossed midnight (UTC): its records lie in two daily files";
	struct tm tm;
	gmtime_r(&now, &tm);
	char name[8];
	snprintf(name, sizeof name, "kx%02d", tm.tm_mday);
	// The name rebuilt after each sample is the same: one file, no change.
	EXPECT_EQ(record_types(dump_json(kx + "/" + name)), (types{"sample", "sample", "sample"}));
}

TEST(RunLoop, RunsAppendToAnExistingFile)
{
	LORV_REQUIRE_NAMESPACES();
	machine m;
	temp_dir t;
	std::string file = t.file("sa");
	struct {
		std::vector<std::string> args;
		types added;
	} steps[] = {
		{{"1", "2"}, {"sample", "sample"}},
		{{}, {"restart"}},
		{{"-C", "after the upgrade"}, {"comment"}},
		{{"1", "1"}, {"sample"}},
		// A comment together with an interval is never written.
		{{"-C", "lost", "1", "1"}, {"sample"}},
	};
	types expected;
	for (const auto &s : steps) {
		std::vector<std::string> argv = {"lorv"};
		argv.insert(argv.end(), s.args.begin(), s.args.end());
		argv.push_back(file);
		run_result res = run_isolated(argv, {.mounts = m.mounts()});
		ASSERT_EQ(res.status, 0) << res.err;
		EXPECT_EQ(res.out, "");
		expected.insert(expected.end(), s.added.begin(), s.added.end());
		nlohmann::json j = dump_json(file);
		EXPECT_EQ(record_types(j), expected) << "after lorv " << testing::PrintToString(s.args);
		EXPECT_EQ(j["complete"], true);
	}
	nlohmann::json j = dump_json(file);
	EXPECT_EQ(j["records"][3]["comment"], "after the upgrade");
}

TEST(RunLoop, UnreadableUptimeEndsWithStatusTwo)
{
	LORV_REQUIRE_NAMESPACES();
	const char *cases[] = {nullptr, "", "up a while\n", "12\n"};
	for (const char *text : cases) {
		SCOPED_TRACE(text ? text : "(missing)");
		machine m;
		temp_dir t;
		if (text)
			m.root.write("/proc/uptime", text);
		else
			m.root.remove("/proc/uptime");
		run_result res = run_isolated({"lorv", "1", "2", t.file("sa")}, {.mounts = m.mounts()});
		EXPECT_EQ(res.status, 2);
		EXPECT_EQ(res.err, "Cannot read /proc/uptime\n");
		// The file was opened first: its head stands, with no record.
		nlohmann::json j = dump_json(t.file("sa"));
		EXPECT_EQ(record_types(j), types{});
		EXPECT_EQ(j["complete"], true);
	}
}

TEST(RunLoop, ClosedStandardOutputCannotBeDuplicated)
{
	LORV_REQUIRE_NAMESPACES();
	machine m;
	temp_dir t;
	struct {
		std::vector<std::string> argv;
		bool file;
	} cases[] = {
		{{"lorv", "1", "1"}, false},
		// The output file would take descriptor 1; the stream must not
		// end up inside it.
		{{"lorv", "-Z", "1", "1", t.file("sa")}, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.argv));
		run_result res = run_isolated(c.argv, {.mounts = m.mounts(), .close_stdout = true});
		EXPECT_EQ(res.status, 4);
		EXPECT_EQ(res.err, "dup: Bad file descriptor\n");
		if (c.file) {
			EXPECT_EQ(record_types(dump_json(t.file("sa"))), types{});
		}
	}
}

TEST(RunLoop, SynchronisedRuns)
{
	LORV_REQUIRE_NAMESPACES();
	machine m;
	temp_dir t;
	run_result file = run_isolated({"lorv", "-f", "1", "2", t.file("sa")}, {.mounts = m.mounts()});
	EXPECT_EQ(file.status, 0) << file.err;
	EXPECT_EQ(record_types(dump_json(t.file("sa"))), (types{"sample", "sample"}));

	// -f without an output file changes nothing.
	run_result out = run_isolated({"lorv", "-f", "1", "2"}, {.mounts = m.mounts()});
	EXPECT_EQ(out.status, 0) << out.err;
	EXPECT_EQ(record_types(dump_stream(t, out.out, "stdout")), (types{"sample", "sample"}));
}

// Daily files under a clock that starts two seconds before midnight.
std::vector<std::string> before_midnight()
{
	return {"faketime", "-f", "@2026-12-21 23:59:58"};
}
const std::vector<std::string> utc = {"TZ=UTC", "S_TIME_DEF_TIME=UTC"};

TEST(RunLoop, DayChangeMovesToTheNextDailyFile)
{
	LORV_REQUIRE_NAMESPACES();
	struct {
		bool dated;
		const char *old_name, *new_name;
	} cases[] = {
		{false, "kx21", "kx22"},
		{true, "kx20261221", "kx20261222"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.new_name);
		machine m;
		temp_dir t;
		std::vector<std::string> argv = {"lorv", "-Z", "1", "4", t.path()};
		if (c.dated)
			argv.insert(argv.begin() + 1, "-D");
		run_result res = run_isolated(
			argv, {.mounts = m.mounts(), .env = utc, .prefix = before_midnight()});
		ASSERT_EQ(res.status, 0) << res.err;

		// Samples at 23:59:58, 23:59:59, 00:00:00 and 00:00:01; the
		// first one of the new day ends the old file and starts the new.
		nlohmann::json old_day = dump_json(t.file(c.old_name));
		nlohmann::json new_day = dump_json(t.file(c.new_name));
		EXPECT_EQ(record_types(old_day), (types{"sample", "sample", "sample"}));
		EXPECT_EQ(record_types(new_day), (types{"sample", "sample"}));
		ASSERT_EQ(old_day["records"].size(), 3u);
		ASSERT_EQ(new_day["records"].size(), 2u);
		EXPECT_EQ(old_day["records"][2], new_day["records"][0]);
		EXPECT_EQ(new_day["records"][0]["hour"], 0);
		EXPECT_EQ(new_day["file"]["creation_day"], 22);
		EXPECT_EQ(old_day["file"]["creation_day"], 21);

		// Standard output: that sample as the last one, then a new head.
		std::vector<std::string> parts = split_heads(res.out);
		ASSERT_EQ(parts.size(), 2u);
		nlohmann::json first = dump_stream(t, parts[0], "stream1");
		nlohmann::json second = dump_stream(t, parts[1], "stream2");
		EXPECT_EQ(record_types(first), (types{"sample", "sample", "last_sample"}));
		EXPECT_EQ(record_types(second), (types{"sample"}));
		EXPECT_EQ(first["complete"], true);
		EXPECT_EQ(second["complete"], true);
		EXPECT_EQ(second["records"][0], new_day["records"][1]);
	}
}

TEST(RunLoop, DayChangeWithFewerCountedItemsThanCollected)
{
	LORV_REQUIRE_NAMESPACES();
	// sysfs shows one processor, /proc/stat four: the collector grows its
	// buffer to five items, and the recount at midnight shrinks it to two.
	machine m(1, 4);
	temp_dir t;
	run_result res = run_isolated({"lorv", "1", "4", t.path()},
				      {.mounts = m.mounts(), .env = utc, .prefix = before_midnight()});
	ASSERT_EQ(res.status, 0) << res.err;
	nlohmann::json old_day = dump_json(t.file("kx21"));
	nlohmann::json new_day = dump_json(t.file("kx22"));
	ASSERT_EQ(old_day["records"].size(), 3u);
	ASSERT_EQ(new_day["records"].size(), 2u);
	for (const auto &r : old_day["records"])
		EXPECT_EQ(r["data"]["A_CPU"].size(), 5u);
	// The sample that starts the new file carries what its buffer holds.
	EXPECT_EQ(new_day["records"][0]["data"]["A_CPU"].size(), 2u);
	EXPECT_EQ(new_day["records"][1]["data"]["A_CPU"].size(), 5u);
	EXPECT_EQ(new_day["complete"], true);
}

TEST(RunLoop, InterruptLeavesAWalkableFile)
{
	LORV_REQUIRE_NAMESPACES();
	// Around and between samples taken every second.
	const int delays_ms[] = {1005, 1500, 2010, 2500};
	for (int delay : delays_ms) {
		SCOPED_TRACE(delay);
		machine m;
		temp_dir t;
		run_result res = run_isolated({"lorv", "1", t.file("sa")},
					      {.mounts = m.mounts(), .signals = {{delay, SIGINT}}});
		EXPECT_EQ(res.status, 1) << res.err;
		EXPECT_EQ(res.err, "");
		nlohmann::json j = dump_json(t.file("sa"));
		types got = record_types(j);
		EXPECT_GE(got.size(), 1u);
		EXPECT_LE(got.size(), 3u);
		for (const std::string &type : got)
			EXPECT_EQ(type, "sample");
	}
}

volatile sig_atomic_t interrupts_seen = 0;

TEST(RunLoop, InterruptInChildModeIsPassedToTheParent)
{
	LORV_REQUIRE_NAMESPACES();
	machine m;
	temp_dir t;
	// This test process is the parent of lorv.
	struct sigaction sa {}, old {};
	sa.sa_handler = [](int) { interrupts_seen = interrupts_seen + 1; };
	sigaction(SIGINT, &sa, &old);
	interrupts_seen = 0;
	run_result res = run_isolated({"lorv", "-Z", "1", t.file("sa")},
				      {.mounts = m.mounts(), .signals = {{1500, SIGINT}}});
	sigaction(SIGINT, &old, nullptr);
	EXPECT_EQ(res.status, 0) << res.err;
	EXPECT_EQ(interrupts_seen, 1);
	nlohmann::json j = dump_json(t.file("sa"));
	EXPECT_EQ(record_types(j), (types{"sample", "sample"}));
	EXPECT_EQ(j["complete"], true);
	EXPECT_EQ(record_types(dump_stream(t, res.out, "stdout")), (types{"sample", "sample"}));
}

TEST(RunLoop, NothingLeftToCollect)
{
	LORV_REQUIRE_NAMESPACES();
	machine m;
	temp_dir t;
	run_result res = run_isolated({"lorv", "-S", "A_NULL", "1", "1", t.file("sa")},
				      {.mounts = m.mounts()});
	EXPECT_EQ(res.status, 1);
	EXPECT_EQ(res.err, "Requested activities not available\n");
	struct stat st;
	EXPECT_NE(stat(t.file("sa").c_str(), &st), 0) << "no output is opened";
}

TEST(RunLoop, ReadmeFirstCommand)
{
	LORV_REQUIRE_NAMESPACES();
	machine m;
	temp_dir t;
	run_result run = run_isolated({"lorv", "-S", "ALL", "1", "3", "today.kx"},
				      {.mounts = m.mounts(), .cwd = t.path()});
	ASSERT_EQ(run.status, 0) << run.err;
	run_result dump = run_isolated({"lorvdump", "today.kx"}, {.cwd = t.path()});
	EXPECT_EQ(dump.status, 0) << dump.err;
	EXPECT_FALSE(dump.out.empty());
	EXPECT_EQ(record_types(dump_json(t.file("today.kx"))), (types{"sample", "sample", "sample"}));
}

} // namespace
