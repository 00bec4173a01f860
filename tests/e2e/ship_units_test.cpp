// The units of a host that ships: the long-running collector and the
// shipper that follows its files.  Their settings are read from the unit
// files and their command lines run as systemd runs them (the variables
// expanded as systemd expands them: $NAME as words, ${NAME} as one), with
// /var/log private to the test.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/fake_endpoint.h"
#include "tests/support/fixture.h"
#include "tools/remote_write/rw_batch.h"

namespace {

std::string unit_text(const std::string &unit)
{
	return read_file(LORV_BINARY_DIR "/systemd/" + unit);
}

std::vector<std::string> unit_values(const std::string &text, const std::string &key)
{
	std::vector<std::string> out;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		if (line.rfind(key + "=", 0) == 0)
			out.push_back(line.substr(key.size() + 1));
	return out;
}

std::string unit_value(const std::string &text, const std::string &key)
{
	std::vector<std::string> v = unit_values(text, key);
	return v.empty() ? "" : v.back();
}

// ExecStart= as systemd runs it: $NAME splits into words, ${NAME} is one
// word; the installed programs are the ones under test.
std::vector<std::string> command_line(const std::string &text, const std::map<std::string, std::string> &env)
{
	std::istringstream w(unit_value(text, "ExecStart"));
	std::vector<std::string> out;
	for (std::string word; w >> word;) {
		if (word.size() > 1 && word[0] == '$' && word[1] != '{') {
			std::istringstream v(env.at(word.substr(1)));
			for (std::string part; v >> part;)
				out.push_back(part);
			continue;
		}
		for (size_t at; (at = word.find("${")) != std::string::npos;) {
			size_t end = word.find('}', at);
			word.replace(at, end - at + 1, env.at(word.substr(at + 2, end - at - 2)));
		}
		std::string name = std::filesystem::path(word).filename();
		if (word[0] == '/' && (name == "lorv" || name == "lorvdump"))
			word = binary_path(name);
		out.push_back(word);
	}
	return out;
}

const std::string SANDBOX[] = {"NoNewPrivileges=yes",
			       "ProtectSystem=strict",
			       "ProtectHome=yes",
			       "PrivateTmp=yes",
			       "CapabilityBoundingSet=",
			       "SystemCallFilter=@system-service",
			       "MemoryDenyWriteExecute=yes",
			       "LockPersonality=yes",
			       "User=lorv",
			       "EnvironmentFile=-/etc/default/lorv"};

std::vector<int64_t> sample_times(const nlohmann::json &dump, std::vector<std::string> *types = nullptr)
{
	std::vector<int64_t> t;
	for (const auto &r : dump["records"]) {
		if (types)
			types->push_back(r["type"]);
		if (r["type"] == "sample")
			t.push_back(r["timestamp"]);
	}
	return t;
}

// The collector killed (as the OOM killer kills it) and started again, as
// Restart=always does: the daily file holds a sample for every second a
// collector ran, a restart record where the second began, and nothing
// for the seconds between.
TEST(ShipUnits, CollectorKilledIsStartedAgainAndTheGapIsTheSamplesNotTaken)
{
	LORV_REQUIRE_NAMESPACES();
	const std::string unit = unit_text("lorv-daily.service");
	EXPECT_EQ(unit_value(unit, "Restart"), "always");
	EXPECT_EQ(unit_value(unit, "Type"), "simple");
	EXPECT_EQ(unit_value(unit, "ReadWritePaths"), "/var/log/kx");
	EXPECT_EQ(unit_value(unit, "Conflicts"), "lorv-collect.timer");
	for (const std::string &line : SANDBOX)
		EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line;
	// Disk names come from /dev/disk/by-id: devices closed, not hidden.
	EXPECT_EQ(unit_value(unit, "DevicePolicy"), "closed");
	std::vector<std::string> env = unit_values(unit, "Environment");
	EXPECT_EQ(env, (std::vector<std::string>{"LORV_INTERVAL=10", "\"LORV_ACTIVITIES=-S XDISK\""}));

	std::vector<std::string> argv =
		command_line(unit, {{"LORV_ACTIVITIES", "-S XDISK"}, {"LORV_INTERVAL", "1"}});
	ASSERT_EQ(argv, (std::vector<std::string>{binary_path("lorv"), "-F", "-L", "-S", "XDISK", "1", "-"}));

	temp_dir log;
	std::filesystem::create_directories(log.path() + "/kx");
	run_result first =
		run_isolated(argv, {.mounts = {{log.path(), "/var/log"}}, .signals = {{3500, SIGKILL}}});
	EXPECT_EQ(first.status, 128 + SIGKILL) << first.err;
	const int64_t killed = time(nullptr);
	sleep(2);
	const int64_t restarted = time(nullptr);
	run_result second =
		run_isolated(argv, {.mounts = {{log.path(), "/var/log"}}, .signals = {{2500, SIGKILL}}});
	EXPECT_EQ(second.status, 128 + SIGKILL) << second.err;
	EXPECT_EQ(second.err, "");

	std::vector<std::string> files;
	for (const auto &e : std::filesystem::directory_iterator(log.path() + "/kx"))
		files.push_back(e.path());
	ASSERT_EQ(files.size(), 1u);
	std::vector<std::string> types;
	std::vector<int64_t> t = sample_times(dump_json(files[0]), &types);
	EXPECT_EQ(std::count(types.begin(), types.end(), "sample"), static_cast<long>(types.size()));
	// One a second while a collector ran, and one gap.
	size_t first_count = 0;
	for (size_t i = 1; i < t.size(); ++i) {
		if (t[i] - t[i - 1] == 1)
			continue;
		EXPECT_EQ(first_count, 0u) << "a second gap at " << i;
		first_count = i;
	}
	ASSERT_GE(first_count, 3u);
	ASSERT_GE(t.size() - first_count, 2u);
	// The gap: the seconds from the kill to the new start, no more.
	EXPECT_LE(t[first_count - 1], killed);
	EXPECT_GE(t[first_count], restarted);
	EXPECT_LE(t[first_count] - t[first_count - 1], restarted - killed + 2);
}

// The shipping unit pulls the collector in, is restarted always, keeps
// its position in its state directory, and its command line follows the
// daily directory.
TEST(ShipUnits, ShipperUnitFollowsTheDailyFilesFromItsStateDirectory)
{
	LORV_REQUIRE_NAMESPACES();
	const std::string unit = unit_text("lorv-ship.service");
	EXPECT_EQ(unit_value(unit, "Restart"), "always");
	EXPECT_EQ(unit_value(unit, "Wants"), "lorv-daily.service network-online.target");
	EXPECT_EQ(unit_value(unit, "After"), "lorv-daily.service network-online.target");
	EXPECT_EQ(unit_value(unit, "StateDirectory"), "lorv-ship");
	EXPECT_EQ(unit_value(unit, "RestrictAddressFamilies"), "AF_UNIX AF_INET AF_INET6");
	for (const std::string &line : SANDBOX)
		EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line;
	// No pipe that would hide a dead collector.
	EXPECT_EQ(unit_value(unit, "ExecStart").find('|'), std::string::npos);

	temp_dir log, state;
	std::filesystem::create_directories(log.path() + "/kx");
	run_result rec = run_isolated({"lorv", "-S", "XDISK", "1", "2", "/var/log/kx/kx20261231"},
				      {.mounts = {{log.path(), "/var/log"}}});
	ASSERT_EQ(rec.status, 0) << rec.err;
	fake_endpoint ep({}, {204, ""});
	std::vector<std::string> argv =
		command_line(unit, {{"LORV_REMOTE_WRITE_URL", ep.url()},
				    {"LORV_REMOTE_WRITE_ARGS", "--label site=unit --max-delay 500"}});
	ASSERT_EQ(argv[0], binary_path("lorvdump"));
	// systemd's StateDirectory= sets STATE_DIRECTORY; the shipper runs
	// until it is stopped.
	run_result r = run_isolated(argv, {.mounts = {{log.path(), "/var/log"}},
					   .env = {"STATE_DIRECTORY=" + state.path()},
					   .signals = {{3000, SIGTERM}}});
	EXPECT_EQ(r.status, 0) << r.err; // SIGTERM: what waits is sent, then it ends
	EXPECT_EQ(r.err, "");
	size_t samples = 0;
	for (const fake_request &q : ep.requests()) {
		std::vector<rw_decoded_series> series;
		ASSERT_TRUE(rw_decode(q.body, series));
		for (const rw_decoded_series &s : series) {
			std::map<std::string, std::string> l(s.labels.begin(), s.labels.end());
			EXPECT_EQ(l["site"], "unit");
			if (l["__name__"] == "lorv_context_switches_total")
				samples += s.samples.size();
		}
	}
	EXPECT_EQ(samples, 2u);
	EXPECT_NE(read_file(state.path() + "/position").find("file kx20261231\n"), std::string::npos);
}

} // namespace
