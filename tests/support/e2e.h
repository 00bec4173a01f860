// End-to-end runs of the real binaries.
//
// run_isolated() runs build/lorv (or build/lorvdump, or any program) as a
// user would, in a private mount namespace in which fixture trees are
// bind-mounted over real paths such as /proc, /sys or /etc/mtab.  The host
// is never touched: the mounts vanish with the child.  Where namespaces are
// not permitted (no privilege, a locked-down container) the test skips with
// a clear message through LORV_REQUIRE_NAMESPACES().
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct bind_mount {
	std::string source; // host directory or file (usually a fixture_root path)
	std::string target; // absolute path it covers inside the namespace
};

struct run_result {
	int status = -1;       // exit status; 128+signal when killed by a signal
	std::string out;       // standard output (binary safe)
	std::string err;       // standard error
};

// A signal sent to the program's process group after_ms milliseconds after
// its start (a wrapper such as faketime and the program both receive it).
struct timed_signal {
	int after_ms;
	int signo;
};

struct run_options {
	std::vector<bind_mount> mounts{};
	std::vector<std::string> env{}; // extra NAME=value entries
	std::string cwd{};             // working directory ("" = unchanged)
	std::string stdin_data{};       // fed to standard input
	bool close_stdout = false;     // run with standard output closed
	int timeout_seconds = 60;      // killed (status 128+9) after this
	std::vector<std::string> prefix{}; // e.g. {"faketime", "2026-12-21 23:59:58"}
	std::vector<timed_signal> signals{}; // in order of after_ms
};

class fixture_root;

// The mounts that make a fixture tree the machine lorv sees: its /proc over
// /proc, and its copy of each /sys subtree that lorv reads over that subtree
// (created empty in the fixture when it has none), so that /sys itself stays
// a sysfs (the sensors library refuses anything else).  A subtree the host
// lacks cannot be covered and is absent inside too.  The fixture's
// /etc/mtab and /dev/disk/by-id cover the host's when it has them; the
// host's /etc/mtab is usually a link into /proc and so reads the fixture.
std::vector<bind_mount> machine_mounts(const fixture_root &root);

// Whether private mount namespaces work here; why not, when they do not.
bool namespaces_available(std::string *why);

#define LORV_REQUIRE_NAMESPACES()                                              \
	do {                                                                   \
		std::string why_;                                              \
		if (!namespaces_available(&why_))                              \
			GTEST_SKIP() << "mount namespaces unavailable: " << why_; \
	} while (0)

// Everything a descriptor gives until its end (a child's pipe), then
// closes it.
std::string drain_fd(int fd);

// Path of a built program ("lorv", "lorvdump").
std::string binary_path(const std::string &name);

// Runs argv[0] (a name given to binary_path when it has no slash) with the
// mounts in place.
run_result run_isolated(const std::vector<std::string> &argv, const run_options &opt = {});

// `lorvdump --json file` parsed.  Exit status 1 (a damaged file: "complete"
// is false) is accepted when the output is JSON; status 2 or output that is
// not JSON fails the test.
nlohmann::json dump_json(const std::string &file);
