/*
 * Feeds argument lists to parse_command_line and checks the global state it leaves: interval,
 * sample count, output path, run flags, comment, and the selection bits in activity_table. Because
 * that state outlives a call, the fixture resets it around each test, and loops over several
 * command lines call SetUp again before each one. Command lines that must end the program run
 * under EXPECT_EXIT, in a child process, so their exit does not stop the test run. The selection
 * tests compare lists of activity names in table order.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "registry/activity.h"
#include "tests/support/fixture.h"

namespace {

// Takes the strings by value because argv needs writable characters. The pointers are good only
// until this function returns.
void parse(std::vector<std::string> args)
{
	// The program name has to go in before the pointers are collected, since inserting moves the
	// strings.
	args.insert(args.begin(), "lorv");
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	// As for main, argv ends with a null pointer that argc does not count.
	argv.push_back(nullptr);
	parse_command_line(static_cast<int>(args.size()), argv.data());
}

class Options : public testing::Test {
protected:
	void SetUp() override
	{
		reset_run_options();
		reset_activity_table();
	}
	void TearDown() override
	{
		// Leaves clean globals for tests of other suites in the same program.
		reset_run_options();
		reset_activity_table();
	}
};

struct accepted_case {
	std::vector<std::string> args;
	// Stays -1 when no interval is given.
	int32_t interval;
	// 0 without an interval, -1 with an interval but no count.
	int32_t count;
	std::string path;
	uint64_t flags;
	// True when no output file is named, or when -Z asks for both.
	bool stdout_copy;
};

TEST_F(Options, AcceptedCommandLines)
{
	const std::string long_name(600, 'n');
	// A word that is not wholly digits, such as "+5" or "5s", is a file name, and number and file
	// may come in either order. -L sets RUN_LOCK only together with a file. A name of 600
	// characters is cut to 511.
	const accepted_case cases[] = {
		{{}, -1, 0, "", 0, true},
		{{"2"}, 2, -1, "", 0, true},
		{{"1", "2"}, 1, 2, "", 0, true},
		{{"5", "out"}, 5, -1, "out", 0, false},
		{{"out", "5"}, 5, -1, "out", 0, false},
		{{"-L"}, -1, 0, "", 0, true},
		{{"-L", "f"}, -1, 0, "f", RUN_LOCK, false},
		{{"-Z", "f"}, -1, 0, "f", 0, true},
		{{"-F", "-f", "-D", "f"}, -1, 0, "f", RUN_FORCE_FILE | RUN_FDATASYNC | RUN_DATED_NAME, false},
		{{"+5"}, -1, 0, "+5", 0, false},
		{{"5s"}, -1, 0, "5s", 0, false},
		{{"2147483647", "3"}, 2147483647, 3, "", 0, true},
		{{long_name}, -1, 0, std::string(511, 'n'), 0, false},
		{{"-S", ","}, -1, 0, "", 0, true},
	};
	for (const accepted_case &c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.args));
		// The fixture runs once for the whole test, not per row; without this call a row would
		// start with the options of the row before it.
		SetUp();
		parse(c.args);
		EXPECT_EQ(interval, c.interval);
		EXPECT_EQ(sample_count, c.count);
		EXPECT_EQ(std::string(output_path), c.path);
		EXPECT_EQ(run_flags, c.flags);
		EXPECT_EQ(stdout_copy, c.stdout_copy);
		EXPECT_EQ(output_dir[0], '\0');
	}
}

TEST_F(Options, CommentIsCutAt63AndPadded)
{
	// The later -C replaces the earlier one.
	parse({"-C", "first", "-C", std::string(100, 'c')});
	EXPECT_EQ(std::string(comment_text), std::string(63, 'c'));
	EXPECT_EQ(comment_text[63], '\0');
	SetUp();
	parse({"-C", "hi"});
	// Looks past the end of the string, which a string comparison would not do: the whole
	// fixed-length field must be zero after the text.
	for (size_t i = 2; i < COMMENT_LEN; ++i)
		ASSERT_EQ(comment_text[i], '\0') << i;
}

TEST_F(Options, UsageErrorsExitWithStatusOne)
{
	// Zero is refused as interval and as count, and 2147483648 is one more than the largest
	// accepted interval. A second file name is an error, and "-" counts as one. One bad keyword
	// spoils a list, even after a good one as in "ALL,bogus".
	const std::vector<std::vector<std::string>> cases = {
		{"0"}, {"1", "0"}, {"1", "2", "3"}, {""}, {"-", "x"}, {"x", "-"}, {"-", "-"},
		{"a", "b"}, {"-C", ""}, {"-C"}, {"-S"}, {"-S", "A_FOO"}, {"-S", "cpu"},
		{"-S", "ALL,bogus"}, {"-S", "-A_FOO"}, {"-DF"}, {"-X"}, {"2147483648"},
		{"1", "99999999999999999999"},
	};
	for (const auto &args : cases) {
		SCOPED_TRACE(testing::PrintToString(args));
		// The pattern is matched against what the child writes to stderr. The child's changes to
		// the globals do not come back, so this loop needs no reset.
		EXPECT_EXIT(parse(args), testing::ExitedWithCode(1),
			    "^Usage: lorv \\[ options \\] \\[ <interval> \\[ <count> \\] \\] \\[ <outfile> \\]\n"
			    "Options are:\n");
	}
}

TEST_F(Options, VersionPrintsTwoLinesAndExitsZero)
{
	// The check fails if parse returns instead of ending the process.
	EXPECT_EXIT(
		{
			parse({"-V"});
		},
		testing::ExitedWithCode(0), "");
}

// The result is in table order, so expected lists must be in that order as well.
std::vector<std::string> selected_names()
{
	std::vector<std::string> names;
	for (const activity_desc &a : activity_table)
		if (a.options & ACT_SELECTED)
			names.push_back(a.name);
	return names;
}

// Looks at the collect flag alone, whether or not the activity is selected.
std::vector<std::string> xdisk_names()
{
	std::vector<std::string> names;
	for (const activity_desc &a : activity_table)
		if (a.collect_flags & COLLECT_XDISK)
			names.push_back(a.name);
	return names;
}

// The selection with no -S at all. It is compared directly with selected_names, so its order must
// follow the table.
const std::vector<std::string> default_selection = {
	"A_CPU", "A_PCSW", "A_SWAP", "A_PAGE", "A_IO", "A_MEMORY", "A_HUGE",
	"A_KTABLES", "A_QUEUE", "A_SERIAL", "A_NET_DEV", "A_NET_EDEV", "A_NET_NFS",
	"A_NET_NFSD", "A_NET_SOCK", "A_NET_SOFT", "A_PSI_CPU", "A_PSI_IO", "A_PSI_MEM",
};

// Walks the table instead of appending, so the extra names may come in any order and a name in
// both lists appears once.
std::vector<std::string> with(std::vector<std::string> extra)
{
	std::vector<std::string> out;
	for (const activity_desc &a : activity_table) {
		bool in = false;
		for (const std::string &n : default_selection)
			in |= n == a.name;
		for (const std::string &n : extra)
			in |= n == a.name;
		if (in)
			out.push_back(a.name);
	}
	return out;
}

// With an empty list this is the whole table.
std::vector<std::string> all_but(std::vector<std::string> excluded)
{
	std::vector<std::string> out;
	for (const activity_desc &a : activity_table) {
		bool out_of_it = false;
		for (const std::string &n : excluded)
			out_of_it |= n == a.name;
		if (!out_of_it)
			out.push_back(a.name);
	}
	return out;
}

struct keyword_case {
	std::vector<std::string> args;
	std::vector<std::string> selected;
	std::vector<std::string> xdisk;
};

TEST_F(Options, KeywordsSelectGroupsAndSetTheDiskFlag)
{
	// Keywords add to the default selection, A_NULL empties it, and a leading minus removes one
	// activity. They act from left to right, also across several -S options: A_NULL and then A_IRQ
	// leaves A_IRQ alone. An empty item between commas is skipped. ALL leaves out A_FS, which
	// XDISK and XALL bring in along with the disk flag on three activities.
	const keyword_case cases[] = {
		{{}, default_selection, {}},
		{{"-S", "INT"}, with({"A_IRQ"}), {}},
		{{"-S", "DISK"}, with({"A_DISK", "A_NET_FC"}), {}},
		{{"-S", "XDISK"}, with({"A_DISK", "A_NET_FC", "A_FS"}), {"A_DISK", "A_NET_FC", "A_FS"}},
		{{"-S", "SNMP"},
		 with({"A_NET_IP", "A_NET_EIP", "A_NET_ICMP", "A_NET_EICMP", "A_NET_TCP", "A_NET_ETCP",
		       "A_NET_UDP"}),
		 {}},
		{{"-S", "IPV6"},
		 with({"A_NET_SOCK6", "A_NET_IP6", "A_NET_EIP6", "A_NET_ICMP6", "A_NET_EICMP6",
		       "A_NET_UDP6"}),
		 {}},
		{{"-S", "POWER"},
		 with({"A_PWR_CPU", "A_PWR_FAN", "A_PWR_TEMP", "A_PWR_IN", "A_PWR_FREQ", "A_PWR_USB"}),
		 {}},
		{{"-S", "ALL"}, all_but({"A_FS"}), {}},
		{{"-S", "XALL"}, all_but({}), {"A_DISK", "A_NET_FC", "A_FS"}},
		{{"-S", "ALL,-A_CPU"}, all_but({"A_FS", "A_CPU"}), {}},
		{{"-S", "A_NULL"}, {}, {}},
		{{"-S", "A_NULL,,A_DISK"}, {"A_DISK"}, {}},
		{{"-S", "A_NULL", "-S", "A_IRQ"}, {"A_IRQ"}, {}},
	};
	for (const keyword_case &c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.args));
		SetUp();
		parse(c.args);
		EXPECT_EQ(selected_names(), c.selected);
		EXPECT_EQ(xdisk_names(), c.xdisk);
	}
}

TEST_F(Options, DirectoryOutfileBecomesTodaysDailyFile)
{
	temp_dir dir;
	struct tm tm;
	get_sample_time(&tm);
	char day[32];
	std::snprintf(day, sizeof day, "/kx%02d", tm.tm_mday);
	char dated[64];
	// tm_year counts from 1900 and tm_mon from 0, so 7 March 2024 gives "/kx20240307", where the
	// short form is "/kx07".
	std::snprintf(dated, sizeof dated, "/kx%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
		      tm.tm_mday);

	parse({dir.path()});
	EXPECT_EQ(std::string(output_path), dir.path() + day);
	EXPECT_EQ(std::string(output_dir), dir.path());
	EXPECT_TRUE(run_flags & RUN_DEFAULT_FILE);
	EXPECT_FALSE(stdout_copy);

	SetUp();
	// "-" stands for the standard directory, and -D after it switches to the name with the full
	// date. Unlike a directory given by name, it leaves output_dir empty.
	parse({"-", "1", "1", "-D"});
	EXPECT_EQ(std::string(output_path), std::string("/var/log/kx") + dated);
	EXPECT_EQ(output_dir[0], '\0');
}

TEST_F(Options, DailyNameThatDoesNotFitExits)
{
	char path[MAX_PATH_LEN] = {};
	// 505 characters plus "/kx" and a two-digit day make 510, which fits. The dated name adds 11
	// characters for 516, more than the 511 a path can hold.
	std::string dir(505, 'd');
	dir[0] = '/';
	std::memcpy(path, dir.data(), dir.size());
	set_default_file(path, false);
	EXPECT_EQ(std::strlen(path), 510u);

	// The first call appended the day to the buffer, so the bare directory is put back; zeroing it
	// first also supplies the end of the string.
	std::memset(path, 0, sizeof path);
	std::memcpy(path, dir.data(), dir.size());
	EXPECT_EXIT(set_default_file(path, true), testing::ExitedWithCode(1),
		    "^set_default_file: /d+/kx2");
}

} // namespace
