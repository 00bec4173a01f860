// The compression job as lorv-compress.service runs it (the command line
// of the built unit, with the built program), on /var/log/kx of a private
// mount namespace, on a fixed day (faketime): which days it compresses,
// which it leaves (today's, a locked one, a torn one, one already
// compressed), what a full disk leaves behind, and which days the
// retention setting expires.  And lorv's side of the monthly reuse: the
// compressed copy of the same day of the month before goes when lorv starts
// the day.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

// The day every run of this file takes as today: 7 March 2026.
const std::vector<std::string> on_march_7 = {"faketime", "2026-03-07 12:00:00"};

// The words of the unit's ExecStart= line with the built program in front,
// and its EnvironmentFile= setting.
struct unit_command {
	std::vector<std::string> argv;
	std::string environment_file;
};

unit_command compress_unit()
{
	unit_command u;
	std::istringstream in(read_file(LORV_BINARY_DIR "/systemd/lorv-compress.service"));
	for (std::string line; std::getline(in, line);) {
		if (line.rfind("ExecStart=", 0) == 0) {
			std::istringstream w(line.substr(10));
			for (std::string word; w >> word;)
				u.argv.push_back(word);
		} else if (line.rfind("EnvironmentFile=", 0) == 0) {
			u.environment_file = line.substr(16);
		}
	}
	if (!u.argv.empty()) {
		EXPECT_EQ(fs::path(u.argv[0]).filename(), "lorv-compress");
		u.argv[0] = binary_path("lorv-compress");
	}
	return u;
}

void write_bytes(const std::string &path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	ASSERT_TRUE(out.good()) << path;
}

// A day file that reads whole: two samples that lorv writes.
std::string whole_day()
{
	temp_dir t;
	run_result r = run_isolated({"lorv", "-S", "A_NULL,A_PCSW,A_CPU", "1", "2", t.file("day")});
	EXPECT_EQ(r.status, 0) << r.err;
	return read_file(t.file("day"));
}

// The plain bytes of a .zst file, by the zstd tool.
std::string unzstd(const std::string &path)
{
	run_result r = run_isolated({"/usr/bin/zstd", "-dc", path});
	EXPECT_EQ(r.status, 0) << path << ": " << r.err;
	return r.out;
}

std::vector<std::string> names_in(const std::string &dir)
{
	std::vector<std::string> v;
	for (const auto &e : fs::directory_iterator(dir))
		v.push_back(e.path().filename().string());
	std::sort(v.begin(), v.end());
	return v;
}

// /var/log of the namespace, with its kx directory.
struct log_tree {
	temp_dir root;
	std::string kx = root.file("kx");
	log_tree() { fs::create_directories(kx); }
	std::vector<bind_mount> mounts() const { return {{root.path(), "/var/log"}}; }
};

