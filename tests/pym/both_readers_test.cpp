// The rules pym and lorvdump share, checked on both with the same files:
// how a time without a zone is read.
#include "tests/pym/pym_support.h"

using namespace pymt;

namespace {

constexpr int64_t T0 = 1766484000; // 2025-12-23T10:00:00Z

run_result run_tool(const std::string &tool, std::vector<std::string> args, std::vector<std::string> env)
{
	args.insert(args.begin(), tool);
	run_options o;
	o.env = std::move(env);
	o.timeout_seconds = 30;
	return run_isolated(args, o);
}

// Samples a minute apart from 10:00Z to 10:10Z.
std::string minutes_file(temp_dir &d)
{
	std::string f = d.file("w.kx");
	kx_file k(f, {{A_CPU, 1}, {A_PCSW}});
	for (int i = 0; i <= 10; ++i) {
		k.set(A_PCSW, 0, "context_switches", static_cast<uint64_t>(i) * 600);
		k.sample(100 + static_cast<uint64_t>(i) * 6000, T0 + i * 60);
	}
	return f;
}

// The first time each reader keeps: lorvdump's first record, pym's first
// interval's start.
std::string first_time(const std::string &tool, const std::string &out)
{
	const std::string key = tool == "pym" ? "\"start\":\"" : "\"time\":\"";
	size_t at = out.find(key);
	return at == std::string::npos ? "" : out.substr(at + key.size(), 20);
}

TEST(BothReaders, TimesWithoutAZoneAreLocalOrUtcWithUtc)
{
	temp_dir d;
	const std::string f = minutes_file(d);
	struct time_case {
		const char *since;
		bool utc;
		const char *want; // the first time kept
	};
	// TZ=CET-1 is one hour ahead of UTC: 11:02 there is 10:02Z.
	const time_case cases[] = {
		{"11:02", false, "2025-12-23T10:02:00Z"},
		{"2025-12-23T11:02", false, "2025-12-23T10:02:00Z"},
		{"2025-12-23 11:02:00", false, "2025-12-23T10:02:00Z"},
		{"10:02", true, "2025-12-23T10:02:00Z"},
		{"2025-12-23T10:04", true, "2025-12-23T10:04:00Z"},
		{"10:04", false, "2025-12-23T10:00:00Z"}, // 09:04Z: from the first record
		{"2025-12-23T10:03:00Z", false, "2025-12-23T10:03:00Z"},
		{"2025-12-23T10:03:00Z", true, "2025-12-23T10:03:00Z"},
	};
	for (const char *tool : {"pym", "lorvdump"}) {
		for (const time_case &c : cases) {
			SCOPED_TRACE(std::string(tool) + " --since " + c.since + (c.utc ? " --utc" : ""));
			std::vector<std::string> args = {std::string(tool) == "pym" ? "--json" : "--jsonl", "-a",
							 std::string(tool) == "pym" ? "pcsw" : "A_PCSW"};
			if (c.utc)
				args.push_back("--utc");
			args.insert(args.end(), {"--since", c.since, f});
			run_result r = run_tool(tool, args, {"TZ=CET-1"});
			ASSERT_EQ(r.status, 0) << r.err;
			EXPECT_EQ(first_time(tool, r.out), c.want) << r.out;
		}
	}
}

} // namespace
