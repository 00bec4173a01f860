// The command lines of the installed service units, run as the units would
// run them: against a fixture system, with /var/log private to the test,
// with the settings of the shipped /etc/default/lorv; the units' sandbox
// rated by systemd-analyze, and the collector run as the units' user.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/fake_endpoint.h"
#include "tests/support/fixture.h"
#include "tools/remote_write/rw_batch.h"

namespace {

const char *const SERVICES[] = {"lorv-boot.service",        "lorv-collect.service", "lorv-compress.service",
				 "lorv-remote-write.service", "lorv-daily.service",   "lorv-ship.service"};

// The NAME=value lines of the shipped settings file, as systemd reads an
// environment file (the quotes of a value removed).
std::map<std::string, std::string> shipped_settings()
{
	std::map<std::string, std::string> env;
	std::istringstream in(read_file(LORV_SOURCE_DIR "/packaging/default/lorv"));
	for (std::string line; std::getline(in, line);) {
		size_t eq = line.find('=');
		if (line.empty() || line[0] == '#' || eq == std::string::npos)
			continue;
		std::string value = line.substr(eq + 1);
		if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
			value = value.substr(1, value.size() - 2);
		env[line.substr(0, eq)] = value;
	}
	return env;
}

// The words of the unit's ExecStart= line, with the installed collector
// replaced by the one under test, and $NAME replaced by the words of the
// setting as systemd does.
std::vector<std::string> exec_start(const std::string &unit)
{
	const std::map<std::string, std::string> env = shipped_settings();
	std::istringstream in(read_file(LORV_BINARY_DIR "/systemd/" + unit));
	std::string line;
	std::vector<std::string> words;
	while (std::getline(in, line)) {
		if (line.rfind("ExecStart=", 0) != 0)
			continue;
		std::istringstream w(line.substr(10));
		for (std::string word; w >> word;) {
			if (word[0] != '$') {
				words.push_back(word);
				continue;
			}
			auto it = env.find(word.substr(1));
			EXPECT_NE(it, env.end()) << word << " is not set in the settings file";
			std::istringstream v(it == env.end() ? "" : it->second);
			for (std::string part; v >> part;)
				words.push_back(part);
		}
	}
	if (!words.empty()) {
		EXPECT_EQ(std::filesystem::path(words[0]).filename(), "lorv") << unit;
		words[0] = binary_path("lorv");
	}
	return words;
}

std::string todays_file(const std::string &log_dir)
{
	time_t now = time(nullptr);
	struct tm tm;
	localtime_r(&now, &tm);
	char name[16];
	std::snprintf(name, sizeof name, "kx%02d", tm.tm_mday % 100);
	return log_dir + "/kx/" + name;
}

std::vector<std::string> record_types(const nlohmann::json &dump)
{
	std::vector<std::string> types;
	for (const auto &r : dump["records"])
		types.push_back(r["type"]);
	return types;
}

TEST(Units, TimerAndBootCommandLinesWriteTheDailyFile)
{
	LORV_REQUIRE_NAMESPACES();
	fixture_root r;
	r.copy_fixture("kmem");
	r.copy_fixture("kirq");
	r.copy_fixture("storage/basic");
	temp_dir log;
	std::filesystem::create_directories(log.path() + "/kx");
	// The sensors library finds the real sysfs through the mount table
	// (/etc/mtab is a link to it here); the filesystem is /var/log's.
	r.write("/proc/mounts", "sysfs /sys sysfs rw 0 0\n/dev/lorv0 /var/log tmpfs rw 0 0\n");
	run_options opt{.mounts = {{r.host_path("/proc"), "/proc"},
				   {r.host_path("/sys/devices/system/cpu"), "/sys/devices/system/cpu"},
				   {r.host_path("/sys/block"), "/sys/block"},
				   {log.path(), "/var/log"}}};

	std::vector<std::string> boot = exec_start("lorv-boot.service");
	std::vector<std::string> collect = exec_start("lorv-collect.service");
	// The boot record under the timer's lock, with the timer's
	// activities: every disk and filesystem, whichever unit starts the day.
	ASSERT_EQ(shipped_settings()["LORV_ACTIVITIES"], "-S XDISK");
	ASSERT_EQ(boot, (std::vector<std::string>{binary_path("lorv"), "-L", "-S", "XDISK", "-"}));
	ASSERT_EQ(collect, (std::vector<std::string>{binary_path("lorv"), "-F", "-L", "-S", "XDISK", "1", "1", "-"}));

	const std::string first_day = todays_file(log.path());
	for (const auto &argv : {boot, collect, collect}) {
		run_result res = run_isolated(argv, opt);
		// A midnight between two runs starts a new daily file.
		ASSERT_EQ(res.status, 0) << res.err;
		EXPECT_EQ(res.out, "");
		EXPECT_EQ(res.err, "");
	}
	std::string file = todays_file(log.path());
	if (file != first_day)
		GTEST_SKIP() << "the runs crossed midnight: their records lie in two daily files";
	nlohmann::json dump = dump_json(file);
	EXPECT_EQ(dump["complete"], true);
	EXPECT_EQ(record_types(dump), (std::vector<std::string>{"restart", "sample", "sample"}));
	std::vector<std::string> listed;
	for (const auto &a : dump["activities"])
		listed.push_back(a["name"]);
	for (const char *name : {"A_DISK", "A_FS"})
		EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;

	// pym's disk section of the day holds the fixture's disks (8:0 is
	// sda in /proc/diskstats).
	run_result pym = run_isolated({"pym", "-a", "disk", file});
	EXPECT_EQ(pym.status, 0) << pym.err;
	EXPECT_NE(pym.out.find(" dev8-0 "), std::string::npos) << pym.out;
}

// The value of a key of the unit ("" when it has none), and the shell
// script of a "/bin/sh -c '...'" command as the shell receives it ($$ is
// systemd's quoting of $), with the installed programs replaced by the
// ones under test.
std::string unit_value(const std::string &text, const std::string &key)
{
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		if (line.rfind(key + "=", 0) == 0)
			return line.substr(key.size() + 1);
	return "";
}

std::string shell_script(const std::string &command)
{
	const std::string head = "/bin/sh -c '";
	EXPECT_EQ(command.rfind(head, 0), 0u) << command;
	EXPECT_EQ(command.back(), '\'') << command;
	if (command.rfind(head, 0) != 0 || command.size() < head.size() + 1)
		return "";
	std::string script = command.substr(head.size(), command.size() - head.size() - 1);
	for (size_t at; (at = script.find("$$")) != std::string::npos;)
		script.replace(at, 2, "$");
	std::istringstream w(script);
	std::string out;
	for (std::string word; w >> word;) {
		std::string name = std::filesystem::path(word).filename();
		if (word.find('/') != std::string::npos && (name == "lorv" || name == "lorvdump"))
			word = binary_path(name);
		out += (out.empty() ? "" : " ") + word;
	}
	return out;
}

TEST(Units, RemoteWriteUnitStreamsTheCollectorToTheEndpoint)
{
	const std::string unit = read_file(LORV_BINARY_DIR "/systemd/lorv-remote-write.service");
	EXPECT_EQ(unit_value(unit, "Restart"), "on-failure");
	EXPECT_EQ(unit_value(unit, "Environment"), "LORV_SAMPLING=10");
	// The settings of every unit, then its own.
	EXPECT_NE(unit.find("EnvironmentFile=-/etc/default/lorv\nEnvironmentFile=-/etc/sysconfig/lorv\n"
			    "EnvironmentFile=-/etc/default/lorv-remote-write\n"
			    "EnvironmentFile=-/etc/sysconfig/lorv-remote-write\n"),
		  std::string::npos);

	// Without an endpoint the unit is skipped.
	std::string condition = shell_script(unit_value(unit, "ExecCondition"));
	EXPECT_NE(run_isolated({"/bin/sh", "-c", condition}).status, 0);
	run_options with_url{.env = {"LORV_REMOTE_WRITE_URL=http://127.0.0.1:9/api/v1/write"}};
	EXPECT_EQ(run_isolated({"/bin/sh", "-c", condition}, with_url).status, 0);

	// With one, as the environment file sets it: two samples a second
	// apart, of the activities of the shipped settings.
	fake_endpoint ep({}, {204, ""});
	run_options opt{.env = {"LORV_SAMPLING=1 2", "LORV_REMOTE_WRITE_URL=" + ep.url(),
				"LORV_REMOTE_WRITE_ARGS=--label site=unit --batch-samples 100000",
				"LORV_ACTIVITIES=" + shipped_settings()["LORV_ACTIVITIES"]}};
	std::string script = shell_script(unit_value(unit, "ExecStart"));
	run_result r = run_isolated({"/bin/sh", "-c", script}, opt);
	EXPECT_EQ(r.status, 0) << r.err << script;
	EXPECT_EQ(r.err, "");
	std::vector<fake_request> reqs = ep.requests();
	ASSERT_EQ(reqs.size(), 2u);
	for (const fake_request &q : reqs) {
		std::vector<rw_decoded_series> series;
		ASSERT_TRUE(rw_decode(q.body, series));
		ASSERT_FALSE(series.empty());
		bool disks = false;
		for (const rw_decoded_series &s : series) {
			std::map<std::string, std::string> l(s.labels.begin(), s.labels.end());
			EXPECT_EQ(l["site"], "unit") << l["__name__"];
			disks |= l["__name__"] == "lorv_disk_read_bytes_total";
		}
		// The disks of this machine (XDISK).
		EXPECT_TRUE(disks) << [&] {
			std::string names;
			for (const rw_decoded_series &s : series)
				for (const auto &[k, v] : s.labels)
					if (k == "__name__")
						names += v + " ";
			return names;
		}();
	}

	// An endpoint that cannot be reached: the unit fails (and restarts).
	run_options down{.env = {"LORV_SAMPLING=1", "LORV_REMOTE_WRITE_URL=http://127.0.0.1:" +
							      std::to_string(unused_loopback_port()) + "/api/v1/write",
				 "LORV_REMOTE_WRITE_ARGS=--attempts 2 --retry-delay 10"}};
	r = run_isolated({"/bin/sh", "-c", script}, down);
	EXPECT_EQ(r.status, 2) << r.err;
	EXPECT_NE(r.err.find("not sent after 2 attempts"), std::string::npos) << r.err;
}

// systemd's own rating of each unit's sandbox (0 safest, 10 none), read
// from its report's last line: "-> Overall exposure level for NAME: 0.9 SAFE".
double exposure(const std::string &unit)
{
	run_result r = run_isolated({"/usr/bin/systemd-analyze", "security", "--offline=yes", "--no-pager",
				     LORV_BINARY_DIR "/systemd/" + unit});
	EXPECT_EQ(r.status, 0) << r.err;
	const std::string key = "Overall exposure level for " + unit + ": ";
	size_t at = r.out.find(key);
	if (at == std::string::npos) {
		ADD_FAILURE() << r.out << r.err;
		return 10;
	}
	return std::stod(r.out.substr(at + key.size()));
}

TEST(Units, EveryServiceIsRatedSafeBySystemd)
{
	for (const char *unit : SERVICES) {
		const double level = exposure(unit);
		EXPECT_LE(level, 2.5) << unit;
		const std::string text = read_file(LORV_BINARY_DIR "/systemd/" + std::string(unit));
		EXPECT_EQ(unit_value(text, "User"), "lorv") << unit;
		EXPECT_EQ(unit_value(text, "CapabilityBoundingSet"), "") << unit;
		EXPECT_NE(text.find("\nCapabilityBoundingSet=\n"), std::string::npos) << unit;
		EXPECT_EQ(unit_value(text, "NoNewPrivileges"), "yes") << unit;
		EXPECT_EQ(unit_value(text, "ProtectSystem"), "strict") << unit;
		// The daily directory is the only place written (the shipper's
		// position is in its own state directory); the network only for
		// the units that send.
		const std::string name = unit;
		const bool sends = name == "lorv-remote-write.service" || name == "lorv-ship.service";
		const std::string rw = unit_value(text, "ReadWritePaths");
		EXPECT_TRUE(rw == "/var/log/kx" || (rw.empty() && sends)) << unit << ": " << rw;
		const std::string families = unit_value(text, "RestrictAddressFamilies");
		EXPECT_EQ(families, sends ? "AF_UNIX AF_INET AF_INET6" : "AF_UNIX") << unit;
	}
}

// The user the units run as, created by the shipped sysusers.d line.
TEST(Units, TheUnitsUserOwnsTheDailyDirectory)
{
	const std::string users = read_file(LORV_SOURCE_DIR "/packaging/sysusers.d/lorv.conf");
	EXPECT_NE(users.find("\nu lorv - "), std::string::npos) << users;
	const std::string dirs = read_file(LORV_SOURCE_DIR "/packaging/tmpfiles.d/lorv.conf");
	EXPECT_NE(dirs.find("\nd /var/log/kx 0755 lorv lorv -\n"), std::string::npos) << dirs;
	EXPECT_NE(dirs.find("\nZ /var/log/kx - lorv lorv -\n"), std::string::npos) << dirs;
}

// The names and item counts of a file's activities, from its first sample.
std::map<std::string, size_t> recorded_items(const std::string &file)
{
	nlohmann::json dump = dump_json(file);
	std::map<std::string, size_t> items;
	for (const auto &a : dump["activities"])
		items[a["name"]] = 0;
	for (const auto &rec : dump["records"]) {
		if (rec["type"] != "sample")
			continue;
		for (auto it = rec["data"].begin(); it != rec["data"].end(); ++it)
			items[it.key()] = it.value().is_array() ? it.value().size() : 1;
		break;
	}
	return items;
}

// Every activity and item recorded as root is recorded as the units' user
// within the part of the sandbox that decides what may be read: another
// uid with no capability and no new privileges, processes of others
// hidden in /proc, /sys read-only, private /tmp and homes.
TEST(Units, TheUnitsUserRecordsWhatRootRecords)
{
	LORV_REQUIRE_NAMESPACES();
	ASSERT_EQ(geteuid(), 0u) << "run as root: the comparison needs both";
	temp_dir log;
	const std::string kx = log.file("kx");
	std::filesystem::create_directories(kx);
	// A uid and gid of no one on this machine stand for the units' user.
	const std::string uid = "64999";
	ASSERT_EQ(chown(kx.c_str(), 64999, 64999), 0);
	ASSERT_EQ(chmod(kx.c_str(), 0755), 0);
	ASSERT_EQ(chmod(log.path().c_str(), 0755), 0);
	run_options opt{.mounts = {{log.path(), "/var/log"}}};

	run_result root = run_isolated({"lorv", "-S", "XALL", "1", "1", "/var/log/kx/root"}, opt);
	ASSERT_EQ(root.status, 0) << root.err;
	const std::string sandbox =
		"mount -t proc -o hidepid=invisible proc /proc && mount -o bind,remount,ro /sys &&"
		" mount -t tmpfs lorvtmp /tmp && mount -t tmpfs lorvhome /home && mount -t tmpfs lorvroot /root &&"
		" exec setpriv --reuid " + uid + " --regid " + uid + " --clear-groups --no-new-privs"
		" --bounding-set -all --inh-caps -all \"$@\"";
	// The program is run from /var/log: the build tree may lie under /tmp,
	// which the sandbox covers.
	std::filesystem::copy_file(binary_path("lorv"), log.file("lorv"));
	ASSERT_EQ(chmod(log.file("lorv").c_str(), 0755), 0);
	run_result user = run_isolated(
		{"/bin/sh", "-c", sandbox, "sh", "/var/log/lorv", "-S", "XALL", "1", "1", "/var/log/kx/user"}, opt);
	ASSERT_EQ(user.status, 0) << user.err;
	EXPECT_EQ(user.err, "");
	struct stat st {};
	ASSERT_EQ(stat((kx + "/user").c_str(), &st), 0);
	EXPECT_EQ(st.st_uid, 64999u);

	const std::map<std::string, size_t> as_root = recorded_items(kx + "/root");
	const std::map<std::string, size_t> as_user = recorded_items(kx + "/user");
	EXPECT_GE(as_root.size(), 19u);
	EXPECT_EQ(as_user, as_root);
}

} // namespace
