// The command lines of the installed service units, run as the units would
// run them: against a fixture system, with /var/log private to the test.
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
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

} // namespace
