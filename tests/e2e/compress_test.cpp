// The compression job as lorv-compress.service runs it (the command line
// of the built unit, with the built program), on /var/log/kx of a private
// mount namespace, on a fixed day (faketime): which days it compresses,
// which it leaves (today's, a locked one, a torn one, one already
// compressed), what a full disk leaves behind, and which days the
// retention setting expires; with the clock behind, ahead, in another time
// zone, and entries planted under daily names.  And lorv's side of the
// monthly reuse: the compressed copy of the same day of the month before
// goes when lorv starts the day, and nothing else does.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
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
// and its EnvironmentFile= settings.
struct unit_command {
	std::vector<std::string> argv;
	std::vector<std::string> environment_files;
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
			u.environment_files.push_back(line.substr(16));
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

// A day file that reads whole: two samples that lorv writes, on the day
// of when (UTC; "" the clock's).
std::string whole_day(const std::string &when = "2026-03-07 10:00:00")
{
	temp_dir t;
	run_options opt{.env = {"TZ=UTC"}};
	if (!when.empty())
		opt.prefix = {"faketime", when};
	run_result r = run_isolated({"lorv", "-S", "A_NULL,A_PCSW,A_CPU", "1", "2", t.file("day")}, opt);
	EXPECT_EQ(r.status, 0) << r.err;
	return read_file(t.file("day"));
}

// Seconds since the Epoch of a UTC time "YYYY-MM-DD HH:MM:SS".
time_t utc(const std::string &when)
{
	struct tm tm {};
	EXPECT_NE(strptime(when.c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr) << when;
	return timegm(&tm);
}

// The modification time of path, as a writer last left it.
void set_mtime(const std::string &path, time_t t)
{
	struct timespec times[2] = {{t, 0}, {t, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The plain bytes of a .zst file by the zstd tool, and "" when that fails.
std::string zstd_bytes(const std::string &bytes)
{
	temp_dir t;
	std::ofstream(t.file("in"), std::ios::binary) << bytes;
	run_result r = run_isolated({"/usr/bin/zstd", "-q", "-c", t.file("in")});
	EXPECT_EQ(r.status, 0) << r.err;
	return r.out;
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
	EXPECT_EQ(unit.environment_files, (std::vector<std::string>{"-/etc/default/lorv", "-/etc/sysconfig/lorv"}));

	const std::string day = whole_day("2026-03-05 10:00:00");
	const std::string today = whole_day("2026-03-07 10:00:00");
	const std::string february = zstd_bytes(whole_day("2026-02-05 10:00:00"));
	ASSERT_FALSE(day.empty());
	log_tree log;
	auto put = [&](const std::string &name, const std::string &bytes) {
		write_bytes(log.kx + "/" + name, bytes);
		// Last written two days before; today's an hour ago.
		set_mtime(log.kx + "/" + name, utc(bytes == today ? "2026-03-07 11:00:00" : "2026-03-05 23:50:00"));
	};
	put("kx01", day);                                 // a finished day
	put("kx20260305", day);                           // a finished dated day
	put("kx02.zst", "already compressed, left as it is");
	put("kx07", today);                               // today's
	put("kx20260307", today);                         // today's, dated
	put("kx03", day);                                 // locked by a writer
	put("kx04", day.substr(0, day.size() - 5));       // torn
	put("kx05", day);                                 // this month's day 5 ...
	put("kx05.zst", february);                        // ... and the month before's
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
	for (const char *name : {"kx03", "kx08", "notes", "kx1"})
		EXPECT_EQ(read_file(log.kx + "/" + name), day) << name;
	for (const char *name : {"kx07", "kx20260307"})
		EXPECT_EQ(read_file(log.kx + "/" + name), today) << name;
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

// A day that reads whole without waiting: lorv's head and a restart
// record, on the day of when (UTC).
std::string restart_day(const std::string &when)
{
	temp_dir t;
	run_result r = run_isolated({"lorv", "-S", "A_NULL,A_PCSW", t.file("day")},
				    {.env = {"TZ=UTC"}, .prefix = {"faketime", when}});
	EXPECT_EQ(r.status, 0) << r.err;
	return read_file(t.file("day"));
}

// The command line: one directory or none (the units' /var/log/kx); a
// usage error is status 1 with the usage line, --help status 0.
TEST(CompressJob, CommandLine)
{
	log_tree log;
	struct line_case {
		std::vector<std::string> args;
		int status;
	};
	const line_case cases[] = {
		{{}, 0}, {{"/var/log/kx"}, 0}, {{"--bogus"}, 1}, {{"-x", "/var/log/kx"}, 1},
		{{"/var/log/kx", "/tmp"}, 1}, {{""}, 1},
	};
	for (const line_case &c : cases) {
		std::vector<std::string> argv{"lorv-compress"};
		argv.insert(argv.end(), c.args.begin(), c.args.end());
		SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
		run_result r = run_isolated(argv, {.mounts = log.mounts()});
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_EQ(r.out, "");
		if (c.status == 1)
			EXPECT_TRUE(r.err.ends_with("\nusage: lorv-compress [DIR]\n")) << r.err;
		else
			EXPECT_EQ(r.err, "");
	}
	run_result help = run_isolated({"lorv-compress", "--help"});
	EXPECT_EQ(help.status, 0);
	EXPECT_NE(help.out.find("LORV_KEEP_DAYS"), std::string::npos) << help.out;
}

TEST(CompressJob, FullDiskKeepsThePlainDay)
{
	LORV_REQUIRE_NAMESPACES();
	const unit_command unit = compress_unit();
	ASSERT_EQ(unit.argv.size(), 2u);
	const std::string day = whole_day("2026-03-05 10:00:00");
	log_tree log;
	temp_dir src;
	write_bytes(src.file("kx01"), day);
	set_mtime(src.file("kx01"), utc("2026-03-05 23:50:00"));
	write_bytes(src.file("kx07"), restart_day("2026-03-07 11:50:00"));
	// A small filesystem filled to its last block once the days are in
	// it; after the job, what is left there and whether the day is whole.
	const std::vector<std::string> argv = {
		"/bin/sh", "-c",
		"mount -t tmpfs -o size=256k lorvfull /var/log/kx && cp -p \"$1\" \"$2\" /var/log/kx/ &&"
		" { dd if=/dev/zero of=/var/log/kx/fill bs=4096 2>/dev/null; true; } &&"
		" { \"$3\" \"$4\"; status=$?; }; ls -a /var/log/kx; cmp -s \"$1\" /var/log/kx/kx01 && echo same;"
		" exit $status",
		"sh", src.file("kx01"), src.file("kx07"), unit.argv[0], unit.argv[1]};
	run_result r = run_isolated(argv, {.mounts = log.mounts(), .prefix = on_march_7});
	EXPECT_EQ(r.status, 2) << r.err;
	EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("/var/log/kx/kx01 stays as it is"), std::string::npos) << r.err;
	// The plain day whole, no compressed copy, no temporary one.
	EXPECT_EQ(r.out, ".\n..\nfill\nkx01\nkx07\nsame\n");
}

TEST(CompressJob, RetentionRemovesExactlyTheDaysPastTheAge)
{
	LORV_REQUIRE_NAMESPACES();
	const unit_command unit = compress_unit();
	ASSERT_EQ(unit.argv.size(), 2u);
	// Each file holds the day of its name, compressed where its name says.
	struct fixture_day {
		std::string name, when;
	};
	const std::vector<fixture_day> days = {
		{"kx20251231.zst", "2025-12-31"}, {"kx20260206", "2026-02-06"},     {"kx20260206.zst", "2026-02-06"},
		{"kx20260207.zst", "2026-02-07"}, {"kx20260303.zst", "2026-03-03"}, {"kx20260304.zst", "2026-03-04"},
		{"kx20260307", "2026-03-07"},     {"kx15", "2026-02-15"},
	};
	// One recording a day: the plain file and the compressed copy of the
	// same day hold the same bytes (lorv's faked clock runs, so two
	// recordings of one day can differ in their seconds).
	std::map<std::string, std::string> recorded;
	std::vector<std::string> bytes, all;
	for (const fixture_day &d : days) {
		auto [it, added] = recorded.try_emplace(d.when);
		if (added)
			it->second = restart_day(d.when + " 10:00:00");
		const std::string &plain = it->second;
		bytes.push_back(d.name.ends_with(".zst") ? zstd_bytes(plain) : plain);
		all.push_back(d.name);
	}
	std::sort(all.begin(), all.end());
	struct {
		const char *setting; // LORV_KEEP_DAYS ("" unset)
		int status;
		std::vector<std::string> left;
	} const cases[] = {
		// The newest day is 7 March: 28 days back is 7 February, which stays.
		{"", 0, {"kx15.zst", "kx20260207.zst", "kx20260303.zst", "kx20260304.zst", "kx20260307"}},
		{"28", 0, {"kx15.zst", "kx20260207.zst", "kx20260303.zst", "kx20260304.zst", "kx20260307"}},
		{"3", 0, {"kx15.zst", "kx20260304.zst", "kx20260307"}},
		// Never the newest day.
		{"1", 0, {"kx15.zst", "kx20260307"}},
		{"0", 0,
		 {"kx15.zst", "kx20251231.zst", "kx20260206.zst", "kx20260207.zst", "kx20260303.zst",
		  "kx20260304.zst", "kx20260307"}},
		{"four", 1, all},
		{"-1", 1, all},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string("LORV_KEEP_DAYS=") + c.setting);
		log_tree log;
		for (size_t i = 0; i < days.size(); ++i) {
			write_bytes(log.kx + "/" + days[i].name, bytes[i]);
			set_mtime(log.kx + "/" + days[i].name, utc(days[i].when + " 23:50:00"));
		}
		set_mtime(log.kx + "/kx20260307", utc("2026-03-07 11:50:00"));
		run_options opt{.mounts = log.mounts(), .prefix = on_march_7};
		opt.env.push_back(std::string("LORV_KEEP_DAYS=") + c.setting);
		run_result r = run_isolated(unit.argv, opt);
		EXPECT_EQ(r.status, c.status) << r.err;
		if (c.status != 0) {
			EXPECT_NE(r.err.find("LORV_KEEP_DAYS"), std::string::npos) << r.err;
		}
		EXPECT_EQ(names_in(log.kx), c.left);
	}
}

// The days of the directory as lorv and its jobs leave them, and the
// entries planted among them.  Times are UTC.
struct clock_case {
	const char *what;
	std::vector<std::string> clock; // the clock and time zone of the job's run, as a command prefix
	std::string today_mtime;        // when lorv last wrote today's day (7 March)
	const char *keep_days;
	bool extra_dated_today; // kx20260307 too (a clock behind: its date is after the clock's)
	std::vector<std::string> compressed, removed;
	std::string message; // on standard error besides the skipped entries
};

TEST(CompressJob, NoClockOrTimeZoneOrPlantedEntryDestroysADay)
{
	LORV_REQUIRE_NAMESPACES();
	const unit_command unit = compress_unit();
	ASSERT_EQ(unit.argv.size(), 2u);
	const std::vector<std::string> finished = {"kx05", "kx20260305", "kx25"};
	const clock_case cases[] = {
		{"the clock right",
		 {"env", "TZ=UTC", "faketime", "2026-03-07 12:00:00"},
		 "2026-03-07 11:50:00",
		 "28",
		 false,
		 finished,
		 {"kx20260101.zst"},
		 ""},
		// Tokyo is already on the 8th: today's day is not finished.
		{"another time zone",
		 {"env", "TZ=UTC", "faketime", "2026-03-07 17:49:00", "env", "TZ=Asia/Tokyo"},
		 "2026-03-07 17:40:00",
		 "28",
		 false,
		 finished,
		 {"kx20260101.zst"},
		 ""},
		// The catch-up run at boot, before the clock is set: the clock's
		// day is the 6th while lorv writes the 7th.
		{"the clock behind",
		 {"env", "TZ=UTC", "faketime", "2026-03-06 23:58:00"},
		 "2026-03-07 00:05:00",
		 "28",
		 true,
		 finished,
		 {"kx20260101.zst"},
		 ""},
		// A year ahead: no age is known, nothing is removed.
		{"the clock ahead",
		 {"env", "TZ=UTC", "faketime", "2027-06-01 12:00:00"},
		 "2026-03-07 11:50:00",
		 "28",
		 false,
		 finished,
		 {},
		 // (The faked clock runs: the seconds depend on the machine's pace.)
		 "the clock (2027-06-01 12:00:|) is more than a day ahead of the newest record (2026-03-07 "},
	};
	for (const clock_case &c : cases) {
		SCOPED_TRACE(c.what);
		log_tree log;
		// The plain days and what each holds.
		std::vector<std::pair<std::string, std::string>> plain = {
			{"kx25", restart_day("2026-02-25 10:00:00")},       // last month's
			{"kx05", restart_day("2026-03-05 10:00:00")},       // finished
			{"kx20260305", restart_day("2026-03-05 10:00:00")}, // finished, dated
			{"kx04", restart_day("2026-03-04 10:00:00")},       // locked by a writer
			{"kx06", restart_day("2026-03-06 10:00:00")},       // open in a writer
			{"kx24", restart_day("2026-02-24 10:00:00")},       // written an hour ago
			{"kx07", restart_day("2026-03-07 00:00:00")},       // today's
			{"kx15", restart_day("2030-01-15 10:00:00")},       // dated years ahead
		};
		if (c.extra_dated_today)
			plain.push_back({"kx20260307", restart_day("2026-03-07 00:00:00")});
		const std::string old_zst = zstd_bytes(restart_day("2026-01-01 10:00:00"));
		write_bytes(log.kx + "/kx20260101.zst", old_zst);
		set_mtime(log.kx + "/kx20260101.zst", utc("2026-01-01 23:50:00"));
		for (const auto &[name, bytes] : plain) {
			write_bytes(log.kx + "/" + name, bytes);
			std::string day = name.size() == 10 ? name.substr(2, 4) + "-" + name.substr(6, 2) + "-" +
								     name.substr(8, 2)
							     : (name >= "kx20" ? "2026-02-" : "2026-03-") + name.substr(2);
			set_mtime(log.kx + "/" + name, utc(day + " 23:50:00"));
		}
		set_mtime(log.kx + "/kx07", utc(c.today_mtime));
		set_mtime(log.kx + "/kx15", utc("2026-01-15 10:00:00"));
		if (c.extra_dated_today)
			set_mtime(log.kx + "/kx20260307", utc(c.today_mtime));
		// An hour before the job's clock (the real one when that is ahead
		// of the faked).
		set_mtime(log.kx + "/kx24", utc(c.clock[3]) - 3600);
		// Planted: a link to a finished day, a directory, a FIFO, a
		// device, a second name of a file elsewhere.
		ASSERT_EQ(symlink("kx05", (log.kx + "/kx01").c_str()), 0);
		ASSERT_EQ(mkdir((log.kx + "/kx02.zst").c_str(), 0755), 0);
		ASSERT_EQ(mkfifo((log.kx + "/kx03").c_str(), 0644), 0);
		ASSERT_EQ(mknod((log.kx + "/kx09").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
		write_bytes(log.root.file("elsewhere"), plain[1].second);
		set_mtime(log.root.file("elsewhere"), utc("2026-03-05 23:50:00"));
		ASSERT_EQ(link(log.root.file("elsewhere").c_str(), (log.kx + "/kx10").c_str()), 0);

		// The job twice, with kx04 locked and kx06 held open all along.
		temp_dir side;
		std::vector<std::string> argv = {
			"/bin/sh", "-c",
			"( exec 3>>/var/log/kx/kx06; : > \"$1\"; exec sleep 60 ) >/dev/null 2>&1 & holder=$!;"
			" while [ ! -e \"$1\" ]; do sleep 0.01; done; shift;"
			" \"$@\"; first=$?; \"$@\"; echo \"$first $?\"; kill $holder",
			"sh", side.file("open"), "/usr/bin/flock", "/var/log/kx/kx04"};
		argv.insert(argv.end(), unit.argv.begin(), unit.argv.end());
		run_result r = run_isolated(argv, {.mounts = log.mounts(),
						   .env = {std::string("LORV_KEEP_DAYS=") + c.keep_days},
						   .prefix = c.clock});
		// Both runs: something was skipped (the planted entries).
		EXPECT_EQ(r.out, "3 3\n") << r.err;
		// One message each, in each run.
		for (const char *entry : {"/var/log/kx/kx01: a symbolic link, skipped\n",
					  "/var/log/kx/kx02.zst: a directory, skipped\n",
					  "/var/log/kx/kx03: a FIFO, skipped\n", "/var/log/kx/kx09: a device, skipped\n",
					  "/var/log/kx/kx10: a file with more than one hard link, skipped\n"}) {
			size_t first = r.err.find(entry);
			EXPECT_NE(first, std::string::npos) << entry << "\n" << r.err;
			size_t second = r.err.find(entry, first + 1);
			EXPECT_NE(second, std::string::npos) << entry << "\n" << r.err;
			EXPECT_EQ(r.err.find(entry, second + 1), std::string::npos) << entry << "\n" << r.err;
		}
		// The message's parts ('|' between them), in order.
		for (size_t at = 0, from = 0; from < c.message.size();) {
			size_t bar = c.message.find('|', from);
			std::string part =
				c.message.substr(from, bar == std::string::npos ? bar : bar - from);
			at = r.err.find(part, at);
			ASSERT_NE(at, std::string::npos) << part << "\n" << r.err;
			from = bar == std::string::npos ? c.message.size() : bar + 1;
		}

		// Every day whole: plain as it was, or compressed from it.
		for (const auto &[name, bytes] : plain) {
			const bool compressed = std::find(c.compressed.begin(), c.compressed.end(), name) != c.compressed.end();
			const std::string path = log.kx + "/" + name;
			EXPECT_EQ(fs::exists(path), !compressed) << name;
			EXPECT_EQ(fs::exists(path + ".zst"), compressed) << name;
			EXPECT_EQ(compressed ? unzstd(path + ".zst") : read_file(path), bytes) << name;
		}
		const bool expired = !c.removed.empty();
		EXPECT_EQ(fs::exists(log.kx + "/kx20260101.zst"), !expired);
		// The planted entries as they were.
		EXPECT_TRUE(fs::is_symlink(log.kx + "/kx01"));
		EXPECT_TRUE(fs::is_directory(fs::symlink_status(log.kx + "/kx02.zst")));
		EXPECT_TRUE(fs::is_fifo(log.kx + "/kx03"));
		EXPECT_TRUE(fs::is_character_file(log.kx + "/kx09"));
		EXPECT_EQ(read_file(log.kx + "/kx10"), plain[1].second);
		EXPECT_FALSE(fs::exists(log.kx + "/kx10.zst"));
	}
}

TEST(CompressJob, LorvStartingTheDayRemovesOnlyLastMonthsCompressedCopy)
{
	LORV_REQUIRE_NAMESPACES();
	temp_dir t;
	const std::string feb_7 = zstd_bytes(restart_day("2026-02-07 10:00:00"));
	const std::string mar_7 = zstd_bytes(restart_day("2026-03-07 01:00:00"));
	for (const char *n : {"kx07.zst", "kx08.zst"})
		write_bytes(t.file(n), feb_7);
	run_options opt{.env = {"TZ=UTC"}, .prefix = on_march_7};
	// lorv starts kx07: February's compressed 7th goes, the 8th stays.
	run_result r = run_isolated({"lorv", "-S", "A_PCSW", "1", "1", t.path()}, opt);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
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

	// Starting the day anew while a compressed copy that is not an
	// earlier month's is there: today's day compressed by a job with
	// another clock, one that does not read, a link.  Each is kept aside.
	struct {
		const char *what;
		std::string bytes; // "" a symbolic link
	} const cases[] = {{"today's, compressed", mar_7}, {"not a compressed day", "by hand"}, {"a link", ""}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir d;
		if (c.bytes.empty())
			ASSERT_EQ(symlink("kx08", d.file("kx07.zst").c_str()), 0);
		else
			write_bytes(d.file("kx07.zst"), c.bytes);
		r = run_isolated({"lorv", "-S", "A_PCSW", "1", "1", d.path()}, opt);
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(names_in(d.path()), (std::vector<std::string>{"kx07", "kx07.zst.kept"}));
		EXPECT_NE(r.err.find(d.file("kx07.zst") + " is not a day of an earlier month: kept as " +
				     d.file("kx07.zst.kept")),
			  std::string::npos)
			<< r.err;
		if (c.bytes.empty())
			EXPECT_TRUE(fs::is_symlink(d.file("kx07.zst.kept")));
		else
			EXPECT_EQ(read_file(d.file("kx07.zst.kept")), c.bytes);
	}
}

} // namespace
