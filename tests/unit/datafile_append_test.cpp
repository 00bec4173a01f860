// Appending: the -L lock, the cut of a torn last record before appending,
// and the cut-back of a record whose write fails.
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/unit/datafile_support.h"

using namespace dft;

namespace {

off_t size_of(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The selection of these tests: a counted activity, a fixed one, and a
// counted one with sub-items.
void selection()
{
	select_only({{A_CPU, 3}, {A_PCSW}, {A_NET_DEV, 2}});
}

// A new file with its head and `samples` samples; returns the record size.
size_t make_file(const std::string &path, int samples)
{
	int fd = create_output_file(path.c_str());
	fill_sample_header();
	for (int i = 0; i < samples; ++i)
		write_sample(fd);
	close(fd);
	return sample_size();
}

TEST(Lock, CreationOfAFileLockedElsewhereEndsTheRunBeforeTruncation)
{
	state_guard g;
	selection();
	temp_dir d;
	std::string path = d.file("sa");
	make_file(path, 2);
	std::string before = read_file(path);
	int other = open(path.c_str(), O_RDONLY);
	ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

	child_result r = run_child([&] {
		run_flags |= RUN_LOCK;
		create_output_file(path.c_str());
	});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "flock: Resource temporarily unavailable\n");
	EXPECT_EQ(read_file(path), before);

	r = run_child([&] {
		run_flags |= RUN_LOCK;
		int fd = open_output_file(path.c_str());
		write_special_record(fd, REC_RESTART);
	});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "flock: Resource temporarily unavailable\n");
	EXPECT_EQ(read_file(path), before);
	close(other);
}

TEST(Lock, SamplesWaitSilentlyForTheLockOfAnAppendedFile)
{
	state_guard g;
	selection();
	temp_dir d;
	std::string path = d.file("sa");
	size_t record = make_file(path, 1);
	off_t start = size_of(path);

	run_flags = RUN_LOCK;
	int fd = open_output_file(path.c_str());
	ASSERT_GE(fd, 0);
	int other = open(path.c_str(), O_RDONLY);
	ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
	fill_sample_header();
	write_sample(fd);
	write_sample(fd);
	EXPECT_EQ(size_of(path), start);
	EXPECT_FALSE(output_file_locked());

	close(other);
	write_sample(fd);
	EXPECT_EQ(size_of(path), start + static_cast<off_t>(record));
	EXPECT_TRUE(output_file_locked());
	// Held now: another taker is kept out.
	other = open(path.c_str(), O_RDONLY);
	EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
	close(other);
	close(fd);
}

TEST(Lock, NoLockWithoutTheOption)
{
	state_guard g;
	selection();
	temp_dir d;
	std::string path = d.file("sa");
	make_file(path, 0);
	int fd = open_output_file(path.c_str());
	fill_sample_header();
	write_sample(fd);
	EXPECT_FALSE(output_file_locked());
	int other = open(path.c_str(), O_RDONLY);
	EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
	close(other);
	close(fd);
}

struct torn_case {
	const char *name;
	// Bytes of a last record to append after the whole records: the
	// record is built by write(fd) in a scratch file, then cut to keep.
	void (*write)(int fd);
	long keep; // bytes of it kept; negative: all but -keep
	bool cut;  // whether the tail is taken for torn
};

void a_sample(int fd)
{
	fill_sample_header();
	write_sample(fd);
}
void a_restart(int fd)
{
	write_special_record(fd, REC_RESTART);
}
void a_comment(int fd)
{
	std::strcpy(comment_text, "note");
	write_special_record(fd, REC_COMMENT);
}
const torn_case torn_cases[] = {
	{"WholeSample", a_sample, -0, false},
	{"SampleHeaderCut", a_sample, 10, true},
	{"SampleCutInACount", a_sample, sizeof(sample_header) + 2, true},
	{"SampleCutInItems", a_sample, sizeof(sample_header) + 4 + 100, true},
	{"SampleLastByteMissing", a_sample, -1, true},
	{"RestartCut", a_restart, sizeof(sample_header) + 3, true},
	{"WholeRestart", a_restart, -0, false},
	{"CommentCut", a_comment, sizeof(sample_header) + 63, true},
	// A record of a type this program does not write is damage, not a
	// torn tail: such files are refused (datafile_damage_test.cpp).
};

void PrintTo(const torn_case &c, std::ostream *os)
{
	*os << c.name;
}

class TornTail : public testing::TestWithParam<torn_case> {};

TEST_P(TornTail, IsCutBeforeAppending)
{
	const torn_case &c = GetParam();
	state_guard g;
	selection();
	temp_dir d;
	std::string path = d.file("sa");
	size_t record = make_file(path, 3);
	const std::string whole = read_file(path);

	std::string scratch = d.file("last");
	int sfd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	c.write(sfd);
	close(sfd);
	std::string last = read_file(scratch);
	size_t keep = c.keep > 0 ? static_cast<size_t>(c.keep) : last.size() - static_cast<size_t>(-c.keep);
	ASSERT_LE(keep, last.size());
	spit(path, whole + last.substr(0, keep));

	int fd = open_output_file(path.c_str());
	ASSERT_GE(fd, 0);
	std::string kept = c.cut ? whole : whole + last.substr(0, keep);
	EXPECT_EQ(read_file(path), kept);
	a_sample(fd);
	close(fd);
	EXPECT_EQ(size_of(path), static_cast<off_t>(kept.size() + record));
}

