// Daily files against other writers and the clock, with the real lorv: the
// day change when another -L writer is starting the next day's file, and a
// daily file whose head is dated after the current time.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "datafile/format.h"
#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

const std::vector<std::string> utc = {"TZ=UTC", "S_TIME_DEF_TIME=UTC"};

size_t samples_in(const nlohmann::json &j)
{
	size_t n = 0;
	for (const auto &r : j.value("records", nlohmann::json::array()))
		n += r.value("type", "") == "sample";
	return n;
}

// At midnight the next day's file is held by another -L writer that has
// not written its head yet: the samples for it are skipped, and the file
// is opened again at each sample until that writer lets go.  The run goes
// on and ends normally.
TEST(DailyFiles, DayChangeWaitsForAnotherWriterStartingTheNextFile)
{
	LORV_REQUIRE_NAMESPACES();
	temp_dir t;
	std::string next_day = t.file("kx22");
	int other = open(next_day.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
	ASSERT_GE(other, 0);
	ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
	// Samples at 23:59:58, 23:59:59 and 00:00:00 (the last ends kx21 and
	// would start kx22), then each second; the lock goes after 3.5 s.
	std::thread release([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(3500));
		close(other);
	});
	run_result res = run_isolated({"lorv", "-L", "1", "7", t.path()},
				      {.env = utc, .prefix = {"faketime", "-f", "@2026-12-21 23:59:58"}});
	release.join();
	ASSERT_EQ(res.status, 0) << res.err;
	EXPECT_EQ(res.err, "");
	nlohmann::json old_day = dump_json(t.file("kx21"));
	EXPECT_EQ(old_day["complete"], true);
	EXPECT_EQ(samples_in(old_day), 3u);
	nlohmann::json new_day = dump_json(next_day);
	EXPECT_EQ(new_day["complete"], true);
	EXPECT_GE(samples_in(new_day), 1u);
	EXPECT_LE(samples_in(new_day), 3u) << "samples were written while the other writer held the file";
	EXPECT_EQ(new_day["file"]["creation_day"], 22);
}

// At the first open of a run a file that another -L writer holds while it
// is still empty (or its head is cut short) is a file locked by another
// process: the flock error, status 1, the file untouched, for a named file
// and a daily one alike.  (Only the day change inside a run waits.)
TEST(DailyFiles, FirstOpenOfAFileAnotherWriterIsStartingIsTheFlockError)
{
	LORV_REQUIRE_NAMESPACES();
	struct start_case {
		const char *name;
		size_t length; // bytes already in the file
		bool daily;
	};
	const start_case cases[] = {
		{"empty named file", 0, false},
		{"named file with a head cut short", sizeof(file_preamble) + 10, false},
		{"empty daily file", 0, true},
	};
	// A whole head, to cut from.
	temp_dir h;
	std::string whole = h.file("head");
	run_result made = run_isolated({"lorv", "1", "1", whole}, {.env = utc});
	ASSERT_EQ(made.status, 0) << made.err;
	const std::string head = read_file(whole);
	for (const start_case &c : cases) {
		SCOPED_TRACE(c.name);
		temp_dir t;
		std::string file = c.daily ? t.file("kx21") : t.file("sa");
		{
			FILE *f = std::fopen(file.c_str(), "wb");
			ASSERT_NE(f, nullptr);
			std::fwrite(head.data(), 1, c.length, f);
			std::fclose(f);
		}
		const std::string before = read_file(file);
		int other = open(file.c_str(), O_RDWR | O_CLOEXEC);
		ASSERT_GE(other, 0);
		ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
		run_result res = run_isolated({"lorv", "-L", "1", "1", c.daily ? t.path() : file},
					      {.env = utc,
					       .timeout_seconds = 20,
					       .prefix = {"faketime", "-f", "@2026-12-21 12:00:00"}});
		close(other);
		EXPECT_EQ(res.status, 1) << res.err;
		EXPECT_EQ(res.err, "flock: Resource temporarily unavailable\n");
		EXPECT_TRUE(read_file(file) == before) << "the file changed";
	}
}

// The boot unit before the clock is set: today's daily file seems to be of
// another month (here: a year later than the clock), and was created after
// the current time.  It is not overwritten.
TEST(DailyFiles, AHeadDatedAfterTheClockIsNotOverwritten)
{
	LORV_REQUIRE_NAMESPACES();
	time_t now = time(nullptr);
	struct tm tm;
	gmtime_r(&now, &tm);
	if (tm.tm_mon == 1 && tm.tm_mday == 29)
		GTEST_SKIP() << "the day has no twin a year earlier";
	temp_dir t;
	// Today's file, written by the real clock.
	run_result first = run_isolated({"lorv", "-L", "1", "2", t.path()}, {.env = utc});
	ASSERT_EQ(first.status, 0) << first.err;
	char name[32];
	std::snprintf(name, sizeof name, "kx%02d", tm.tm_mday);
	std::string file = t.file(name);
	const std::string before = read_file(file);
	ASSERT_FALSE(before.empty());

	char fake[64];
	std::snprintf(fake, sizeof fake, "@%04d-%02d-%02d 12:00:00", tm.tm_year + 1900 - 1, tm.tm_mon + 1,
		      tm.tm_mday);
	char fake_text[64];
	std::snprintf(fake_text, sizeof fake_text, "%04d-%02d-%02d 12:00:", tm.tm_year + 1900 - 1, tm.tm_mon + 1,
		      tm.tm_mday);
	nlohmann::json head = dump_json(file)["file"];
	time_t created = head["creation_time"].get<int64_t>();
	struct tm ctm;
	gmtime_r(&created, &ctm);
	char created_text[32];
	std::strftime(created_text, sizeof created_text, "%Y-%m-%d %H:%M:%S", &ctm);

	// A sample run and the boot unit's restart record alike.
	for (const std::vector<std::string> &argv :
	     {std::vector<std::string>{"lorv", "-F", "-L", "1", "1", t.path()},
	      std::vector<std::string>{"lorv", "-L", t.path()}}) {
		SCOPED_TRACE(testing::PrintToString(argv));
		run_result res = run_isolated(argv, {.env = utc, .prefix = {"faketime", "-f", fake}});
		EXPECT_EQ(res.status, 1) << res.err;
		std::string expected_start = file + " was created at " + created_text + ", later than the current time " +
					     fake_text;
		EXPECT_EQ(res.err.rfind(expected_start, 0), 0u) << res.err;
		EXPECT_NE(res.err.find(": not overwritten\n"), std::string::npos) << res.err;
		EXPECT_TRUE(read_file(file) == before) << "the file changed";
	}
}

} // namespace