TEST(CompressJob, CompressesFinishedDaysAndLeavesTheRest)
{
	LORV_REQUIRE_NAMESPACES();
	const unit_command unit = compress_unit();
	ASSERT_EQ(unit.argv.size(), 2u);
	EXPECT_EQ(unit.argv[1], "/var/log/kx");
	EXPECT_EQ(unit.environment_file, "-/etc/default/lorv");

	const std::string day = whole_day();
	ASSERT_FALSE(day.empty());
	log_tree log;
	auto put = [&](const std::string &name, const std::string &bytes) { write_bytes(log.kx + "/" + name, bytes); };
	put("kx01", day);                                 // a finished day
	put("kx20260305", day);                           // a finished dated day
	put("kx02.zst", "already compressed, left as it is");
	put("kx07", day);                                 // today's
	put("kx20260307", day);                           // today's, dated
	put("kx03", day);                                 // locked by a writer
	put("kx04", day.substr(0, day.size() - 5));       // torn
	put("kx05", day);                                 // this month's day 5 ...
	put("kx05.zst", "the 5th of February");           // ... and the month before's
	put("kx06", "not a data file");                   // foreign
	put("kx08", day);                                 // open in a writer
	put("notes", day);                                // no daily name
	put("kx1", day);

	// The lock of a writer: flock(1) holds kx03 while the job runs.  And
	// a writer without a lock holds kx08 open (it has said so once the
	// marker is there).
	temp_dir side;
	const std::string marker = side.file("open");
	std::vector<std::string> argv = {
		"/bin/sh", "-c",
		"( exec 3>>/var/log/kx/kx08; : > \"$1\"; exec sleep 60 ) >/dev/null 2>&1 & holder=$!;"
		" while [ ! -e \"$1\" ]; do sleep 0.01; done; shift;"
		" \"$@\"; status=$?; kill $holder; exit $status",
		"sh", marker, "/usr/bin/flock", "/var/log/kx/kx03"};
	argv.insert(argv.end(), unit.argv.begin(), unit.argv.end());
	run_result r = run_isolated(argv, {.mounts = log.mounts(), .prefix = on_march_7});
	ASSERT_EQ(r.status, 0) << r.err;

	EXPECT_EQ(names_in(log.kx),
		  (std::vector<std::string>{"kx01.zst", "kx02.zst", "kx03", "kx04", "kx05.zst", "kx06", "kx07",
					    "kx08", "kx1", "kx20260305.zst", "kx20260307", "notes"}));
	for (const char *name : {"kx01.zst", "kx05.zst", "kx20260305.zst"})
		EXPECT_EQ(unzstd(log.kx + "/" + name), day) << name;
	EXPECT_EQ(read_file(log.kx + "/kx02.zst"), "already compressed, left as it is");
	for (const char *name : {"kx03", "kx07", "kx08", "kx20260307", "notes", "kx1"})
		EXPECT_EQ(read_file(log.kx + "/" + name), day) << name;
	EXPECT_EQ(read_file(log.kx + "/kx04"), day.substr(0, day.size() - 5));

	// Each day left alone is named, with why.
	EXPECT_NE(r.err.find("/var/log/kx/kx03: locked by another process, left as it is"), std::string::npos)
		<< r.err;
	EXPECT_NE(r.err.find("/var/log/kx/kx04: "), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("left uncompressed"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("/var/log/kx/kx06: "), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("/var/log/kx/kx08: open in another process, left as it is"), std::string::npos)
		<< r.err;
	EXPECT_EQ(r.err.find("kx07"), std::string::npos) << r.err;

	// Compressed days are not compressed again.
	run_result again = run_isolated(unit.argv, {.mounts = log.mounts(), .prefix = on_march_7});
	EXPECT_EQ(again.status, 0) << again.err;
	EXPECT_EQ(names_in(log.kx),
		  (std::vector<std::string>{"kx01.zst", "kx02.zst", "kx03.zst", "kx04", "kx05.zst", "kx06", "kx07",
					    "kx08.zst", "kx1", "kx20260305.zst", "kx20260307", "notes"}));
}

TEST(CompressJob, FullDiskKeepsThePlainDay)
{
	LORV_REQUIRE_NAMESPACES();
	const unit_command unit = compress_unit();
	ASSERT_EQ(unit.argv.size(), 2u);
	const std::string day = whole_day();
	log_tree log;
	temp_dir src;
	write_bytes(src.file("kx01"), day);
	// A small filesystem filled to its last block once the day is in it;
	// after the job, what is left there and whether the day is whole.
	const std::vector<std::string> argv = {
		"/bin/sh", "-c",
		"mount -t tmpfs -o size=256k lorvfull /var/log/kx && cp \"$1\" /var/log/kx/kx01 &&"
		" { dd if=/dev/zero of=/var/log/kx/fill bs=4096 2>/dev/null; true; } &&"
		" { \"$2\" \"$3\"; status=$?; }; ls -a /var/log/kx; cmp -s \"$1\" /var/log/kx/kx01 && echo same;"
		" exit $status",
		"sh", src.file("kx01"), unit.argv[0], unit.argv[1]};
	run_result r = run_isolated(argv, {.mounts = log.mounts(), .prefix = on_march_7});
	EXPECT_EQ(r.status, 2) << r.err;
	EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("/var/log/kx/kx01 stays as it is"), std::string::npos) << r.err;
	// The plain day whole, no compressed copy, no temporary one.
	EXPECT_EQ(r.out, ".\n..\nfill\nkx01\nsame\n");
}