INSTANTIATE_TEST_SUITE_P(Tails, TornTail, testing::ValuesIn(torn_cases),
			 [](const testing::TestParamInfo<torn_case> &i) { return std::string(i.param.name); });

TEST(TornTailLocked, AFileHeldByAnotherWriterIsNotCut)
{
	state_guard g;
	selection();
	temp_dir d;
	std::string path = d.file("sa");
	make_file(path, 2);
	std::string torn = read_file(path);
	torn.resize(torn.size() - 7);
	spit(path, torn);
	int other = open(path.c_str(), O_RDONLY);
	ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
	int fd = open_output_file(path.c_str());
	EXPECT_EQ(read_file(path), torn);
	close(fd);
	close(other);
}

// A day of samples at one per second: the walk reads the file in large
// chunks, so its cost grows with the records but not with system calls.
TEST(TornTailWalk, ADayOfRecords)
{
	state_guard g;
	selection();
	temp_dir d;
	std::string path = d.file("sa");
	size_t record = make_file(path, 1);
	std::string f = read_file(path);
	std::string one = f.substr(f.size() - record);
	constexpr int RECORDS = 86400;
	{
		std::string all;
		all.reserve(record * 4096);
		int fd = open(path.c_str(), O_WRONLY | O_APPEND);
		for (int i = 1; i < RECORDS; ++i) {
			all += one;
			if (all.size() >= record * 4095) {
				ASSERT_EQ(write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
				all.clear();
			}
		}
		all += one.substr(0, record / 2); // torn
		ASSERT_EQ(write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
		close(fd);
	}
	off_t whole = static_cast<off_t>(head_size(3) + RECORDS * record);

	auto t0 = std::chrono::steady_clock::now();
	int fd = open_output_file(path.c_str());
	auto t1 = std::chrono::steady_clock::now();
	ASSERT_GE(fd, 0);
	close(fd);
	EXPECT_EQ(size_of(path), whole);
	double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
	std::printf("walk of %d records (%lld bytes, %zu per record): %.2f ms\n", RECORDS,
		    static_cast<long long>(whole), record, ms);
	RecordProperty("walk_ms", std::to_string(ms));
}

struct failure_case {
	const char *name;
	bool appended;      // the file was opened by open_output_file, else created
	long room;          // bytes the file may still grow by
	bool special;       // a restart record instead of a sample
};

const failure_case failure_cases[] = {
	{"CreatedFailsInTheHeader", false, 10, false},
	{"CreatedFailsInTheItems", false, sizeof(sample_header) + 4 + 50, false},
	{"AppendedFailsInACount", true, sizeof(sample_header) + 2, false},
	{"AppendedFailsInTheLastBlock", true, -1, false},
	{"AppendedRestartFails", true, sizeof(sample_header) + 1, true},
};

void PrintTo(const failure_case &c, std::ostream *os)
{
	*os << c.name;
}

class WriteFailure : public testing::TestWithParam<failure_case> {};

// The file may not grow past a limit (SIGXFSZ ignored, so write(2) fails
// with EFBIG): the record that does not fit is cut off again.
TEST_P(WriteFailure, LeavesNoPartialRecord)
{
	const failure_case &c = GetParam();
	state_guard g;
	selection();
	temp_dir d;
	std::string path = d.file("sa");
	size_t record = make_file(path, 2);
	// The file as it stands before the failing write, taken by the child:
	// a created file's head carries the creation time, which may differ
	// from that of the file made here.
	const std::string snapshot = d.file("before");

	child_result r = run_child([&] {
		int fd = c.appended ? open_output_file(path.c_str()) : -1;
		if (!c.appended) {
			fd = create_output_file(path.c_str());
			fill_sample_header();
			write_sample(fd);
			write_sample(fd);
		}
		const std::string now = read_file(path);
		spit(snapshot, now);
		long room = c.room >= 0 ? c.room : static_cast<long>(record) - 1;
		signal(SIGXFSZ, SIG_IGN);
		struct rlimit rl;
		rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(now.size() + static_cast<size_t>(room));
		if (setrlimit(RLIMIT_FSIZE, &rl) < 0)
			_exit(9);
		if (c.special) {
			write_special_record(fd, REC_RESTART);
		} else {
			fill_sample_header();
			write_sample(fd);
		}
	});
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, "Cannot write data to system activity file: File too large\n");
	const std::string before = read_file(snapshot);
	ASSERT_FALSE(before.empty());
	EXPECT_EQ(read_file(path), before);
}

INSTANTIATE_TEST_SUITE_P(Limits, WriteFailure, testing::ValuesIn(failure_cases),
			 [](const testing::TestParamInfo<failure_case> &i) { return std::string(i.param.name); });

} // namespace
