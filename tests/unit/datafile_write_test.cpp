// The head and the records as they reach a descriptor.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/datafile_support.h"

using namespace dft;

namespace {

std::string zeros(size_t n)
{
	// The count constructor is needed because a string built from a literal would stop at its
	// first NUL.
	return std::string(n, '\0');
}

std::string bytes_of(const void *p, size_t n)
{
	// Padding is copied along with the fields, so a comparison of two such strings also fixes
	// where the fields lie.
	return std::string(static_cast<const char *>(p), n);
}

// A scratch file written through fn(fd) and read back.
std::string written_by(const std::function<void(int)> &fn)
{
	temp_dir d;
	std::string path = d.file("out");
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	// EXPECT rather than ASSERT, since a gtest ASSERT returns without a value and this function
	// has to return a string.
	EXPECT_GE(fd, 0);
	fn(fd);
	close(fd);
	return read_file(path);
}

TEST(DataFileLayout, PreambleAsWritten)
{
	state_guard g;
	select_only({{A_CPU, 3}, {A_PCSW}, {A_MEMORY}});
	std::string f = written_by([](int fd) { write_file_header(fd); });
	ASSERT_GE(f.size(), sizeof(file_preamble));
	// 28 bytes spelled out and 48 zeros make 76, so the comparison also fixes the size of the
	// preamble.
	std::string expected = from_hex("96 d5 75 21 0c 06 00 00  50 01 00 00  00 00 00 00"
				        "01 00 00 00  01 00 00 00  0c 00 00 00") +
			       zeros(48);
	EXPECT_EQ(f.substr(0, sizeof(file_preamble)), expected);
}

TEST(DataFileLayout, HeaderEntryAndRecordHeaderBytes)
{
	data_file_header h;
	// memset clears bytes no assignment below reaches, among them the last one, which the expected
	// string holds as zero.
	std::memset(&h, 0, sizeof h);
	h.creation_time = 0x0102030405060708;
	h.ticks_per_second = 100;
	h.cpu_items = 5;
	h.activity_count = 3;
	h.creation_year = 124;
	h.entry_type_counts[2] = 9;
	h.record_type_counts[0] = 2;
	h.record_type_counts[2] = 1;
	h.entry_size = 36;
	h.record_header_size = 24;
	h.creation_day = 7;
	h.creation_month = 1;
	h.constant_4 = 4;
	std::strcpy(h.sysname, "Linux");
	std::strcpy(h.nodename, "h");
	std::strcpy(h.release, "6.1");
	std::strcpy(h.machine, "x86_64");
	std::strcpy(h.tz_name, "CET");
	// Numbers are little-endian: creation_year 124 is 7c 00 00 00. The four text fields fill 65
	// bytes each (5 + 60 for "Linux"), tz_name fills 8 and a zero byte ends the struct: 67 + 4 *
	// 65 + 8 + 1 = 336 bytes.
	std::string expected_header =
		from_hex("08 07 06 05 04 03 02 01  64 00 00 00 00 00 00 00"
		         "05 00 00 00  03 00 00 00  7c 00 00 00"
		         "00 00 00 00  00 00 00 00  09 00 00 00"
		         "02 00 00 00  00 00 00 00  01 00 00 00"
		         "24 00 00 00  18 00 00 00  00 00 00 00"
		         "07 01 04") +
		from_hex("4c 69 6e 75 78") + zeros(60) + from_hex("68") + zeros(64) + from_hex("36 2e 31") + zeros(62) +
		from_hex("78 38 36 5f 36 34") + zeros(59) + from_hex("43 45 54") + zeros(5) + zeros(1);
	EXPECT_EQ(bytes_of(&h, sizeof h), expected_header);

	// Nine 4-byte values, 36 bytes in all, the same number the header above carries as entry_size.
	activity_entry e{};
	e.id = 1;
	e.magic = 139;
	e.items_initial = 5;
	e.items2 = 1;
	e.counted = 1;
	e.item_size = 80;
	e.type_counts[0] = 10;
	EXPECT_EQ(bytes_of(&e, sizeof e), from_hex("01 00 00 00  8b 00 00 00  05 00 00 00  01 00 00 00"
					           "01 00 00 00  50 00 00 00  0a 00 00 00  00 00 00 00"
					           "00 00 00 00"));

	sample_header s{};
	s.uptime_cs = 0x1122334455667788;
	// A negative stamp shows that the field is a signed 64-bit value: -2 becomes fe followed by
	// seven ff bytes.
	s.timestamp = -2;
	s.record_type = REC_COMMENT;
	s.hour = 23;
	s.minute = 59;
	// 60 is what a leap second gives; it is stored as it stands, as 3c.
	s.second = 60;
	EXPECT_EQ(bytes_of(&s, sizeof s), from_hex("88 77 66 55 44 33 22 11  fe ff ff ff ff ff ff ff"
					           "00 00 00 00  04 17 3b 3c"));
}

TEST(FileHeader, DescribesTheSelectionInIdSequenceOrder)
{
	state_guard g;
	// The header has to take its value from this global, so 250 must turn up in ticks_per_second
	// below.
	ticks_per_second = 250;
	// id_sequence order, not table order, decides the list.
	select_only({{A_MEMORY}, {A_CPU, 4}, {A_PCSW}});
	activity(A_NET_DEV).items_initial = 2; // counted but not selected: no entry
	std::string f = written_by([](int fd) { write_file_header(fd); });
	ASSERT_EQ(f.size(), head_size(3));

	const char *h = f.data() + HEADER_AT;
	EXPECT_EQ(field_int(data_file_header_layout, h, "activity_count"), 3u);
	EXPECT_EQ(field_int(data_file_header_layout, h, "cpu_items"), 4u);
	EXPECT_EQ(field_int(data_file_header_layout, h, "ticks_per_second"), 250u);
	EXPECT_EQ(field_int(data_file_header_layout, h, "constant_4"), 4u);
	EXPECT_EQ(field_int(data_file_header_layout, h, "entry_size"), sizeof(activity_entry));
	EXPECT_EQ(field_int(data_file_header_layout, h, "record_header_size"), sizeof(sample_header));
	// The type counts describe the structs to a reader: nine ints are the 36-byte entry; two
	// 64-bit values, one int and four single bytes (type, hour, minute, second) are the 24-byte
	// record header.
	EXPECT_EQ(field_int(data_file_header_layout, h, "entry_type_counts_int"), 9u);
	EXPECT_EQ(field_int(data_file_header_layout, h, "record_type_counts_64"), 2u);
	EXPECT_EQ(field_int(data_file_header_layout, h, "record_type_counts_int"), 1u);
	time_t created = static_cast<time_t>(field_int(data_file_header_layout, h, "creation_time"));
	// The writer read the clock a little earlier than this line does, so a few seconds of
	// difference are allowed.
	EXPECT_LE(std::abs(created - time(nullptr)), 5);
	struct tm tm;
	// The expected date is derived from the stored creation_time and not from the clock now, so a
	// midnight between writing and checking does no harm. Month and year are stored as struct tm
	// has them: January is 0 and 2024 is 124.
	localtime_r(&created, &tm);
	EXPECT_EQ(field_int(data_file_header_layout, h, "creation_day"), static_cast<uint64_t>(tm.tm_mday));
	EXPECT_EQ(field_int(data_file_header_layout, h, "creation_month"), static_cast<uint64_t>(tm.tm_mon));
	EXPECT_EQ(field_int(data_file_header_layout, h, "creation_year"), static_cast<uint64_t>(tm.tm_year));

	const uint32_t ids[] = {A_MEMORY, A_CPU, A_PCSW};
	for (int i = 0; i < 3; ++i) {
		const char *e = f.data() + ENTRIES_AT + i * sizeof(activity_entry);
		const activity_desc &a = activity(ids[i]);
		SCOPED_TRACE(a.name);
		EXPECT_EQ(field_int(activity_entry_layout, e, "id"), ids[i]);
		EXPECT_EQ(field_int(activity_entry_layout, e, "magic"), a.magic);
		EXPECT_EQ(field_int(activity_entry_layout, e, "items_initial"), static_cast<uint64_t>(a.items_initial));
		EXPECT_EQ(field_int(activity_entry_layout, e, "items2"), static_cast<uint64_t>(a.items2));
		// Of the three activities only A_CPU is counted, which means that its records are preceded
		// by an item count; the other two have a fixed number of items.
		EXPECT_EQ(field_int(activity_entry_layout, e, "counted"), ids[i] == A_CPU ? 1u : 0u);
		EXPECT_EQ(field_int(activity_entry_layout, e, "item_size"), a.item_size);
		EXPECT_EQ(field_int(activity_entry_layout, e, "type_counts_64"), a.type_counts[0]);
		EXPECT_EQ(field_int(activity_entry_layout, e, "type_counts_long"), a.type_counts[1]);
		EXPECT_EQ(field_int(activity_entry_layout, e, "type_counts_int"), a.type_counts[2]);
	}
}

// Host name of exactly 64 characters and a zone name of 10: the first is
// kept whole with its NUL in the last byte, the second cut to 7.
TEST(FileHeader, LongHostAndZoneNames)
{
	const std::string host(64, 'h');
	temp_dir d;
	std::string path = d.file("out");
	child_result r = run_child([&] {
		// The order matters: if unshare fails, || keeps sethostname from running, which would
		// otherwise rename the host itself. Status 77 is turned into a skip by the parent.
		if (unshare(CLONE_NEWUTS) < 0 || sethostname(host.data(), host.size()) < 0)
			_exit(77);
		// The zone name is the ten letters before the offset. The environment is changed in the
		// child, so the other tests keep their zone.
		setenv("TZ", "ABCDEFGHIJ-3", 1);
		state_guard g;
		select_only({{A_CPU, 2}});
		int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		write_file_header(fd);
		close(fd);
	});
	if (r.status == 77)
		GTEST_SKIP() << "no UTS namespace here";
	ASSERT_EQ(r.status, 0) << r.err;
	std::string f = read_file(path);
	ASSERT_EQ(f.size(), head_size(1));
	const char *h = f.data() + HEADER_AT;
	EXPECT_EQ(field_text(data_file_header_layout, h, "nodename"), host);
	EXPECT_EQ(field_text(data_file_header_layout, h, "tz_name"), "ABCDEFG");
	const field_desc *nodename = find_field(data_file_header_layout, "nodename");
	ASSERT_NE(nodename, nullptr);
	// 64 characters and the closing NUL.
	EXPECT_EQ(nodename->width, 65u);
}

TEST(WriteAll, EmptyOrNegativeLengthWritesNothing)
{
	// A closed descriptor: a write(2) call would fail.
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	close(p[0]);
	close(p[1]);
	EXPECT_EQ(write_all(p[1], "x", 0), 0);
	EXPECT_EQ(write_all(p[1], "x", -5), 0);
	// This call proves that the descriptor does fail, so the two zeros above mean that no write
	// was tried.
	EXPECT_LT(write_all(p[1], "x", 1), 0);
}

// An empty handler is needed: an ignored SIGALRM would not interrupt the write, and the default
// action would end the process.
void on_tick(int) {}

// A writer into a pipe that a slow reader drains, with a signal every
// millisecond and no restart of interrupted calls: the block arrives once,
// whole and in order.
TEST(WriteAll, SignalsDuringAWriteLoseAndRepeatNothing)
{
	// 4 MiB is far more than a pipe holds by default, so the writer has to block many times.
	std::vector<unsigned char> block(4 << 20);
	// i * 131 repeats after 256 bytes, which would hide a lost or doubled page; i >> 12 adds one
	// more for each 4096 bytes. Byte 0 is 0 and byte 4096 is 1.
	for (size_t i = 0; i < block.size(); ++i)
		block[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	pid_t reader = fork();
	if (reader == 0) {
		// With its own copy of the write end open, the reader would never see the end of the
		// input.
		close(p[1]);
		std::string got;
		char buf[4096];
		ssize_t n;
		while ((n = read(p[0], buf, sizeof buf)) > 0) {
			got.append(buf, static_cast<size_t>(n));
			// With full 4096-byte reads this pauses once in 256 KiB, 16 times in all, and for 2
			// ms, longer than the timer's period, so signals fall into a blocked write.
			if (got.size() % (256 << 10) < 4096)
				usleep(2000);
		}
		bool same = got.size() == block.size() && std::memcmp(got.data(), block.data(), got.size()) == 0;
		// _exit keeps the forked copy from running the test program's own exit work.
		_exit(same ? 0 : 1);
	}
	// With this copy closed, a reader that dies breaks the write instead of leaving it blocked for
	// good.
	close(p[0]);
	struct sigaction sa {};
	sa.sa_handler = on_tick;
	sigemptyset(&sa.sa_mask);
	// Without SA_RESTART an interrupted write returns EINTR, or a short count if some bytes had
	// gone; write_all has to go on from exactly there.
	sa.sa_flags = 0;
	struct sigaction old {};
	sigaction(SIGALRM, &sa, &old);
	struct itimerval it {};
	it.it_interval.tv_usec = 1000;
	it.it_value.tv_usec = 1000;
	setitimer(ITIMER_REAL, &it, nullptr);
	ssize_t n = write_all(p[1], block.data(), static_cast<ssize_t>(block.size()));
	// The timer is stopped before the old action comes back, as a late SIGALRM under the default
	// action would end the test program.
	struct itimerval off {};
	setitimer(ITIMER_REAL, &off, nullptr);
	sigaction(SIGALRM, &old, nullptr);
	// Closing the last write end gives the reader its end of input; waiting for it before this
	// would hang.
	close(p[1]);
	EXPECT_EQ(n, static_cast<ssize_t>(block.size()));
	int st = 0;
	waitpid(reader, &st, 0);
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the reader got other bytes";
}

TEST(WriteSample, FramesEveryActivityStraightFromItsBuffer)
{
	state_guard g;
	// A_CPU counted with 2 items, A_PCSW fixed, A_NET_DEV counted with
	// none found in this sample.
	select_only({{A_CPU, 2}, {A_PCSW}, {A_NET_DEV, 0}});
	// The uptime is above 2^32 (4294967296), so a value cut to 32 bits would be noticed.
	fill_sample_header(REC_SAMPLE, 4300000050ull);
	std::string f = written_by([](int fd) { write_sample(fd); });
	const activity_desc &cpu = activity(A_CPU), &pcsw = activity(A_PCSW);
	ASSERT_EQ(f.size(), sizeof(sample_header) + 4 + 2 * cpu.item_size + pcsw.item_size + 4);

	EXPECT_EQ(field_int(sample_header_layout, f.data(), "uptime_cs"), 4300000050ull);
	EXPECT_EQ(field_int(sample_header_layout, f.data(), "record_type"), REC_SAMPLE);
	size_t at = sizeof(sample_header);
	uint32_t count;
	std::memcpy(&count, f.data() + at, 4);
	EXPECT_EQ(count, 2u);
	at += 4;
	EXPECT_EQ(f.compare(at, 2 * cpu.item_size, bytes_of(cpu.buffer, 2 * cpu.item_size)), 0);
	at += 2 * cpu.item_size;
	// A_PCSW has a fixed number of items, so its record follows the last A_CPU item with no count
	// between them.
	EXPECT_EQ(f.compare(at, pcsw.item_size, bytes_of(pcsw.buffer, pcsw.item_size)), 0);
	at += pcsw.item_size;
	std::memcpy(&count, f.data() + at, 4);
	// A counted activity with no items still writes its count, so that a reader can tell where the
	// next part begins.
	EXPECT_EQ(count, 0u);
}

TEST(WriteSample, SlotsOfUnselectedOrUnknownActivitiesAreSkipped)
{
	state_guard g;
	select_only({{A_PCSW}, {A_MEMORY}});
	id_sequence[2] = A_SWAP; // not selected
	id_sequence[3] = 99;     // no such activity
	fill_sample_header();
	std::string f = written_by([](int fd) { write_sample(fd); });
	// Both selected activities are fixed, so no counts appear, and the exact size shows that the
	// other two slots added nothing.
	EXPECT_EQ(f.size(), sizeof(sample_header) + activity(A_PCSW).item_size + activity(A_MEMORY).item_size);
}

TEST(WriteSpecialRecord, RestartAndCommentRecords)
{
	state_guard g;
	select_only({{A_CPU, 5}, {A_PCSW}});
	current_sample_header.uptime_cs = 999; // a leftover of a sample
	std::string restart = written_by([](int fd) { write_special_record(fd, REC_RESTART); });
	// 24 bytes of header and the 4-byte processor count.
	ASSERT_EQ(restart.size(), 28u);
	EXPECT_EQ(field_int(sample_header_layout, restart.data(), "uptime_cs"), 0u);
	EXPECT_EQ(field_int(sample_header_layout, restart.data(), "record_type"), REC_RESTART);
	time_t stamp = static_cast<time_t>(field_int(sample_header_layout, restart.data(), "timestamp"));
	EXPECT_LE(std::abs(stamp - time(nullptr)), 5);
	uint32_t cpu_items;
	std::memcpy(&cpu_items, restart.data() + sizeof(sample_header), 4);
	EXPECT_EQ(cpu_items, 5u);

	std::strcpy(comment_text, "rebooted for the new kernel");
	std::string comment = written_by([](int fd) { write_special_record(fd, REC_COMMENT); });
	ASSERT_EQ(comment.size(), 88u);
	EXPECT_EQ(field_int(sample_header_layout, comment.data(), "uptime_cs"), 0u);
	EXPECT_EQ(field_int(sample_header_layout, comment.data(), "record_type"), REC_COMMENT);
	// The text has 27 characters and is padded with 37 zeros to 64 bytes; with the 24-byte header
	// that makes 88.
	EXPECT_EQ(comment.substr(sizeof(sample_header)), std::string("rebooted for the new kernel") + zeros(64 - 27));
}

TEST(WriteSample, AWriteFailureEndsTheProgramWithStatus2)
{
	state_guard g;
	select_only({{A_PCSW}});
	fill_sample_header();
	// The failure ends the process, so the write runs in a child, which has the sample prepared
	// above.
	child_result r = run_child([] {
		int p[2];
		if (pipe(p) < 0)
			_exit(9);
		close(p[0]);
		// With SIGPIPE at its default the signal would kill the child before write could return
		// EPIPE and the message be printed.
		signal(SIGPIPE, SIG_IGN);
		write_sample(p[1]);
	});
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.err, "Cannot write data to system activity file: Broken pipe\n");
}

} // namespace
