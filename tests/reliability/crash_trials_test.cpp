// Crash trials, a full filesystem and two writers on one file.
//
// Every trial ends with a run that appends one sample: the file must then
// decode whole and end with that sample, whatever the trial before left.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sched.h>
#include <string>
#include <thread>

#include "tests/reliability/runner.h"
#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

// Appends one sample and checks that the file is whole and one sample
// longer than `samples_before`; returns the new number of samples.
::testing::AssertionResult appends_cleanly(const std::string &file, size_t *samples)
{
	lorv_run r = run_lorv({"1", "1", file});
	if (r.status != 0)
		return ::testing::AssertionFailure() << "next run exited " << r.status << ": " << r.err;
	std::string why;
	nlohmann::ordered_json j = decode_file(file, &why);
	if (!j.is_object() || !j["complete"].get<bool>())
		return ::testing::AssertionFailure() << "file not whole: " << why;
	size_t n = count_records(j, "sample");
	if (n < *samples + 1 || j["records"].back()["type"] != "sample")
		return ::testing::AssertionFailure()
		       << "expected more than " << *samples << " samples ending with one, found " << n;
	*samples = n;
	return ::testing::AssertionSuccess();
}

} // namespace

TEST(CrashTrials, KilledAtRandomMomentsTheFileStaysWhole)
{
	temp_dir dir;
	std::string file = dir.file("sa");
	size_t samples = 0;
	ASSERT_TRUE(appends_cleanly(file, &samples));

	// How long a whole run takes here: the kill moments spread over it.
	auto t0 = std::chrono::steady_clock::now();
	ASSERT_EQ(run_lorv({"1", "3", file}).status, 0);
	int64_t run_us = std::chrono::duration_cast<std::chrono::microseconds>(
				 std::chrono::steady_clock::now() - t0)
				 .count();
	samples += 3;

	std::mt19937 rng(20240601);
	std::uniform_int_distribution<int64_t> moment(0, run_us + run_us / 4);
	int killed = 0;
	for (int trial = 0; trial < 100; ++trial) {
		int64_t at = moment(rng);
		lorv_run r = run_lorv({"1", "3", file}, {.kill_after_us = static_cast<int>(at)});
		killed += r.killed && r.status == 128 + SIGKILL;
		SCOPED_TRACE("trial " + std::to_string(trial) + ", SIGKILL after " + std::to_string(at) + " us");
		ASSERT_TRUE(r.status == 0 || r.status == 128 + SIGKILL) << r.err;
		ASSERT_TRUE(appends_cleanly(file, &samples));
	}
	RecordProperty("killed_runs", killed);
	EXPECT_GT(killed, 10) << "the kill moments missed the runs";
}

