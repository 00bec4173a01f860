// Opening the output file: what is appended to, what is started anew, and
// what ends the program with which message.
#include <malloc.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "tests/unit/datafile_support.h"

using namespace dft;

namespace {

// The file the cases start from: A_CPU (3 items), A_PCSW and A_MEMORY,
// then one sample.
std::string base_file()
{
	// The guard resets the activity table, the run options and the sample header both here and on
	// return, so the selection made below does not leak into the test that asked for the bytes.
	state_guard g;
	select_only({{A_CPU, 3}, {A_PCSW}, {A_MEMORY}});
	temp_dir d;
	std::string path = d.file("base");
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	write_file_header(fd);
	// Has to follow the guard, whose reset zeroes current_sample_header. The timestamp and clock
	// fields are fixed values, so they do not vary from run to run.
	fill_sample_header();
	write_sample(fd);
	close(fd);
	return read_file(path);
}

// The pointer goes straight into the string's storage: writes change the file image in place and
// keep its length. It is stale as soon as the string is resized.
char *block(std::string &f, size_t at)
{
	return f.data() + at;
}
// Entries lie back to back after the preamble and the header. Nothing checks i: the base file has
// entries 0 to 2, a recreated one 0 and 1.
char *entry(std::string &f, int i)
{
	return f.data() + ENTRIES_AT + i * sizeof(activity_entry);
}

// Turns entry i into a valid entry of activity id, then sets its counted.
void make_entry(std::string &f, int i, uint32_t id, uint32_t counted)
{
	// Magic, sizes and type counts are copied from the table, so that a refusal of the entry can
	// come from its id or counted flag and not from a mismatch elsewhere.
	const activity_desc &a = activity(id);
	char *e = entry(f, i);
	set_field_int(activity_entry_layout, e, "id", id);
	set_field_int(activity_entry_layout, e, "magic", a.magic);
	set_field_int(activity_entry_layout, e, "item_size", a.item_size);
	// One item and one sub-item are the smallest counts a list may declare; the cases NoItems and
	// NoSubItems show that 0 is refused.
	set_field_int(activity_entry_layout, e, "items_initial", 1);
	set_field_int(activity_entry_layout, e, "items2", 1);
	set_field_int(activity_entry_layout, e, "type_counts_64", a.type_counts[0]);
	set_field_int(activity_entry_layout, e, "type_counts_long", a.type_counts[1]);
	set_field_int(activity_entry_layout, e, "type_counts_int", a.type_counts[2]);
	set_field_int(activity_entry_layout, e, "counted", counted);
}

// Counts from 0 to 11 in local time. Cases needing a different month use (month + 1) % 12, so
// December, 11, becomes 0 and the value stays a valid month.
int current_month()
{
	time_t now = time(nullptr);
	struct tm tm;
	localtime_r(&now, &tm);
	return tm.tm_mon;
}

// What lies at the path when open_output_file is called. With missing, the test creates nothing
// there.
enum class found { file, missing, directory };
// What must have become of the path afterwards; recreated also covers a file that did not exist
// before.
enum class outcome { appended, recreated, untouched };

// One row of the table: how the base file is altered, the flags of the run, and what must be seen
// from outside the process. Status 0 also means that a sample was written after the open, since
// the child goes on to do that.
struct open_case {
	const char *name;
	// Null leaves the base file as it is. The test checks for this first, because calling an empty
	// std::function throws.
	std::function<void(std::string &)> mutate;
	uint64_t flags;
	int status;          // exit status; 0 when open_output_file returns
	// A bare pointer: the strings whose c_str() is stored here have to outlive the table and stay
	// unmodified.
	const char *message; // standard error, "{p}" standing for the path
	outcome result;
	found what = found::file;
	bool aside = false; // the old file is kept whole as {p}.damaged
};

// The version has three parts here because the base file's fourth is not shown; OlderFormat sets
// version_extra to 2 and expects 12.6.0.2. That case also expects no advice on converting, unlike
// the format 0x2175 named here.
const char *const VERSION_LINES =
	"File created by pym/lorv from vantrel version 12.6.0\n"
	"Current vantrel version cannot read the format of this file (0x2175)\n"
	"Try to convert it to current format. Enter:\n\n"
	"tesk -c {p} > {p}.new\n\n"
	"You should then be able to read the new file created ({p}.new)\n";

// Fills in the path wherever the mark stands, three times in VERSION_LINES.
std::string with_path(std::string s, const std::string &path)
{
	// The search restarts at the front after each replacement, so a path that itself contained the
	// mark would keep the loop going for ever.
	for (size_t at; (at = s.find("{p}")) != std::string::npos;)
		s.replace(at, 3, path);
	return s;
}

// These strings must stay above open_cases: objects in one source file are initialised in order of
// definition, and the table takes their c_str() while it is being built.
const std::string INVALID = "Invalid system activity file: {p}\n";
const std::string CANNOT_APPEND = "Cannot append data to that file ({p})\n";
const std::string INVALID_V = INVALID + VERSION_LINES;
// -F keeps what it replaces.
const std::string ASIDE = "{p} cannot be appended to: kept as {p}.damaged, a new file is started\n";

// Returns a change to be applied later, when the test has its own copy of the file. The captures
// are by value because the parameters are gone by then; name must point to something lasting, such
// as a literal.
auto header_field(const char *name, uint64_t v)
{
	return [=](std::string &f) { set_field_int(data_file_header_layout, block(f, HEADER_AT), name, v); };
}
// The preamble starts the file, hence offset 0.
auto preamble_field(const char *name, uint64_t v)
{
	return [=](std::string &f) { set_field_int(file_preamble_layout, block(f, 0), name, v); };
}
auto entry_field(int i, const char *name, uint64_t v)
{
	return [=](std::string &f) { set_field_int(activity_entry_layout, entry(f, i), name, v); };
}

// Goes through a copy of the whole preamble, so its other fields survive and no struct pointer is
// laid over the string's bytes. The file must be at least one preamble long.
void set_words(std::string &f, uint16_t signature, uint16_t format)
{
	file_preamble p;
	std::memcpy(&p, f.data(), sizeof p);
	p.signature = signature;
	p.format_number = format;
	std::memcpy(f.data(), &p, sizeof p);
}

// Exit status 3 goes with a preamble that is refused, 1 with a refused header or activity list, 2
// with a path that cannot be opened. RUN_FORCE_FILE turns the first two into a new file with the
// old one kept aside. In OtherByteOrder the format 0x7521 is reported as 0x2175, so the message
// shows the number with its bytes swapped back.
const open_case open_cases[] = {
	{"ValidExplicitFile", nullptr, 0, 0, "", outcome::appended},
	{"Missing", nullptr, 0, 0, "", outcome::recreated, found::missing},
	{"Empty", [](std::string &f) { f.clear(); }, 0, 0, "", outcome::recreated},
	{"NotOpenable", nullptr, 0, 2, "Cannot open {p}: Is a directory\n", outcome::untouched, found::directory},
	{"TenBytes", [](std::string &f) { f.resize(10); }, 0, 3, INVALID.c_str(), outcome::untouched},
	{"TenBytesForced", [](std::string &f) { f.resize(10); }, RUN_FORCE_FILE, 0, ASIDE.c_str(), outcome::recreated,
	 found::file, true},
	{"ForeignSignature", [](std::string &f) { set_words(f, 0x1234, FORMAT_NUMBER); }, 0, 3, INVALID.c_str(),
	 outcome::untouched},
	{"OtherByteOrder", [](std::string &f) { set_words(f, 0x96d5, 0x7521); }, 0, 3, INVALID_V.c_str(),
	 outcome::untouched},
	{"OlderFormat",
	 [](std::string &f) {
		 // The signature stays right, so the format number alone causes the refusal.
		 set_words(f, FILE_SIGNATURE, 0x2170);
		 set_field_int(file_preamble_layout, f.data(), "version_extra", 2);
	 },
	 0, 3,
	 "Invalid system activity file: {p}\n"
	 "File created by pym/lorv from vantrel version 12.6.0.2\n"
	 "Current vantrel version cannot read the format of this file (0x2170)\n",
	 outcome::untouched},
	{"OtherHeaderSize", preamble_field("header_size", 335), 0, 3, INVALID_V.c_str(), outcome::untouched},
	{"OtherHeaderCounts", preamble_field("header_type_counts_int", 11), 0, 3, INVALID_V.c_str(),
	 outcome::untouched},
	{"OtherHeaderSizeForced", preamble_field("header_size", 335), RUN_FORCE_FILE, 0, ASIDE.c_str(),
	 outcome::recreated, found::file, true},
	// A head cut short holds no record: started anew, as an empty file.
	{"HeaderCutShort", [](std::string &f) { f.resize(HEADER_AT + 100); }, 0, 0, "", outcome::recreated},
	{"HeaderCutShortForced", [](std::string &f) { f.resize(HEADER_AT + 100); }, RUN_FORCE_FILE, 0, "",
	 outcome::recreated},
	{"NoActivities", header_field("activity_count", 0), 0, 1, CANNOT_APPEND.c_str(), outcome::untouched},
	{"MoreActivitiesThanTheTable", header_field("activity_count", NR_ACT + 1), 0, 1, CANNOT_APPEND.c_str(), outcome::untouched},
	{"MoreActivitiesThanTheTableForced", header_field("activity_count", NR_ACT + 1), RUN_FORCE_FILE, 0, ASIDE.c_str(),
	 outcome::recreated, found::file, true},
	{"OtherEntrySize", header_field("entry_size", 35), 0, 1, CANNOT_APPEND.c_str(), outcome::untouched},
	{"OtherEntryCounts", header_field("entry_type_counts_int", 8), 0, 1, CANNOT_APPEND.c_str(),
	 outcome::untouched},
	{"OtherRecordHeaderSize", header_field("record_header_size", 25), 0, 1, CANNOT_APPEND.c_str(),
	 outcome::untouched},
	{"OtherRecordCounts", header_field("record_type_counts_64", 3), 0, 1, CANNOT_APPEND.c_str(),
	 outcome::untouched},
	{"OtherMagic", entry_field(1, "magic", 1), 0, 1, CANNOT_APPEND.c_str(), outcome::untouched},
	{"OtherMagicForced", entry_field(1, "magic", 1), RUN_FORCE_FILE, 0, ASIDE.c_str(), outcome::recreated,
	 found::file, true},
	{"UnknownId", entry_field(2, "id", 99), 0, 1, CANNOT_APPEND.c_str(), outcome::untouched},
	{"OtherItemSize", entry_field(2, "item_size", 8), 0, 1, CANNOT_APPEND.c_str(), outcome::untouched},
	{"NoItems", entry_field(0, "items_initial", 0), 0, 1, CANNOT_APPEND.c_str(), outcome::untouched},
	{"MoreItemsThanTheMaximum", entry_field(1, "items_initial", 2), 0, 1, CANNOT_APPEND.c_str(),
	 outcome::untouched},
	{"NoSubItems", entry_field(1, "items2", 0), 0, 1, CANNOT_APPEND.c_str(), outcome::untouched},
	{"TooManySubItems", entry_field(1, "items2", 4097), 0, 1, CANNOT_APPEND.c_str(), outcome::untouched},
	{"OtherTypeCounts", entry_field(2, "type_counts_int", 1), 0, 1, CANNOT_APPEND.c_str(), outcome::untouched},
	{"CountedActivityListedUncounted", entry_field(0, "counted", 0), 0, 1, CANNOT_APPEND.c_str(),
	 outcome::untouched},
	{"FixedActivityListedCounted", entry_field(1, "counted", 1), 0, 1, CANNOT_APPEND.c_str(),
	 outcome::untouched},
	// A counted flag other than 0 or 1 would still make every record
	// carry a count: it must say exactly what the writer does.
	{"CountedFlagOfTwo", entry_field(0, "counted", 2), 0, 1, CANNOT_APPEND.c_str(), outcome::untouched},
	// A_PSI_CPU has a probe function but no item count in its records.
	{"ProbedActivityListedCounted", [](std::string &f) { make_entry(f, 2, A_PSI_CPU, 1); }, 0, 1,
	 CANNOT_APPEND.c_str(), outcome::untouched},
	{"SameActivityTwice", [](std::string &f) { make_entry(f, 2, A_PCSW, 0); }, 0, 1, CANNOT_APPEND.c_str(),
	 outcome::untouched},
	{"ActivityListCutShort", [](std::string &f) { f.resize(head_size(2) + 10); }, 0, 0, "", outcome::recreated},
	{"ActivityListCutShortForced", [](std::string &f) { f.resize(head_size(2)); }, RUN_FORCE_FILE, 0, "",
	 outcome::recreated},
	{"OnlyThePreamble", [](std::string &f) { f.resize(HEADER_AT); }, 0, 0, "", outcome::recreated},
	{"DailyFileOfThisMonth", nullptr, RUN_DEFAULT_FILE, 0, "", outcome::appended},
	{"DailyFileOfAnotherMonth", header_field("creation_month", (current_month() + 1) % 12), RUN_DEFAULT_FILE, 0,
	 "", outcome::recreated},
	{"DailyFileOfAnotherYear",
	 [](std::string &f) {
		 // The stored year is read and lowered by one, which works whatever base it is counted
		 // from. The month is untouched, so the year alone must bring about the new file.
		 uint64_t y = field_int(data_file_header_layout, f.data() + HEADER_AT, "creation_year");
		 set_field_int(data_file_header_layout, f.data() + HEADER_AT, "creation_year", y - 1);
	 },
	 RUN_DEFAULT_FILE, 0, "", outcome::recreated},
	{"NamedFileOfAnotherMonth", header_field("creation_month", (current_month() + 1) % 12), 0, 0, "",
	 outcome::appended},
	// The date is looked at before the header's other tests.
	{"DailyFileOfAnotherMonthWithABadHeader",
	 [](std::string &f) {
		 set_field_int(data_file_header_layout, f.data() + HEADER_AT, "creation_month", (current_month() + 1) % 12);
		 // On its own a wrong entry size ends the program with status 1, as in OtherEntrySize.
		 // Status 0 here shows that the month was decisive before that test was reached.
		 set_field_int(data_file_header_layout, f.data() + HEADER_AT, "entry_size", 1);
	 },
	 RUN_DEFAULT_FILE, 0, "", outcome::recreated},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// open_case. Failures then show the case's name instead of the raw bytes of the struct.
void PrintTo(const open_case &c, std::ostream *os)
{
	*os << c.name;
}

class OpenOutputFile : public testing::TestWithParam<open_case> {};

TEST_P(OpenOutputFile, Case)
{
	const open_case &c = GetParam();
	const std::string base = base_file();
	temp_dir d;
	std::string path = d.file("kx07");
	// Holds what is put on disk. The unaltered base is kept as well, since the length of a record
	// is worked out from it.
	std::string before = base;
	if (c.mutate)
		c.mutate(before);
	if (c.what == found::file)
		spit(path, before);
	else if (c.what == found::directory)
		::mkdir(path.c_str(), 0755);

	// Runs in a forked child because a refusal exits the process. The child's table, flags and
	// descriptor vanish with it, leaving the file, the status and standard error to judge by.
	child_result r = run_child([&] {
		state_guard g;
		// Differs from the base file's three activities on purpose: a file started anew lists two
		// entries, while one appended to keeps its three.
		select_only({{A_CPU, 3}, {A_SWAP}});
		// Set after the guard, which resets the run options.
		run_flags = c.flags;
		int fd = open_output_file(path.c_str());
		fill_sample_header();
		write_sample(fd);
	});
	EXPECT_EQ(r.status, c.status);
	EXPECT_EQ(r.err, with_path(c.message, path));
	// A directory has no bytes to compare, so the status and the message are the whole check.
	if (c.what == found::directory)
		return;

	std::string after = read_file(path);
	// The base is a head of three entries and one sample, so what remains after the head is the
	// length of that sample.
	size_t record = base.size() - head_size(3);
	switch (c.result) {
	case outcome::appended:
		// The new record is as long as the first one, because it follows the file's list and not
		// the child's selection.
		EXPECT_EQ(after.size(), before.size() + record);
		EXPECT_EQ(after.compare(0, before.size(), before), 0) << "the existing records changed";
		break;
	case outcome::recreated: {
		// The child's selection was lost with the child, and sample_size() reads the table of this
		// process, so the same selection is made again here.
		state_guard g;
		select_only({{A_CPU, 3}, {A_SWAP}});
		// An exact size also rules out remains of the old file behind the new sample. It is an
		// assertion because the lines below read at fixed offsets and would run past a shorter
		// file.
		ASSERT_EQ(after.size(), head_size(2) + sample_size());
		EXPECT_EQ(field_int(data_file_header_layout, after.data() + HEADER_AT, "activity_count"), 2u);
		EXPECT_EQ(field_int(activity_entry_layout, entry(after, 0), "id"), A_CPU);
		EXPECT_EQ(field_int(activity_entry_layout, entry(after, 1), "id"), A_SWAP);
		break;
	}
	case outcome::untouched:
		EXPECT_EQ(after, before);
		break;
	}
	struct stat st;
	// The copy kept aside must equal the altered bytes, not the base. In the other cases the stat
	// has to fail, so a needless copy is noticed too.
	if (c.aside)
		EXPECT_EQ(read_file(path + ".damaged"), before);
	else
		EXPECT_NE(::stat((path + ".damaged").c_str(), &st), 0) << "a file was kept aside";
}

INSTANTIATE_TEST_SUITE_P(Files, OpenOutputFile, testing::ValuesIn(open_cases),
			 [](const testing::TestParamInfo<open_case> &i) { return std::string(i.param.name); });

TEST(OpenOutputFileNoPath, ReturnsMinusOneAndClearsTheLock)
{
	state_guard g;
	select_only({{A_CPU, 3}});
	temp_dir d;
	// Has to be set before the file is created, so that a lock is held when the empty path is
	// tried.
	run_flags = RUN_LOCK;
	int fd = create_output_file(d.file("sa").c_str());
	// Without a lock at this point the final check would prove nothing.
	ASSERT_TRUE(output_file_locked());
	EXPECT_EQ(open_output_file(""), -1);
	close(fd);
	EXPECT_FALSE(output_file_locked());
}

// A file recorded with A_SWAP then A_MEMORY, appended to by a run that
// selected A_CPU and A_PCSW: the file's list, in its order, is recorded.
TEST(AdoptActivityList, TheFileDecidesWhatIsRecorded)
{
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	// Both the order and the counts differ from those of the later run, so each value checked
	// below can be traced to the file or to the run.
	select_only({{A_SWAP}, {A_MEMORY}, {A_CPU, 7}, {A_NET_DEV, 4}});
	{
		// Writes a head and no samples; such a file is complete and still appended to.
		int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		write_file_header(fd);
		close(fd);
	}
	// Clears the writer's selection. Otherwise the checks could pass on what it left behind rather
	// than on what was read from the file.
	state_guard::reset();
	select_only({{A_CPU, 3}, {A_PCSW}});
	activity(A_NET_DEV).items2 = 9; // replaced by the file's 1

	// Called in this process, not in a child, since the table it changes is examined next.
	int fd = open_output_file(path.c_str());
	ASSERT_GE(fd, 0);
	const int32_t expected[] = {A_SWAP, A_MEMORY, A_CPU, A_NET_DEV};
	// Slots from 4 on must be 0, so nothing of this run's own list stays behind the adopted one.
	for (int i = 0; i < NR_ACT; ++i)
		EXPECT_EQ(id_sequence[i], i < 4 ? expected[i] : 0) << "slot " << i;
	// Walks the whole table to catch A_PCSW too, which this run selected and the file does not
	// list.
	for (const activity_desc &a : activity_table) {
		bool listed = a.id == A_SWAP || a.id == A_MEMORY || a.id == A_CPU || a.id == A_NET_DEV;
		EXPECT_EQ((a.options & ACT_SELECTED) != 0, listed) << a.name;
	}
	// A_CPU keeps the processor count of this machine.
	EXPECT_EQ(activity(A_CPU).items_initial, 3);
	const activity_desc &net = activity(A_NET_DEV);
	EXPECT_EQ(net.items_initial, 4);
	EXPECT_EQ(net.items2, 1);
	// This run had not selected A_NET_DEV, so its buffer must have been made during the open, with
	// room for the file's 4 items.
	EXPECT_GE(net.items_allocated, 4);
	ASSERT_NE(net.buffer, nullptr);
	const activity_desc &mem = activity(A_MEMORY);
	ASSERT_NE(mem.buffer, nullptr);
	close(fd);
}

// A file whose list declares more items, or more sub-items per item, than
// the buffer sized by this run's count holds: the buffer grows to the
// file's size, and the bytes it gains are zero before the first sample (the
// loop clears only activities that have collected items).
struct growth_case {
	const char *name;
	uint32_t id;
	int32_t items, items2;           // this run's count
	int32_t file_items, file_items2; // the file's list
};

// MoreSubItems keeps 3 items and goes from 20 to 25 sub-items, from 60 cells to 75, so comparing
// item counts alone would miss it. MoreOfBoth goes from 2 * 3 = 6 cells to 5 * 7 = 35.
const growth_case growth_cases[] = {
	{"MoreItems", A_NET_DEV, 1, 1, 4, 1},
	{"MoreSubItems", A_IRQ, 3, 20, 3, 25},
	{"MoreOfBoth", A_PWR_FREQ, 2, 3, 5, 7},
};

void PrintTo(const growth_case &c, std::ostream *os)
{
	*os << c.name;
}

class AdoptedBufferGrowth : public testing::TestWithParam<growth_case> {};

TEST_P(AdoptedBufferGrowth, AddsOnlyZeroBytes)
{
	const growth_case &c = GetParam();
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	// Precedes select_only, which multiplies by items2 when it sizes the buffer; the same holds
	// for the second selection below.
	activity(c.id).items2 = c.file_items2;
	select_only({{A_CPU, 3}, {c.id, c.file_items}});
	{
		int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		write_file_header(fd);
		close(fd);
	}
	state_guard::reset();
	activity(c.id).items2 = c.items2;
	select_only({{A_CPU, 3}, {c.id, c.items}});
	activity(c.id).items = -1; // counted, nothing collected yet
	const activity_desc &a = activity(c.id);
	// The size select_only allocated, taken before the open because a refers to the live entry,
	// whose counts are then replaced. The cast comes first so the product is computed in size_t.
	size_t old_bytes = static_cast<size_t>(a.item_mem_size) * c.items * c.items2;

	// Memory handed out by the allocator is not zero: whatever realloc
	// adds is garbage until it is cleared.
	mallopt(M_PERTURB, 0x5a);
	int fd = open_output_file(path.c_str());
	// Switched off before the first assertion, since a failing one returns at once and would leave
	// the setting on for later tests.
	mallopt(M_PERTURB, 0);
	ASSERT_GE(fd, 0);
	close(fd);

	// The loop below reads the full new size, so a smaller capacity must stop the test here.
	ASSERT_EQ(a.items_allocated, c.file_items);
	ASSERT_EQ(a.items2, c.file_items2);
	size_t new_bytes = static_cast<size_t>(a.item_mem_size) * c.file_items * c.file_items2;
	const auto *b = static_cast<const unsigned char *>(a.buffer);
	size_t nonzero = 0;
	// Starts behind the old bytes, which hold the pattern from select_only and are rightly not
	// zero. For MoreOfBoth that leaves 35 - 6 = 29 cells to check.
	for (size_t i = old_bytes; i < new_bytes; ++i)
		nonzero += b[i] != 0;
	EXPECT_EQ(nonzero, 0u) << "of " << new_bytes - old_bytes << " added bytes";
}

INSTANTIATE_TEST_SUITE_P(Lists, AdoptedBufferGrowth, testing::ValuesIn(growth_cases),
			 [](const testing::TestParamInfo<growth_case> &i) { return std::string(i.param.name); });

} // namespace
