// Whole-program runs on one fixture machine (tests/fixtures/machine):
// lorv with every activity, and with the default selection on standard
// output, decoded by lorvdump and compared with the committed text in
// tests/fixtures/golden once the host- and clock-dependent fields are
// masked.  Then the damaged files of tests/fixtures/corrupt: what lorv says
// and does when asked to append to each, with and without -F, and that
// lorvdump never crashes on them.
//
// LORV_UPDATE_GOLDEN=1 rewrites the golden texts and the damaged files
// instead of comparing (tools/update-goldens.sh).
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "datafile/format.h"
#include "registry/activity.h"
#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool updating()
{
	const char *v = std::getenv("LORV_UPDATE_GOLDEN");
	return v && std::strcmp(v, "1") == 0;
}

std::string source_path(const std::string &rel)
{
	return std::string(LORV_SOURCE_DIR) + "/tests/fixtures/" + rel;
}

void write_bytes(const std::string &path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	ASSERT_TRUE(out.good()) << path;
}

// The fixture machine, ready to be mounted: its /dev, /proc and the /sys
// subtrees lorv reads.  /sys itself stays a sysfs for the sensors library;
// whole /sys/class and /sys/bus are covered because a host may lack
// fc_host, hwmon or usb, which could then not be covered one by one.
class machine {
public:
	machine()
	{
		root_.copy_fixture("machine");
		root_.mkdir("/dev/shm");
		root_.write("/dev/null", "");
		mounts_ = {
			{"/dev/null", root_.host_path("/dev/null")},
			{root_.host_path("/dev"), "/dev"},
			{root_.host_path("/sys/class"), "/sys/class"},
			{root_.host_path("/sys/bus"), "/sys/bus"},
			{root_.host_path("/sys/block"), "/sys/block"},
			{root_.host_path("/sys/devices/system/cpu"), "/sys/devices/system/cpu"},
			{root_.host_path("/proc"), "/proc"},
		};
		std::error_code ec;
		const fs::path link = fs::read_symlink("/etc/mtab", ec);
		if (ec)
			mounts_.push_back({root_.host_path("/etc/mtab"), "/etc/mtab"});
		else if (link != "/proc/mounts" && link != "../proc/mounts" &&
			 link != "/proc/self/mounts" && link != "../proc/self/mounts")
			why_not_ = "/etc/mtab points to " + link.string() + ", which a fixture /proc cannot stand for";
	}

	// Why this host cannot stand the machine up ("" when it can).
	const std::string &why_not() const { return why_not_; }

	// Runs a command on the machine, after mounting its two filesystems of
	// known size (tmpfs: every block free, one inode per directory) and
	// making the mount point of an entry that repeats a device.
	run_result run(const std::vector<std::string> &argv, const std::string &stdin_data = "") const
	{
		std::vector<std::string> sh = {
			"/bin/sh", "-c",
			"mount -t tmpfs -o size=8m,nr_inodes=1000 lorvshm /dev/shm &&"
			" mkdir /dev/shm/cache /dev/shm/bound &&"
			" mount -t tmpfs -o size=4m,nr_inodes=500 lorvcache /dev/shm/cache &&"
			" exec \"$@\"",
			"sh"};
		for (size_t i = 0; i < argv.size(); ++i)
			sh.push_back(i == 0 && argv[i].find('/') == std::string::npos ? binary_path(argv[i])
										      : argv[i]);
		return run_isolated(sh, {.mounts = mounts_, .stdin_data = stdin_data});
	}

private:
	fixture_root root_;
	std::vector<bind_mount> mounts_;
	std::string why_not_;
};

#define MACHINE_OR_SKIP(m)                                                     \
	LORV_REQUIRE_NAMESPACES();                                             \
	machine m;                                                             \
	if (!m.why_not().empty())                                              \
	GTEST_SKIP() << m.why_not()

// ---------------------------------------------------------------------------
// Golden texts.

// Fields whose value depends on the host or the clock.
const char *const volatile_fields[] = {
	"creation_time", "creation_year", "creation_month", "creation_day", "ticks_per_second",
	"sysname",       "nodename",      "release",        "machine",      "tz_name",
	"timestamp",     "hour",          "minute",         "second",
};

