// lorvdump's command line read in process: which mode a line asks for,
// what each option gives, and the statuses and messages of the lines that
// are refused.  The usage line and the options are those of lorvdump(1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/lorvdump/command_line.h"

namespace {

const std::string USAGE = "usage: lorvdump [--json|--jsonl|--csv|--openmetrics] [-a activities] [--since time] "
			  "[--until time] [--utc] file|dir|-...\n";

struct parsed {
	std::optional<int> status;
	lorvdump_command c;
	std::string message;
};

parsed parse(std::vector<std::string> args)
{
	args.insert(args.begin(), "lorvdump");
	std::vector<const char *> argv;
	for (const std::string &a : args)
		argv.push_back(a.c_str());
	parsed p;
	p.status = parse_command_line(static_cast<int>(argv.size()), argv.data(), p.c, p.message);
	return p;
}

TEST(CommandLine, TheDefaultModeTakesEveryFormOfItsOptions)
{
	parsed p = parse({"--csv", "-aA_CPU,cpu", "-a", "A_NET_DEV", "--since", "-10m", "--until=2026-12-22T10:00:00Z",
			  "--utc", "day", "-", "dir"});
	ASSERT_FALSE(p.status) << p.message;
	EXPECT_EQ(p.c.mode, lorvdump_mode::dump);
	EXPECT_EQ(p.c.dump.render, &csv_renderer);
	EXPECT_EQ(p.c.dump.sel.activities, (std::vector<std::string>{"A_CPU", "A_CPU", "A_NET_DEV"}));
	ASSERT_TRUE(p.c.dump.sel.since);
	EXPECT_EQ(p.c.dump.sel.since->form, time_form::back);
	EXPECT_EQ(p.c.dump.sel.since->seconds, 600);
	ASSERT_TRUE(p.c.dump.sel.until);
	EXPECT_EQ(p.c.dump.sel.until->form, time_form::instant);
	EXPECT_EQ(p.c.dump.sel.until->seconds, 1797933600); // 20809 days and 10 hours
	EXPECT_EQ(p.c.dump.sel.refs.zone, zoneless::utc);
	EXPECT_EQ(p.c.dump.operands, (std::vector<std::string>{"day", "-", "dir"}));
	EXPECT_TRUE(p.message.empty());
}

TEST(CommandLine, TheDefaultModesDefaultsAndRepeats)
{
	parsed p = parse({"f"});
	ASSERT_FALSE(p.status) << p.message;
	EXPECT_EQ(p.c.dump.render, &text_renderer);
	EXPECT_TRUE(p.c.dump.sel.activities.empty());
	EXPECT_FALSE(p.c.dump.sel.since);
	EXPECT_EQ(p.c.dump.sel.refs.zone, zoneless::local);
	// The same form twice is that form; a time given twice, the last.
	p = parse({"--json", "--json", "--since", "1", "--since", "2", "f"});
	ASSERT_FALSE(p.status) << p.message;
	EXPECT_EQ(p.c.dump.render, &json_renderer);
	EXPECT_EQ(p.c.dump.sel.since->seconds, 2);
	for (auto [flag, want] : {std::pair{"--jsonl", &jsonl_renderer}, std::pair{"--openmetrics", &openmetrics_renderer}})
		EXPECT_EQ(parse({flag, "f"}).c.dump.render, want) << flag;
}

TEST(CommandLine, TheDefaultModesUsageErrors)
{
	struct refused {
		std::vector<std::string> args;
		std::string says; // the line before the usage line; empty: the usage line alone
	};
	const refused cases[] = {
		{{}, ""},
		{{"--csv"}, ""},
		{{"--json", "--csv", "f"}, "lorvdump: choose one of --json, --jsonl, --csv and --openmetrics\n"},
		{{"--bogus", "f"}, "lorvdump: unexpected argument \"--bogus\"\n"},
		{{"f", "-x"}, "lorvdump: unexpected argument \"-x\"\n"},
		{{"-a", "A_NOPE", "f"}, "lorvdump: unknown activity \"A_NOPE\"\n"},
		{{"-a", "A_CPU,", "f"}, "lorvdump: unknown activity \"\"\n"},
		{{"--since", "yesterday", "f"},
		 "lorvdump: bad time \"yesterday\": seconds since the Epoch or ISO 8601 (2026-12-22T10:00:00Z)\n"},
		{{"--until", "", "f"}, "lorvdump: bad time \"\": seconds since the Epoch or ISO 8601 (2026-12-22T10:00:00Z)\n"},
	};
	for (const refused &r : cases) {
		parsed p = parse(r.args);
		SCOPED_TRACE(r.args.empty() ? "(nothing)" : r.args[0]);
		ASSERT_TRUE(p.status);
		EXPECT_EQ(*p.status, 2);
		EXPECT_EQ(p.message, r.says + USAGE);
		EXPECT_TRUE(p.c.help.empty());
	}
	// A missing value, in CLI11's words, and the usage line.
	for (const char *opt : {"-a", "--since", "--until"}) {
		parsed p = parse({opt});
		ASSERT_TRUE(p.status);
		EXPECT_EQ(*p.status, 2);
		EXPECT_TRUE(p.message.starts_with(std::string("lorvdump: ") + opt)) << p.message;
		EXPECT_TRUE(p.message.ends_with(USAGE)) << p.message;
	}
}

TEST(CommandLine, HelpInEachMode)
{
	parsed p = parse({"--help"});
	ASSERT_TRUE(p.status);
	EXPECT_EQ(*p.status, 0);
	EXPECT_TRUE(p.c.help.starts_with(USAGE + "\n")) << p.c.help;
	EXPECT_NE(p.c.help.find("  --openmetrics   "), std::string::npos);
	EXPECT_EQ(parse({"-h"}).c.help, p.c.help);
	p = parse({"--remote-write", "http://h/w", "--help"});
	ASSERT_TRUE(p.status);
	EXPECT_EQ(*p.status, 0);
	EXPECT_NE(p.c.help.find("--bearer-token-file"), std::string::npos);
	EXPECT_NE(p.c.help.find("--max-ahead"), std::string::npos);
	p = parse({"--serve", "x", "--help"});
	ASSERT_TRUE(p.status);
	EXPECT_EQ(*p.status, 0);
	EXPECT_NE(p.c.help.find("--max-connections-per-client"), std::string::npos);
}

TEST(CommandLine, RemoteWriteAnywhereOnTheLine)
{
	parsed p = parse({"-a", "A_CPU", "day", "--remote-write", "http://h:9090/api/v1/write", "--label", "a=b",
			  "--label=c=d", "--batch-samples", "50", "--since", "2026-12-22T10:00:00Z", "--summary"});
	ASSERT_FALSE(p.status) << p.message;
	EXPECT_EQ(p.c.mode, lorvdump_mode::remote_write);
	const remote_write_command &r = p.c.remote_write;
	EXPECT_EQ(r.o.url, "http://h:9090/api/v1/write");
	EXPECT_EQ(r.path, "day");
	EXPECT_EQ(r.labels, (std::vector<std::string>{"a=b", "c=d"}));
	EXPECT_EQ(r.batch_samples, 50u);
	EXPECT_TRUE(r.batch_given);
	EXPECT_TRUE(r.summary);
	EXPECT_TRUE(r.chosen);
	EXPECT_EQ(r.sel.activities, (std::vector<std::string>{"A_CPU"}));
	EXPECT_EQ(r.sel.since->seconds, 1797933600);

	p = parse({"--remote-write=http://h/w", "--follow", "/var/log/kx", "--once"});
	ASSERT_FALSE(p.status) << p.message;
	EXPECT_EQ(p.c.remote_write.so.dir, "/var/log/kx");
	EXPECT_TRUE(p.c.remote_write.so.once);
	EXPECT_FALSE(p.c.remote_write.chosen);
	EXPECT_FALSE(p.c.remote_write.batch_given);
}

TEST(CommandLine, RemoteWritesUsageErrors)
{
	struct refused {
		std::vector<std::string> args;
		const char *says;
	};
	const refused cases[] = {
		{{"--remote-write", "http://h/w", "--since", "-10m", "f"},
		 "lorvdump: --remote-write takes no time counted back (\"-10m\")\n"},
		{{"--remote-write", "http://h/w", "-a", "A_NOSUCH", "f"}, "lorvdump: unknown activity \"A_NOSUCH\"\n"},
		{{"--remote-write", "http://h/w", "--attempts", "0", "f"}, "--attempts"},
		{{"--remote-write", "http://h/w", "--json", "f"}, "--json"},
		{{"--remote-write", "http://h/w", "f", "g"}, "g"},
	};
	for (const refused &r : cases) {
		parsed p = parse(r.args);
		SCOPED_TRACE(r.says);
		ASSERT_TRUE(p.status);
		EXPECT_EQ(*p.status, 2);
		EXPECT_NE(p.message.find(r.says), std::string::npos) << p.message;
		EXPECT_EQ(p.message.find("usage:"), std::string::npos) << p.message;
	}
}

TEST(CommandLine, Serve)
{
	parsed p = parse({"--serve", "9464", "/var/log/kx", "--threads", "8"});
	ASSERT_FALSE(p.status) << p.message;
	EXPECT_EQ(p.c.mode, lorvdump_mode::serve);
	EXPECT_EQ(p.c.serve.where, "9464");
	EXPECT_EQ(p.c.serve.dir, "/var/log/kx");
	EXPECT_EQ(p.c.serve.threads, 8u);
	EXPECT_EQ(p.c.serve.connections, 256u);
	EXPECT_EQ(p.c.serve.per_client, 16u);
	EXPECT_EQ(p.c.serve.timeout_s, 10u);
	for (const auto &args : {std::vector<std::string>{"--serve", "9464"},
				 std::vector<std::string>{"--serve", "9464", "d", "--threads", "65"},
				 std::vector<std::string>{"--serve", "9464", "d", "--csv"}}) {
		p = parse(args);
		ASSERT_TRUE(p.status);
		EXPECT_EQ(*p.status, EXIT_SERVE_USAGE) << p.message;
	}
	EXPECT_NE(parse({"--serve", "9464"}).message.find("dir is required"), std::string::npos);
}

} // namespace
