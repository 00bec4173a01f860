// Damaged files: what appending may cut (a tail of zero bytes, a record cut
// short by the end of the file), what it must refuse (damage inside the
// file, a second head, entries beyond their activity's bounds), what -F
// keeps aside, and the lock rules that keep a second writer's records.
// In every case the file keeps every whole record it had, byte for byte,
// or is kept aside whole.
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "tests/unit/datafile_support.h"

using namespace dft;

namespace {

void selection()
{
	select_only({{A_CPU, 3}, {A_PCSW}, {A_NET_DEV, 2}});
}

constexpr int RECORDS = 10;

// The file of these cases: the selection's head and ten samples.
struct base {
	std::string file;
	size_t record = 0; // bytes of one sample
	size_t records_at = head_size(3);
	base()
	{
		state_guard g;
		selection();
		temp_dir d;
		std::string path = d.file("sa");
		int fd = create_output_file(path.c_str());
		fill_sample_header();
		for (int i = 0; i < RECORDS; ++i)
			write_sample(fd);
		close(fd);
		file = read_file(path);
		record = sample_size();
	}
	size_t at(int record_index) const { return records_at + static_cast<size_t>(record_index) * record; }
};

const base &the_base()
{
	static const base b;
	return b;
}

enum class result {
	appended,   // the ten records kept byte for byte, then the new sample
	refused,    // "Cannot append data to that file", status 1, not a byte changed
	anew,       // a new file at the path, nothing kept aside (no record lost)
	anew_aside, // the old file kept whole as NAME.damaged, a new file at the path
};

struct damage_case {
	const char *name;
	std::function<void(std::string &f, const base &b)> damage;
	uint64_t flags;
	result expected;
};

void put_u32(std::string &f, size_t at, uint32_t v)
{
	std::memcpy(f.data() + at, &v, sizeof v);
}

uint32_t get_u32(const std::string &f, size_t at)
{
	uint32_t v;
	std::memcpy(&v, f.data() + at, sizeof v);
	return v;
}

constexpr size_t TYPE_AT = offsetof(sample_header, record_type);

// Entry i of the head turned into an entry of activity id.
void entry_of(std::string &f, int i, uint32_t id, uint32_t items, uint32_t items2)
{
	const activity_desc &a = activity(id);
	activity_entry e{};
	e.id = id;
	e.magic = a.magic;
	e.items_initial = items;
	e.items2 = items2;
	e.counted = 1;
	e.item_size = a.item_size;
	for (int k = 0; k < 3; ++k)
		e.type_counts[k] = a.type_counts[k];
	std::memcpy(f.data() + ENTRIES_AT + static_cast<size_t>(i) * sizeof e, &e, sizeof e);
}

const damage_case damage_cases[] = {
	// A crash that grew the file without its data.
	{"ZeroTail", [](std::string &f, const base &) { f += std::string(1000, '\0'); }, 0, result::appended},
	{"ZeroTailOfAPage", [](std::string &f, const base &) { f += std::string(4096, '\0'); }, 0,
	 result::appended},
	{"ZeroTailShorterThanARecordHeader", [](std::string &f, const base &) { f += std::string(7, '\0'); },
	 0, result::appended},
	// One flipped bit in record 3 of 10: its type is unknown.
	{"FlippedTypeBitInRecord3", [](std::string &f, const base &b) { f[b.at(2) + TYPE_AT] ^= 0x10; }, 0,
	 result::refused},
	// Its A_CPU count beyond the activity's bound.
	{"FlippedCountBitInRecord3",
	 [](std::string &f, const base &b) {
		 size_t at = b.at(2) + sizeof(sample_header);
		 put_u32(f, at, get_u32(f, at) | 0x100000);
	 },
	 0, result::refused},
	{"UnknownTypeAtTheEnd",
	 [](std::string &f, const base &) {
		 sample_header h{};
		 h.record_type = 9;
		 f += std::string(reinterpret_cast<const char *>(&h), sizeof h) + "0123456789";
	 },
	 0, result::refused},
	// Zero bytes inside the file, with records after them: no tail.
	{"ZerosBeforeTheLastRecords",
	 [](std::string &f, const base &b) { f.insert(b.at(7), std::string(100, '\0')); }, 0,
	 result::refused},
	// A stream saved across a day change holds a second head.
	{"SecondHead", [](std::string &f, const base &b) { f += f.substr(0, b.at(2)); }, 0, result::refused},
	{"SecondHeadCutShort", [](std::string &f, const base &) { f += f.substr(0, 100); }, 0,
	 result::refused},
	{"SecondHeadAlone", [](std::string &f, const base &b) { f += f.substr(0, b.records_at); }, 0,
	 result::refused},
	// A stream saved at a day change, cut after its REC_LAST_SAMPLE: a
	// reader expects the next day's head there, so nothing may follow.
	{"EndsOnALastSample",
	 [](std::string &f, const base &b) { f[b.at(RECORDS - 1) + TYPE_AT] = REC_LAST_SAMPLE; }, 0,
	 result::refused},
	{"EndsOnALastSampleThenATornRecord",
	 [](std::string &f, const base &b) {
		 f[b.at(RECORDS - 1) + TYPE_AT] = REC_LAST_SAMPLE;
		 f += f.substr(b.at(0), b.record / 2);
	 },
	 0, result::refused},
	{"EndsOnALastSampleThenZeros",
	 [](std::string &f, const base &b) {
		 f[b.at(RECORDS - 1) + TYPE_AT] = REC_LAST_SAMPLE;
		 f += std::string(500, '\0');
	 },
	 0, result::refused},
	{"EndsOnALastSampleForced",
	 [](std::string &f, const base &b) { f[b.at(RECORDS - 1) + TYPE_AT] = REC_LAST_SAMPLE; },
	 RUN_FORCE_FILE, result::anew_aside},
	// -F keeps what it replaces.
	{"FlippedTypeBitForced", [](std::string &f, const base &b) { f[b.at(2) + TYPE_AT] ^= 0x10; },
	 RUN_FORCE_FILE, result::anew_aside},
	{"SecondHeadForced", [](std::string &f, const base &b) { f += f.substr(0, b.at(1)); }, RUN_FORCE_FILE,
	 result::anew_aside},
	{"OtherFormatVersionForced",
	 [](std::string &f, const base &) {
		 uint16_t older = 0x2170;
		 std::memcpy(f.data() + 2, &older, sizeof older);
	 },
	 RUN_FORCE_FILE, result::anew_aside},
	{"FailingEntryForced",
	 [](std::string &f, const base &) { put_u32(f, ENTRIES_AT + sizeof(activity_entry) + 4, 1); },
	 RUN_FORCE_FILE, result::anew_aside},
	// A failing entry in a file without records: nothing to keep.
	{"FailingEntryWithoutRecordsForced",
	 [](std::string &f, const base &b) {
		 f.resize(b.records_at);
		 put_u32(f, ENTRIES_AT + sizeof(activity_entry) + 4, 1);
	 },
	 RUN_FORCE_FILE, result::anew},
	// A kill while the head was written: a head cut short is an empty
	// file, with or without -F.
	{"KilledAfterThePreamble", [](std::string &f, const base &) { f.resize(HEADER_AT); }, 0,
	 result::anew},
	{"KilledAfterTheHeader", [](std::string &f, const base &) { f.resize(ENTRIES_AT); }, 0, result::anew},
	{"KilledInTheActivityList", [](std::string &f, const base &) { f.resize(head_size(1)); }, 0,
	 result::anew},
	{"KilledInTheActivityListForced", [](std::string &f, const base &) { f.resize(head_size(2) + 5); },
	 RUN_FORCE_FILE, result::anew},
	// Entries that would make a sample take more memory than any host
	// produces.
	{"ItemsBeyondTheBound", [](std::string &f, const base &) { entry_of(f, 2, A_NET_DEV, 65537, 1); }, 0,
	 result::refused},
	{"SubItemsOfAnActivityWithout", [](std::string &f, const base &) { entry_of(f, 2, A_NET_DEV, 2, 2); },
	 0, result::refused},
	{"RecordBeyond64MiB", [](std::string &f, const base &) { entry_of(f, 2, A_IRQ, 8193, 4096); }, 0,
	 result::refused},
	{"RecordBeyond64MiBForced", [](std::string &f, const base &) { entry_of(f, 2, A_IRQ, 8193, 4096); },
	 RUN_FORCE_FILE, result::anew_aside},
};

void PrintTo(const damage_case &c, std::ostream *os)
{
	*os << c.name;
}

class DamagedFile : public testing::TestWithParam<damage_case> {};

TEST_P(DamagedFile, KeepsEveryWholeRecord)
{
	const damage_case &c = GetParam();
	const base &b = the_base();
	temp_dir d;
	std::string path = d.file("sa");
	std::string damaged = b.file;
	c.damage(damaged, b);
	spit(path, damaged);

	child_result r = run_child([&] {
		state_guard g;
		selection();
		run_flags = c.flags;
		int fd = open_output_file(path.c_str());
		fill_sample_header();
		write_sample(fd);
	});
	std::string after = read_file(path);
	std::string aside = path + ".damaged";
	// Byte strings are compared with EXPECT_TRUE: a failure prints sizes,
	// not the bytes.
	struct stat st;
	bool kept_aside = ::stat(aside.c_str(), &st) == 0;
	switch (c.expected) {
	case result::appended:
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.err, "");
		ASSERT_EQ(after.size(), b.file.size() + b.record);
		EXPECT_EQ(after.compare(0, b.file.size(), b.file), 0) << "the whole records changed";
		EXPECT_TRUE(after.substr(b.file.size()) == b.file.substr(b.at(0), b.record));
		break;
	case result::refused:
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, "Cannot append data to that file (" + path + ")\n");
		EXPECT_TRUE(after == damaged) << "the file changed";
		break;
	case result::anew:
	case result::anew_aside:
		EXPECT_EQ(r.status, 0) << r.err;
		ASSERT_EQ(after.size(), b.file.size() - (RECORDS - 1) * b.record);
		EXPECT_TRUE(after.substr(b.records_at) == b.file.substr(b.at(0), b.record));
		break;
	}
	if (c.expected == result::anew_aside) {
		EXPECT_EQ(r.err, path + " cannot be appended to: kept as " + aside + ", a new file is started\n");
		EXPECT_TRUE(read_file(aside) == damaged) << "not kept whole";
	} else {
		EXPECT_FALSE(kept_aside);
		if (c.expected == result::anew) {
			EXPECT_EQ(r.err, "");
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFile, testing::ValuesIn(damage_cases),
			 [](const testing::TestParamInfo<damage_case> &i) { return std::string(i.param.name); });

// Names kept aside are never overwritten: the next free one is taken.
TEST(KeptAside, TakesTheNextFreeName)
{
	const base &b = the_base();
	temp_dir d;
	std::string path = d.file("kx07");
	std::string damaged = b.file;
	damaged[b.at(4) + TYPE_AT] = 77;
	spit(path + ".damaged", "first");
	spit(path + ".damaged.1", "second");
	spit(path, damaged);
	child_result r = run_child([&] {
		state_guard g;
		selection();
		run_flags = RUN_FORCE_FILE;
		close(open_output_file(path.c_str()));
	});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, path + " cannot be appended to: kept as " + path + ".damaged.2, a new file is started\n");
	EXPECT_EQ(read_file(path + ".damaged"), "first");
	EXPECT_EQ(read_file(path + ".damaged.1"), "second");
	EXPECT_TRUE(read_file(path + ".damaged.2") == damaged);
	EXPECT_EQ(read_file(path).size(), b.records_at);
}

