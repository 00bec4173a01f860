// The rules pym and lorvdump share, checked on both with the same files:
// how a time without a zone is read, what of a directory is read, how
// names from the host are written.
#include <sys/stat.h>

#include <thread>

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

// Whether out holds a byte that a terminal acts on or that is no UTF-8:
// control characters other than the line ends (and the CSV's CR), and
// unless c0_only (JSON, which writes U+0080 to U+009F as characters), C1
// controls and bytes outside a valid sequence.
std::string raw_control(const std::string &out, bool c0_only = false)
{
	for (size_t i = 0; i < out.size(); ++i) {
		auto c = static_cast<unsigned char>(out[i]);
		bool c1 = c == 0xff ||
			  (c == 0xc2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) < 0xa0);
		if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7f || (c1 && !c0_only))
			return "byte " + std::to_string(c) + " at " + std::to_string(i);
	}
	return "";
}

// Names from the host with an escape sequence, a quote, a C1 control, a
// byte that is no UTF-8 and a backslash: every text, CSV and OpenMetrics
// output shows them escaped, and JSON as they are.
TEST(BothReaders, NamesFromTheHostAreEscaped)
{
	temp_dir d;
	const std::string f = d.file("n.kx");
	const std::string eth = "eth\x1b[31m\"0", wl = "wl\xc2\x9b\xff\\n";
	{
		kx_file k(f, {{A_CPU, 1}, {A_NET_DEV, 2}});
		k.text(A_NET_DEV, 0, "interface", eth).text(A_NET_DEV, 1, "interface", wl);
		k.sample(100, T0);
		k.set(A_NET_DEV, 0, "rx_packets", 50);
		k.sample(1100, T0 + 10);
	}
	set_host(f, "evil\x1b[2Jhost");
	struct escape_case {
		const char *tool;
		std::vector<std::string> args;
		// Each as the output must hold it, by hand from the rules: \xHH
		// for the bytes, \\ for a backslash, \" in quoted values; CSV
		// doubles the quote of a quoted field; OpenMetrics escapes the
		// backslashes of the escaped name once more.
		std::vector<std::string> want;
	};
	const escape_case cases[] = {
		{"lorvdump",
		 {},
		 {R"( nodename="evil\x1b[2Jhost" )", R"( interface="eth\x1b[31m\"0": )",
		  R"( interface="wl\xc2\x9b\xff\\n": )", R"(interface="eth\x1b[31m\"0" duplex=)"}},
		{"lorvdump",
		 {"--csv", "-a", "A_NET_DEV"},
		 {R"(,evil\x1b[2Jhost,"eth\x1b[31m""0",)", R"(,evil\x1b[2Jhost,wl\xc2\x9b\xff\\n,)"}},
		{"lorvdump",
		 {"--openmetrics", "-a", "A_NET_DEV"},
		 {R"(host="evil\\x1b[2Jhost")", R"(interface="eth\\x1b[31m\"0")",
		  R"(interface="wl\\xc2\\x9b\\xff\\\\n")"}},
		{"pym",
		 {"-a", "net_dev"},
		 {"# evil\\x1b[2Jhost (", "\n10:00:10  eth\\x1b[31m\"0 ", "\n10:00:10  wl\\xc2\\x9b\\xff\\\\n "}},
		{"pym",
		 {"--csv", "-a", "net_dev"},
		 {R"(,evil\x1b[2Jhost,"eth\x1b[31m""0",)", R"(,evil\x1b[2Jhost,wl\xc2\x9b\xff\\n,)"}},
		{"pym",
		 {"--compare", f, "--since", "0", "--until", "2000000000", "-a", "net_dev"},
		 {"\nnet_dev eth\\x1b[31m\"0 "}},
	};
	for (const escape_case &c : cases) {
		std::vector<std::string> args = c.args;
		if (args.empty() || args[0] != "--compare")
			args.push_back(f);
		SCOPED_TRACE(std::string(c.tool) + " " + (args.empty() ? "" : args[0]));
		run_result r = run_tool(c.tool, args, {"TZ=UTC0"});
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(raw_control(r.out), "") << r.out;
		for (const std::string &w : c.want)
			EXPECT_NE(r.out.find(w), std::string::npos) << w << "\n" << r.out;
	}
	// JSON has its own escapes: the names read back as they were.
	run_result j = run_tool("lorvdump", {"--jsonl", "-a", "A_NET_DEV", f}, {});
	ASSERT_EQ(j.status, 0) << j.err;
	EXPECT_EQ(raw_control(j.out, true), "") << j.out;
	pym_run p = run_pym({"--json", "-a", "net_dev", f});
	ASSERT_EQ(p.status, 0) << p.err;
	auto rows = of(p, "interval", "net_dev");
	ASSERT_EQ(rows.size(), 2u) << p.out;
	EXPECT_EQ(rows[0]["item"]["interface"], eth);
	EXPECT_EQ(rows[0]["host"], "evil\x1b[2Jhost");
}

// A directory's entries named as daily files that are no regular files
// (a FIFO, which blocked both readers in open for ever, and a directory)
// are skipped with a message; the regular day is read.
TEST(BothReaders, DirectoryEntriesThatAreNoRegularFilesAreSkipped)
{
	temp_dir d;
	const std::string dir = d.file("days");
	ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
	{
		kx_file k(dir + "/kx23", {{A_CPU, 1}, {A_PCSW}});
		k.set(A_PCSW, 0, "context_switches", 0);
		k.sample(100, T0);
		k.set(A_PCSW, 0, "context_switches", 600);
		k.sample(6100, T0 + 60);
	}
	set_created(dir + "/kx23", T0);
	ASSERT_EQ(mkfifo((dir + "/kx24").c_str(), 0644), 0);
	ASSERT_EQ(mkdir((dir + "/kx25").c_str(), 0755), 0);
	for (const char *tool : {"pym", "lorvdump"}) {
		SCOPED_TRACE(tool);
		const bool pym = std::string(tool) == "pym";
		run_result r = run_tool(tool, {pym ? "--json" : "--jsonl", "--since", "2025-12-23T00:00Z", dir},
					{"TZ=UTC0"});
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(first_time(tool, r.out), "2025-12-23T10:00:00Z") << r.out;
		EXPECT_NE(r.err.find(std::string(tool) + ": " + dir + "/kx24: not a regular file, skipped\n"),
			  std::string::npos)
			<< r.err;
		EXPECT_NE(r.err.find(dir + "/kx25: not a regular file, skipped"), std::string::npos) << r.err;
	}
	// Nothing else in the window: no daily file there.
	ASSERT_EQ(unlink((dir + "/kx23").c_str()), 0);
	for (const char *tool : {"pym", "lorvdump"}) {
		SCOPED_TRACE(tool);
		run_result r = run_tool(tool, {"--since", "2025-12-23T00:00Z", dir}, {"TZ=UTC0"});
		EXPECT_EQ(r.status, 2) << r.err;
		EXPECT_NE(r.err.find(dir + ": no daily file in the window"), std::string::npos) << r.err;
	}
}

// A FIFO named on the command line is still read as the stream it is,
// once its writer comes.
TEST(BothReaders, NamedPipeOperandIsReadAsAStream)
{
	temp_dir d;
	const std::string f = minutes_file(d), fifo = d.file("pipe");
	const std::string bytes = read_file(f);
	ASSERT_FALSE(bytes.empty());
	ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
	for (const char *tool : {"pym", "lorvdump"}) {
		SCOPED_TRACE(tool);
		std::thread writer([&] {
			// Opens once the reader has, giving up after 20 s.
			int fd = -1;
			for (int i = 0; i < 2000 && fd < 0; ++i) {
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
				fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
			}
			ASSERT_GE(fd, 0) << "the reader never opened the pipe";
			ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);
			EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
			close(fd);
		});
		const bool pym = std::string(tool) == "pym";
		run_result r = run_tool(tool, {pym ? "--json" : "--jsonl", fifo}, {"TZ=UTC0"});
		writer.join();
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(first_time(tool, r.out), "2025-12-23T10:00:00Z") << r.out;
	}
}

} // namespace