// Replaces the value of every volatile field (the text after "name=", up to
// the next blank, or the whole quoted string) with "*", and the time of day
// that heads each record line.
std::string mask(const std::string &text)
{
	std::string out;
	size_t pos = 0;
	while (pos < text.size()) {
		size_t eol = text.find('\n', pos);
		if (eol == std::string::npos)
			eol = text.size();
		std::string line = text.substr(pos, eol - pos);
		pos = eol + 1;

		if (line.rfind("record ", 0) == 0) {
			// "record N: TYPE HH:MM:SS ..."
			size_t type = line.find(": ");
			size_t clock = type == std::string::npos ? type : line.find(' ', type + 2);
			if (clock != std::string::npos && clock + 9 <= line.size() && line[clock + 3] == ':' &&
			    line[clock + 6] == ':')
				line.replace(clock + 1, 8, "*");
		}
		for (const char *name : volatile_fields) {
			const std::string key = std::string(name) + "=";
			for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
				if (at > 0 && line[at - 1] != ' ')
					continue;
				size_t v = at + key.size();
				size_t end;
				if (v < line.size() && line[v] == '"') {
					end = line.find('"', v + 1);
					end = end == std::string::npos ? line.size() : end + 1;
				} else {
					end = line.find(' ', v);
					if (end == std::string::npos)
						end = line.size();
				}
				line.replace(v, end - v, "*");
			}
		}
		out += line;
		if (eol < text.size())
			out += '\n';
	}
	return out;
}

TEST(GoldenMask, HidesOnlyTheVolatileValues)
{
	const struct {
		const char *in, *out;
	} cases[] = {
		{"record 0: sample 13:31:21 uptime_cs=123456 timestamp=1797946281 reserved=0 record_type=1",
		 "record 0: sample * uptime_cs=123456 timestamp=* reserved=0 record_type=1"},
		{"file: cpu_items=5 creation_year=126 nodename=\"my host\" tz_name=\"UTC\" constant_4=4",
		 "file: cpu_items=5 creation_year=* nodename=* tz_name=* constant_4=4"},
		// A field whose name ends in a volatile one is left alone.
		{"  A_X[0]: sub_hour=3 machine=\"x86_64\"", "  A_X[0]: sub_hour=3 machine=*"},
		{"activity A_CPU: id=1 magic=139", "activity A_CPU: id=1 magic=139"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(mask(c.in), c.out);
}

void compare_with_golden(const std::string &name, const std::string &text)
{
	const std::string path = source_path("golden/" + name + ".txt");
	const std::string masked = mask(text);
	if (updating()) {
		write_bytes(path, masked);
		std::printf("golden file rewritten: %s\n", path.c_str());
		return;
	}
	const std::string expected = read_file(path);
	ASSERT_FALSE(expected.empty()) << path << " is missing; run tools/update-goldens.sh";
	EXPECT_EQ(masked, expected) << "output differs from " << path
				    << " (LORV_UPDATE_GOLDEN=1 rewrites it after review)";
}

TEST(GoldenEndToEnd, EveryActivityToAFile)
{
	MACHINE_OR_SKIP(m);
	temp_dir t;
	const std::string out = t.file("xall");
	run_result res = m.run({"lorv", "-S", "XALL", "1", "2", out});
	ASSERT_EQ(res.status, 0) << res.err;
	EXPECT_EQ(res.err, "");
	run_result dump = run_isolated({"lorvdump", out});
	ASSERT_EQ(dump.status, 0) << dump.err;
	compare_with_golden("xall", dump.out);
}

TEST(GoldenEndToEnd, DefaultSelectionOnStandardOutput)
{
	MACHINE_OR_SKIP(m);
	run_result res = m.run({"lorv", "1", "2"});
	ASSERT_EQ(res.status, 0) << res.err;
	EXPECT_EQ(res.err, "");
	run_result dump = run_isolated({"lorvdump", "-"}, {.stdin_data = res.out});
	ASSERT_EQ(dump.status, 0) << dump.err;
	compare_with_golden("default-stdout", dump.out);
}

} // namespace