// A small tmpfs in a private mount namespace: the file grows until the
// filesystem is full; every failed run leaves it whole, and once space is
// freed the next run appends.
TEST(CrashTrials, FullFilesystemLeavesTheFileWhole)
{
	LORV_REQUIRE_NAMESPACES();
	temp_dir dir;
	int report[2];
	ASSERT_EQ(pipe(report), 0);
	pid_t pid = fork();
	if (pid == 0) {
		close(report[0]);
		auto fail = [&](const std::string &msg) {
			(void)!write(report[1], msg.data(), msg.size());
			_exit(1);
		};
		if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
			fail("unshare");
		std::string mnt = dir.file("small");
		std::filesystem::create_directory(mnt);
		if (mount("lorv-full", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
			fail("mount tmpfs");
		std::string file = mnt + "/sa", filler = mnt + "/filler";
		int full_runs = 0;
		for (int trial = 0; trial < 5; ++trial) {
			std::filesystem::remove(file);
			// A different amount of free space each trial moves the
			// point where the disk fills within a record.
			{
				FILE *f = std::fopen(filler.c_str(), "w");
				std::string pad(static_cast<size_t>(4096 * 4 + 997 * trial), 'x');
				std::fwrite(pad.data(), 1, pad.size(), f);
				std::fclose(f);
			}
			size_t samples = 0;
			if (!appends_cleanly(file, &samples))
				fail("first run on trial " + std::to_string(trial));
			for (int run = 0;; ++run) {
				lorv_run r = run_lorv({"1", "3", file});
				std::string why;
				nlohmann::ordered_json j = decode_file(file, &why);
				if (!j.is_object() || !j["complete"].get<bool>())
					fail("trial " + std::to_string(trial) + " run " + std::to_string(run) +
					     ": file not whole: " + why + "; " + r.err);
				samples = count_records(j, "sample");
				if (r.status == 2) {
					if (r.err.find("No space left on device") == std::string::npos)
						fail("unexpected message: " + r.err);
					++full_runs;
					break;
				}
				if (r.status != 0 || run > 2000)
					fail("run exited " + std::to_string(r.status) + ": " + r.err);
			}
			std::filesystem::remove(filler);
			if (!appends_cleanly(file, &samples))
				fail("after freeing space on trial " + std::to_string(trial));
		}
		std::string ok = "ok " + std::to_string(full_runs);
		(void)!write(report[1], ok.data(), ok.size());
		_exit(0);
	}
	close(report[1]);
	std::string msg;
	char buf[4096];
	ssize_t n;
	while ((n = read(report[0], buf, sizeof buf)) > 0)
		msg.append(buf, static_cast<size_t>(n));
	close(report[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << msg;
	EXPECT_EQ(msg, "ok 5");
}

// Two writers with -L on one existing file: the second one's samples are
// dropped while the first holds the lock, and no two records interleave.
TEST(ConcurrentWriters, LockKeepsRecordsWhole)
{
	temp_dir dir;
	std::string file = dir.file("sa");
	size_t samples = 0;
	ASSERT_TRUE(appends_cleanly(file, &samples));
	for (int round = 0; round < 10; ++round) {
		lorv_run a, b;
		std::thread ta([&] { a = run_lorv({"-L", "1", "5", file}); });
		std::thread tb([&] { b = run_lorv({"-L", "1", "5", file}); });
		ta.join();
		tb.join();
		SCOPED_TRACE("round " + std::to_string(round));
		EXPECT_EQ(a.status, 0) << a.err;
		EXPECT_EQ(b.status, 0) << b.err;
		std::string why;
		nlohmann::ordered_json j = decode_file(file, &why);
		ASSERT_TRUE(j.is_object()) << why;
		ASSERT_TRUE(j["complete"].get<bool>()) << why;
		size_t now = count_records(j, "sample");
		EXPECT_GE(now, samples + 5);
		EXPECT_LE(now, samples + 10);
		samples = now;
	}
	ASSERT_TRUE(appends_cleanly(file, &samples));
}

namespace {

// The records of a decoded file, as JSON, for comparing two files record
// by record.
std::vector<nlohmann::ordered_json> records_of(const nlohmann::ordered_json &j)
{
	std::vector<nlohmann::ordered_json> r;
	if (j.is_object())
		for (const auto &rec : j["records"])
			r.push_back(rec);
	return r;
}

} // namespace

// A kill while the head of a new file is written, before every write of it
// and in the middle of every block after the preamble: the next run starts
// the file anew (a head cut short holds no record) instead of refusing it.
// (A preamble cut short, fewer than its 76 bytes, is not known to be one of
// this format and stays refused as any short file is.)
TEST(CrashTrials, KilledWhileWritingTheHeadOfANewFile)
{
	temp_dir dir;
	std::string file = dir.file("sa");
	// The head is the preamble, the header and one entry per activity:
	// the default set has fewer than 30.
	int head_writes = 0;
	for (int point = 2; point <= 64; ++point) {
		int call = point / 2;
		const char *kind = point % 2 ? "kill" : "killbefore";
		if (call == 1 && point % 2)
			continue;
		SCOPED_TRACE(std::string(kind) + " in write " + std::to_string(call));
		std::filesystem::remove(file);
		lorv_run r = run_lorv({"1", "2", file}, {.env = fault_env(call, kind, "", "write")});
		ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
		std::string why;
		nlohmann::ordered_json j = decode_file(file, &why);
		if (!j.is_object())
			++head_writes; // the kill left a head cut short
		size_t samples = 0;
		ASSERT_TRUE(appends_cleanly(file, &samples));
	}
	RecordProperty("kills_inside_the_head", head_writes);
	EXPECT_GE(head_writes, 3) << "no kill landed inside a head";
}

// Two -L writers: the one holding the lock is killed in the middle of a
// record while the other waits for the lock.  The waiting one cuts the torn
// tail before it writes: every whole record stays, and the file stays whole.
TEST(CrashTrials, KilledLockedWriterWhileAnotherWaits)
{
	temp_dir dir;
	std::string file = dir.file("sa");
	size_t samples = 0;
	ASSERT_TRUE(appends_cleanly(file, &samples));
	std::mt19937 rng(20261224);
	// A default sample is a few dozen writes; the kill lands in any of
	// the first records.
	std::uniform_int_distribution<int> call(1, 150);
	int torn = 0;
	for (int trial = 0; trial < 40; ++trial) {
		int k = call(rng);
		SCOPED_TRACE("trial " + std::to_string(trial) + ", killed in write " + std::to_string(k));
		const std::string before = read_file(file);
		// The writer that holds the lock, alone first: what it leaves is
		// known before the waiting one takes over.
		lorv_run a = run_lorv({"-L", "1", "10", file}, {.env = fault_env(k, "kill", "", "write")});
		ASSERT_TRUE(a.status == 128 + SIGKILL || a.status == 0) << a.err;
		const std::string left = read_file(file);
		ASSERT_EQ(left.compare(0, before.size(), before), 0) << "records before the run changed";
		std::string why;
		nlohmann::ordered_json lj = decode_file(file, &why);
		ASSERT_TRUE(lj.is_object()) << why;
		torn += !lj["complete"].get<bool>();
		std::vector<nlohmann::ordered_json> whole = records_of(lj);

		lorv_run b = run_lorv({"-L", "1", "1", file});
		ASSERT_EQ(b.status, 0) << b.err;
		nlohmann::ordered_json bj = decode_file(file, &why);
		ASSERT_TRUE(bj.is_object()) << why;
		ASSERT_TRUE(bj["complete"].get<bool>()) << why;
		std::vector<nlohmann::ordered_json> now = records_of(bj);
		ASSERT_EQ(now.size(), whole.size() + 1) << "a whole record was lost";
		for (size_t i = 0; i < whole.size(); ++i)
			ASSERT_EQ(now[i], whole[i]) << "record " << i;
		samples = count_records(bj, "sample");
	}
	RecordProperty("torn_tails", torn);
	EXPECT_GT(torn, 10) << "the kills missed the records";

	// The same with both writers started together: the second one's
	// samples wait while the first holds the lock, and it takes over when
	// the first is killed.
	for (int trial = 0; trial < 20; ++trial) {
		int k = call(rng);
		SCOPED_TRACE("together, trial " + std::to_string(trial) + ", killed in write " + std::to_string(k));
		const std::string before = read_file(file);
		lorv_run a, b;
		std::thread ta([&] { a = run_lorv({"-L", "1", "10", file}, {.env = fault_env(k, "kill", "", "write")}); });
		std::thread tb([&] { b = run_lorv({"-L", "1", "20", file}); });
		ta.join();
		tb.join();
		ASSERT_TRUE(a.status == 128 + SIGKILL || a.status == 0) << a.err;
		ASSERT_EQ(b.status, 0) << b.err;
		std::string after = read_file(file);
		ASSERT_EQ(after.compare(0, before.size(), before), 0) << "a whole record was lost";
		std::string why;
		nlohmann::ordered_json j = decode_file(file, &why);
		ASSERT_TRUE(j.is_object()) << why;
		// The killed writer may be the last one to hold the file.
		if (!j["complete"].get<bool>()) {
			samples = count_records(j, "sample");
			ASSERT_TRUE(appends_cleanly(file, &samples));
		}
	}
	ASSERT_TRUE(appends_cleanly(file, &samples));
}