// What an output path may be: a regular file of ours.
struct path_case {
	const char *name;
	std::function<void(const std::string &path, const std::string &target)> make;
	const char *reason; // after "Cannot open PATH: "
};

const path_case path_cases[] = {
	{"SymbolicLink", [](const std::string &p, const std::string &t) { ASSERT_EQ(symlink(t.c_str(), p.c_str()), 0); },
	 "a symbolic link"},
	{"DanglingSymbolicLink",
	 [](const std::string &p, const std::string &t) {
		 ASSERT_EQ(symlink((t + ".none").c_str(), p.c_str()), 0);
	 },
	 "a symbolic link"},
	{"Fifo", [](const std::string &p, const std::string &) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
	 "not a regular file"},
	// A device: /dev/null is one every machine has.
	{"Device", [](const std::string &p, const std::string &) { ASSERT_EQ(symlink("/dev/null", p.c_str()), 0); },
	 "a symbolic link"},
	{"SecondHardLink", [](const std::string &p, const std::string &t) { ASSERT_EQ(link(t.c_str(), p.c_str()), 0); },
	 "the file has more than one hard link"},
};

void PrintTo(const path_case &c, std::ostream *os)
{
	*os << c.name;
}

class OutputPath : public testing::TestWithParam<path_case> {};

