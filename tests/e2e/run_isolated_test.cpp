// The end-to-end helper itself: what the programs under test see.
#include <signal.h>

#include <string>

#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

// Exercises the run helper with small shell scripts and one start of lorv, comparing exit status
// and captured streams with fixed values. Where mounts are given, a fixture tree is filled first,
// then bound over real paths for the child alone. The namespace check opens every test, ahead of
// any run.
TEST(RunIsolated, FixtureCoversProcAndSelfStillWorks)
{
	LORV_REQUIRE_NAMESPACES();
	fixture_root r;
	r.write("/proc/uptime", "12.34 56.78\n");
	r.write("/proc/net/dev", "fixture net\n");
	r.symlink("net", "/proc/net-link");
	run_result res = run_isolated(
		{"/bin/sh", "-c",
		 "cat /proc/uptime /proc/net/dev /proc/net-link/dev; "
		 "test -r /proc/self/maps && echo maps; "
		 "test -r /proc/thread-self/status && echo thread-self; "
		 "test -e /proc/stat || echo no-stat"},
		{.mounts = {{r.host_path("/proc"), "/proc"}}});
	EXPECT_EQ(res.status, 0) << res.err;
	// The net line appears twice because net-link resolves to net inside the bound tree. The
	// status is 0 with or without /proc/stat, so only the text no-stat shows that the host's entry
	// is hidden.
	EXPECT_EQ(res.out, "12.34 56.78\nfixture net\nfixture net\nmaps\nthread-self\nno-stat\n");
	// The host's /proc is untouched.
	EXPECT_NE(read_file("/proc/uptime"), "12.34 56.78\n");
}

TEST(RunIsolated, MachineMountsKeepSysASysfs)
{
	LORV_REQUIRE_NAMESPACES();
	fixture_root r;
	r.write("/proc/uptime", "1.00 1.00\n");
	r.mkdir("/sys/devices/system/cpu/cpu0");
	r.mkdir("/sys/devices/system/cpu/cpu7");
	run_result res = run_isolated(
		{"/bin/sh", "-c", "stat -f -c %T /sys; ls /sys/devices/system/cpu; ls /sys/class/net"},
		{.mounts = machine_mounts(r)});
	EXPECT_EQ(res.status, 0) << res.err;
	// Nothing follows cpu7: /sys/class/net must exist, or ls would fail the status check, yet list
	// no interface.
	EXPECT_EQ(res.out, "sysfs\ncpu0\ncpu7\n");
}

TEST(RunIsolated, SanitizedBinaryStartsUnderFixtureProc)
{
	LORV_REQUIRE_NAMESPACES();
	fixture_root r;
	r.write("/proc/uptime", "1.00 1.00\n");
	// -V reads no pseudo-file; a sanitizer build still needs /proc/self/maps.
	run_result res = run_isolated({"lorv", "-V"}, {.mounts = {{r.host_path("/proc"), "/proc"}}});
	EXPECT_EQ(res.status, 0) << res.err;
}

TEST(RunIsolated, BindsFilesAndPassesStreamsAndEnvironment)
{
	LORV_REQUIRE_NAMESPACES();
	fixture_root r;
	temp_dir t;
	r.write("/hosts", "fixture hosts\n");
	// The explicit length keeps all five bytes; without it the string would end at the NUL,
	// leaving just "a".
	std::string binary("a\0b\xff\n", 5);
	run_result res = run_isolated(
		{"/bin/sh", "-c", "cat /etc/hosts; pwd; echo \"$LORV_PROBE\"; cat; echo err >&2; exit 7"},
		{.mounts = {{r.host_path("/hosts"), "/etc/hosts"}},
		 .env = {"LORV_PROBE=probe value"},
		 .cwd = t.path(),
		 .stdin_data = binary});
	EXPECT_EQ(res.status, 7);
	EXPECT_EQ(res.out, "fixture hosts\n" + t.path() + "\nprobe value\n" + binary);
	EXPECT_EQ(res.err, "err\n");
}

TEST(RunIsolated, ClosedStdoutTimeoutAndSignals)
{
	// A child ended by a signal is reported as 128 plus its number: 137 for SIGKILL at the
	// timeout, 143 for SIGTERM sent after 200 ms.
	struct {
		const char *what;
		const char *script;
		run_options opt;
		int status;
	} cases[] = {
		{"closed stdout", "echo x || exit 3", {.close_stdout = true}, 3},
		{"timeout", "sleep 30", {.timeout_seconds = 1}, 128 + SIGKILL},
		{"signal", "sleep 30", {.signals = {{200, SIGTERM}}}, 128 + SIGTERM},
	};
	for (auto &c : cases) {
		run_result res = run_isolated({"/bin/sh", "-c", c.script}, c.opt);
		EXPECT_EQ(res.status, c.status) << c.what << ": " << res.err;
	}
}

} // namespace