TEST(CompressJob, RetentionRemovesExactlyTheDaysPastTheAge)
{
	LORV_REQUIRE_NAMESPACES();
	const unit_command unit = compress_unit();
	ASSERT_EQ(unit.argv.size(), 2u);
	const std::string day = whole_day();
	const std::vector<std::string> dated = {
		"kx20251231.zst", "kx20260206", "kx20260206.zst", "kx20260207.zst", "kx20260303.zst",
		"kx20260304.zst", "kx20260307",
	};
	struct {
		const char *setting; // LORV_KEEP_DAYS ("" unset)
		int status;
		std::vector<std::string> left;
	} const cases[] = {
		// Today is 7 March: 28 days back is 7 February, which stays.
		{"", 0, {"kx15.zst", "kx20260207.zst", "kx20260303.zst", "kx20260304.zst", "kx20260307"}},
		{"28", 0, {"kx15.zst", "kx20260207.zst", "kx20260303.zst", "kx20260304.zst", "kx20260307"}},
		{"3", 0, {"kx15.zst", "kx20260304.zst", "kx20260307"}},
		{"0", 0,
		 {"kx15.zst", "kx20251231.zst", "kx20260206.zst", "kx20260207.zst", "kx20260303.zst",
		  "kx20260304.zst", "kx20260307"}},
		{"four", 1, {"kx15"}},
		{"-1", 1, {"kx15"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string("LORV_KEEP_DAYS=") + c.setting);
		log_tree log;
		for (const std::string &n : dated)
			write_bytes(log.kx + "/" + n, day);
		write_bytes(log.kx + "/kx15", day);
		run_options opt{.mounts = log.mounts(), .prefix = on_march_7};
		if (*c.setting)
			opt.env.push_back(std::string("LORV_KEEP_DAYS=") + c.setting);
		else
			opt.env.push_back("LORV_KEEP_DAYS=");
		run_result r = run_isolated(unit.argv, opt);
		EXPECT_EQ(r.status, c.status) << r.err;
		std::vector<std::string> left = c.left;
		if (c.status != 0) {
			// A bad setting changes nothing.
			left = dated;
			left.push_back("kx15");
			std::sort(left.begin(), left.end());
			EXPECT_NE(r.err.find("LORV_KEEP_DAYS"), std::string::npos) << r.err;
		}
		EXPECT_EQ(names_in(log.kx), left);
	}
}

TEST(CompressJob, LorvStartingTheDayRemovesLastMonthsCompressedCopy)
{
	LORV_REQUIRE_NAMESPACES();
	temp_dir t;
	for (const char *n : {"kx07.zst", "kx08.zst"})
		write_bytes(t.file(n), "February");
	run_options opt{.prefix = on_march_7};
	// lorv starts kx07: February's compressed 7th goes, the 8th stays.
	run_result r = run_isolated({"lorv", "-S", "A_PCSW", "1", "1", t.path()}, opt);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"kx07", "kx08.zst"}));

	// Appending to this month's day leaves a compressed copy alone (none
	// is made of today's day; one made by hand stays).
	write_bytes(t.file("kx07.zst"), "by hand");
	r = run_isolated({"lorv", "-S", "A_PCSW", "1", "1", t.path()}, opt);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"kx07", "kx07.zst", "kx08.zst"}));

	// Dated names never recur: nothing of the kind is removed.
	r = run_isolated({"lorv", "-D", "-S", "A_PCSW", "1", "1", t.path()}, opt);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"kx07", "kx07.zst", "kx08.zst", "kx20260307"}));
}

} // namespace