// Refused before anything is read or changed, for appending, for -F and
// for a daily file of another month alike.
TEST_P(OutputPath, IsRefusedWithStatus2)
{
	const path_case &c = GetParam();
	const base &b = the_base();
	for (uint64_t flags : {uint64_t{0}, RUN_FORCE_FILE, RUN_FORCE_FILE | RUN_DEFAULT_FILE | RUN_LOCK}) {
		SCOPED_TRACE(flags);
		temp_dir d;
		std::string target = d.file("target"), path = d.file("sa");
		// The file the path leads to: a damaged one, which -F would
		// otherwise start anew.
		std::string damaged = b.file;
		damaged[b.at(1) + TYPE_AT] = 99;
		spit(target, damaged);
		c.make(path, target);
		for (bool create : {false, true}) {
			child_result r = run_child([&] {
				state_guard g;
				selection();
				run_flags = flags;
				int fd = create ? create_output_file(path.c_str()) : open_output_file(path.c_str());
				fill_sample_header();
				write_sample(fd);
			});
			EXPECT_EQ(r.status, 2) << (create ? "create" : "open");
			EXPECT_EQ(r.err, "Cannot open " + path + ": " + c.reason + "\n");
			EXPECT_TRUE(read_file(target) == damaged) << "the file behind the path changed";
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Paths, OutputPath, testing::ValuesIn(path_cases),
			 [](const testing::TestParamInfo<path_case> &i) { return std::string(i.param.name); });

// A character device named directly (no link on the way).
TEST(OutputPathDevice, IsRefusedWithStatus2)
{
	child_result r = run_child([&] {
		state_guard g;
		selection();
		run_flags = RUN_FORCE_FILE;
		open_output_file("/dev/null");
	});
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, "Cannot open /dev/null: not a regular file\n");
}

// A FIFO is refused at once: no read of its preamble waits for a writer.
TEST(OutputPathFifo, DoesNotHang)
{
	temp_dir d;
	std::string path = d.file("fifo");
	ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
	child_result r = run_child([&] {
		alarm(10);
		state_guard g;
		selection();
		open_output_file(path.c_str());
	});
	EXPECT_EQ(r.status, 2);
}

TEST(OutputMode, NewFilesAre0644UnderTheUmask)
{
	for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
		temp_dir d;
		std::string path = d.file("sa");
		child_result r = run_child([&] {
			umask(mask);
			state_guard g;
			selection();
			close(open_output_file(path.c_str()));
		});
		ASSERT_EQ(r.status, 0) << r.err;
		struct stat st;
		ASSERT_EQ(stat(path.c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 07777, 0644 & ~mask) << std::oct << mask;
	}
}

// Lock takeover: another -L writer appended after the end this process
// knew, and was killed in the middle of a record.  Taking the lock walks
// what it left: its whole records stay, its torn tail goes.
TEST(LockTakeover, CutsTheTornTailOfAnotherWriter)
{
	const base &b = the_base();
	std::string one = b.file.substr(b.at(0), b.record);
	struct tail_case {
		const char *name;
		std::string appended; // by the other writer
		size_t kept;          // bytes of it that stay
		int status;
	} cases[] = {
		{"WholeRecords", one + one, 2 * b.record, 0},
		{"TornRecord", one + one.substr(0, b.record / 2), b.record, 0},
		{"ZeroTail", one + std::string(300, '\0'), b.record, 0},
		{"Damage", one + std::string(30, '\x55'), 0, 1},
	};
	for (const tail_case &c : cases) {
		SCOPED_TRACE(c.name);
		temp_dir d;
		std::string path = d.file("sa");
		spit(path, b.file);
		int start[2], locked[2];
		ASSERT_EQ(pipe(start), 0);
		ASSERT_EQ(pipe(locked), 0);
		// The other writer, in a process of its own: once this process
		// has opened the file, it takes the lock, appends, and is
		// "killed" (lets go of the lock without finishing its record).
		std::fflush(nullptr);
		pid_t other = fork();
		if (other == 0) {
			char x;
			if (read(start[0], &x, 1) != 1)
				_exit(1);
			int holder = open(path.c_str(), O_WRONLY | O_APPEND);
			if (holder < 0 || flock(holder, LOCK_EX) != 0 ||
			    write(holder, c.appended.data(), c.appended.size()) != static_cast<ssize_t>(c.appended.size()))
				_exit(1);
			(void)!write(locked[1], &x, 1);
			usleep(20000);
			_exit(0);
		}
		child_result r = run_child([&] {
			state_guard g;
			selection();
			run_flags = RUN_LOCK;
			int fd = open_output_file(path.c_str());
			char x = 1;
			(void)!write(start[1], &x, 1);
			(void)!read(locked[0], &x, 1);
			fill_sample_header();
			// The first samples find the lock still held.
			for (int i = 0; i < 500 && !output_file_locked(); ++i) {
				write_sample(fd);
				usleep(2000);
			}
		});
		int st = 0;
		waitpid(other, &st, 0);
		EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
		for (int fd : {start[0], start[1], locked[0], locked[1]})
			close(fd);
		EXPECT_EQ(r.status, c.status) << r.err;
		std::string after = read_file(path);
		std::string kept = b.file + c.appended.substr(0, c.kept);
		if (c.status == 0) {
			EXPECT_EQ(r.err, "");
			EXPECT_TRUE(after == kept + one) << "file of " << after.size() << " bytes, expected "
							 << kept.size() + one.size();
		} else {
			EXPECT_EQ(r.err, "Cannot append data to that file (" + path + ")\n");
			EXPECT_TRUE(after == b.file + c.appended) << "the file changed";
		}
	}
}

// A file that another -L writer is starting (created, head not written
// yet, or cut short by a kill while that writer still runs) is not taken
// from it: the opening reports it busy and changes nothing.
TEST(LockedNewFile, IsBusyNotFatal)
{
	const base &b = the_base();
	for (size_t length : {size_t{0}, size_t{HEADER_AT}, size_t{ENTRIES_AT + 10}}) {
		SCOPED_TRACE(length);
		temp_dir d;
		std::string path = d.file("sa");
		spit(path, b.file.substr(0, length));
		int other = open(path.c_str(), O_RDONLY);
		ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
		child_result r = run_child([&] {
			state_guard g;
			selection();
			run_flags = RUN_LOCK;
			_exit(open_output_file(path.c_str()) == OUTPUT_BUSY ? 0 : 5);
		});
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.err, "");
		EXPECT_TRUE(read_file(path) == b.file.substr(0, length));
		close(other);
		// Once the other writer is gone, the file is started anew.
		r = run_child([&] {
			state_guard g;
			selection();
			run_flags = RUN_LOCK;
			int fd = open_output_file(path.c_str());
			fill_sample_header();
			write_sample(fd);
		});
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(read_file(path).size(), b.records_at + b.record);
	}
}

// A special record under -L waits up to 2 seconds for the lock.
TEST(SpecialRecordLock, WaitsBrieflyForTheLock)
{
	const base &b = the_base();
	temp_dir d;
	std::string path = d.file("sa");
	spit(path, b.file);
	int other = open(path.c_str(), O_RDONLY);
	ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
	std::thread release([&] {
		usleep(300000);
		close(other);
	});
	auto t0 = std::chrono::steady_clock::now();
	child_result r = run_child([&] {
		// The lock is the parent's: its copy here goes.
		close(other);
		state_guard g;
		selection();
		run_flags = RUN_LOCK;
		int fd = open_output_file(path.c_str());
		write_special_record(fd, REC_RESTART);
	});
	double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	release.join();
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_LT(s, 1.9);
	std::string after = read_file(path);
	ASSERT_EQ(after.size(), b.file.size() + sizeof(sample_header) + RESTART_PAYLOAD_LEN);
	EXPECT_EQ(after.compare(0, b.file.size(), b.file), 0);
	EXPECT_EQ(static_cast<uint8_t>(after[b.file.size() + TYPE_AT]), REC_RESTART);
}

} // namespace
