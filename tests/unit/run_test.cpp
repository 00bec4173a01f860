#include "driver/run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "driver/options.h"
#include "registry/activity.h"
#include "registry/buffers.h"
#include "tests/support/fixture.h"

namespace {

TEST(Uptime, HundredthsInSixtyFourBits)
{
	struct {
		const char *text;
		uint64_t cs;
	} cases[] = {
		{"350735.47 234388.90\n", 35073547},
		// About 498 days: above 2^32 hundredths, must not wrap.
		{"43000000.50 1.00\n", 4300000050ULL},
		// Each part is a 32-bit %lu: a longer number saturates.
		{"99999999999.99 0.00\n", 4294967295ULL * 100 + 99},
		// The second number is taken as written, not as a fraction.
		{"12.345 1.0\n", 12 * 100 + 345},
		{"7.5", 705},
		// Only the first 127 characters are the line.
		{"  3.04 whatever follows up to the end of a long line\n", 304},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		fixture_root r;
		r.write("/proc/uptime", c.text);
		EXPECT_EQ(read_uptime_cs(), c.cs);
	}
}

TEST(Uptime, UnreadableOrMalformedEndsWithStatusTwo)
{
	// The first entry stands for a missing file; the last has its numbers
	// beyond the 127 characters that are read.
	const std::string cases[] = {"(missing)", "", "abc\n", "12\n", "12 34\n", "12.\n",
				     ".5 1\n", std::string(200, ' ') + "1.2\n"};
	for (const std::string &text : cases) {
		SCOPED_TRACE(text);
		fixture_root r;
		if (text != "(missing)")
			r.write("/proc/uptime", text);
		EXPECT_EXIT(read_uptime_cs(), testing::ExitedWithCode(2), "^Cannot read /proc/uptime\n$");
	}
}

TEST(Sync, FailureEndsWithStatusFour)
{
	// A pipe cannot be synchronised.
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	EXPECT_EXIT(sync_output(fds[1]), testing::ExitedWithCode(4), "^fdatasync: Invalid argument\n$");
	close(fds[0]);
	close(fds[1]);
}

TEST(DayChange, ItemCountsNeverExceedTheResizedBuffer)
{
	fixture_root r;
	activity_desc &cpu = activity(A_CPU);
	activity_desc &pcsw = activity(A_PCSW);
	struct {
		int32_t items, allocated;
		uint32_t options;
		int32_t expected;
	} cases[] = {
		{9, 5, ACT_SELECTED, 5},
		{5, 5, ACT_SELECTED, 5},
		{3, 5, ACT_SELECTED, 3},
		{0, 5, ACT_SELECTED, 0},
		// Not written, so left alone.
		{9, 0, 0, 9},
	};
	for (const auto &c : cases) {
		cpu.items = c.items;
		cpu.items_allocated = c.allocated;
		cpu.options = (cpu.options & ~ACT_SELECTED) | c.options;
		pcsw.items = 1;
		pcsw.items_allocated = 1;
		clamp_item_counts();
		EXPECT_EQ(cpu.items, c.expected) << c.items << " items in " << c.allocated;
		EXPECT_EQ(pcsw.items, 1);
	}
	cpu.items_allocated = 0;
	pcsw.items_allocated = 0;
}

// Runs on_interrupt in a child whose parent is another forked process that
// counts the SIGINTs it receives.  Returns the child's exit status and the
// parent's count (as the parent's exit status).
struct interrupt_outcome {
	int child_status;
	int parent_got;
};

volatile sig_atomic_t parent_got = 0;

interrupt_outcome interrupt_with(int32_t mode)
{
	int report[2];
	EXPECT_EQ(pipe(report), 0);
	pid_t parent = fork();
	if (parent == 0) {
		struct sigaction sa {};
		sa.sa_handler = [](int) { parent_got = parent_got + 1; };
		sigaction(SIGINT, &sa, nullptr);
		pid_t child = fork();
		if (child == 0) {
			child_mode = mode;
			interrupted = 0;
			on_interrupt(SIGINT);
			_exit(interrupted ? 0 : 3);
		}
		int st = 0;
		while (waitpid(child, &st, 0) < 0) {
		}
		int out[2] = {WIFEXITED(st) ? WEXITSTATUS(st) : 100, parent_got};
		ssize_t n = write(report[1], out, sizeof out);
		_exit(n == sizeof out ? 0 : 1);
	}
	close(report[1]);
	int out[2] = {-1, -1};
	EXPECT_EQ(read(report[0], out, sizeof out), static_cast<ssize_t>(sizeof out));
	close(report[0]);
	waitpid(parent, nullptr, 0);
	return {out[0], out[1]};
}

TEST(Signals, InterruptPassesOnInChildModeAndEndsOtherwise)
{
	interrupt_outcome child = interrupt_with(1);
	// The handler returned with the flag set, and the parent got SIGINT.
	EXPECT_EQ(child.child_status, 0);
	EXPECT_EQ(child.parent_got, 1);

	interrupt_outcome plain = interrupt_with(0);
	EXPECT_EQ(plain.child_status, 1);
	EXPECT_EQ(plain.parent_got, 0);
}

} // namespace
