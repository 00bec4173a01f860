// The command lines of the installed service units, run as the units would
// run them: against a fixture system, with /var/log private to the test.
#include <ctime>
#include <map>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "rw_batch.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_endpoint.h"
#include "tests/support/fixture.h"

namespace {

// The words of the unit's ExecStart= line, with the installed collector
// replaced by the one under test.
std::vector<std::string> exec_start(const std::string &unit)
{
	std::istringstream in(read_file(LORV_BINARY_DIR "/systemd/" + unit));
	std::string line;
	std::vector<std::string> words;
	while (std::getline(in, line)) {
		if (line.rfind("ExecStart=", 0) != 0)
			continue;
		std::istringstream w(line.substr(10));
		for (std::string word; w >> word;)
			words.push_back(word);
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
	// The sensors library finds the real sysfs through the mount table.
	r.write("/proc/mounts", "sysfs /sys sysfs rw 0 0\n");
	temp_dir log;
	std::filesystem::create_directories(log.path() + "/kx");
	run_options opt{.mounts = {{r.host_path("/proc"), "/proc"},
				   {r.host_path("/sys/devices/system/cpu"), "/sys/devices/system/cpu"},
				   {log.path(), "/var/log"}}};

	std::vector<std::string> boot = exec_start("lorv-boot.service");
	std::vector<std::string> collect = exec_start("lorv-collect.service");
	// The boot record under the timer's lock; the timer's samples with
	// every disk and filesystem.
	ASSERT_EQ(boot, (std::vector<std::string>{binary_path("lorv"), "-L", "-"}));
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
	EXPECT_NE(unit.find("EnvironmentFile=-/etc/default/lorv-remote-write\n"), std::string::npos);
	EXPECT_NE(unit.find("EnvironmentFile=-/etc/sysconfig/lorv-remote-write\n"), std::string::npos);

	// Without an endpoint the unit is skipped.
	std::string condition = shell_script(unit_value(unit, "ExecCondition"));
	EXPECT_NE(run_isolated({"/bin/sh", "-c", condition}).status, 0);
	run_options with_url{.env = {"LORV_REMOTE_WRITE_URL=http://127.0.0.1:9/api/v1/write"}};
	EXPECT_EQ(run_isolated({"/bin/sh", "-c", condition}, with_url).status, 0);

	// With one, as the environment file sets it: two samples a second apart.
	fake_endpoint ep({}, {204, ""});
	run_options opt{.env = {"LORV_SAMPLING=1 2", "LORV_REMOTE_WRITE_URL=" + ep.url(),
				"LORV_REMOTE_WRITE_ARGS=--label site=unit --batch-samples 100000"}};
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
		for (const rw_decoded_series &s : series) {
			std::map<std::string, std::string> l(s.labels.begin(), s.labels.end());
			EXPECT_EQ(l["site"], "unit") << l["__name__"];
		}
	}

	// An endpoint that cannot be reached: the unit fails (and restarts).
	run_options down{.env = {"LORV_SAMPLING=1", "LORV_REMOTE_WRITE_URL=http://127.0.0.1:" +
							      std::to_string(unused_loopback_port()) + "/api/v1/write",
				 "LORV_REMOTE_WRITE_ARGS=--attempts 2 --retry-delay 10"}};
	r = run_isolated({"/bin/sh", "-c", script}, down);
	EXPECT_EQ(r.status, 2) << r.err;
	EXPECT_NE(r.err.find("not sent after 2 attempts"), std::string::npos) << r.err;
}

} // namespace
