// The rules pym and lorvdump share, checked on both with the same files:
// how a time without a zone is read, what of a directory is read, how
// names from the host are written, the memory a huge record takes.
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
			std::vector<std::string> args = {std::string(tool) == "pym" ? "--json" : "--jsonl",
							 "-a",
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
		 {"# evil\\x1b[2Jhost (", "\n10:00:10  eth\\x1b[31m\"0 ",
		  "\n10:00:10  wl\\xc2\\x9b\\xff\\\\n "}},
		{"pym",
		 {"--csv", "-a", "net_dev"},
		 {R"(,evil\x1b[2Jhost,"eth\x1b[31m""0",)", R"(,evil\x1b[2Jhost,wl\xc2\x9b\xff\\n,)"}},
		{"pym",
		 {"--changed", "0", "--compare", f, "--since", "0", "--until", "2000000000", "-a", "net_dev"},
		 {"\nnet_dev  eth\\x1b[31m\"0 "}},
	};
	for (const escape_case &c : cases) {
		std::vector<std::string> args = c.args;
		if (std::find(args.begin(), args.end(), "--compare") == args.end())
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
		run_result r = run_tool(
			tool, {pym ? "--json" : "--jsonl", "--since", "2025-12-23T00:00Z", dir}, {"TZ=UTC0"});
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

// Whether the sanitizers' runtime is in: it maps terabytes of shadow, so
// that no limit on the address space can be set under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// Two samples of one record of 64 MiB each: 2 processors' worth of
// 2790000 interrupt rows of 12 bytes (2 x 2790000 x 12 = 66960000 bytes,
// within the decoder's bound of 67108864), compressed to a few kB.  The
// rows of all processors are named apart (7 hexadecimal digits) so that
// pym keeps its first 262144 items and leaves out the rest.
void write_huge_record_file(const std::string &plain)
{
	constexpr int ROWS = 2790000;
	{
		kx_file k(plain, {{A_CPU, 2}, {A_IRQ, 2, ROWS}}, 2);
		const field_desc *name = find_field(*activity(A_IRQ).layout, "irq_name");
		ASSERT_NE(name, nullptr);
		const size_t size = activity(A_IRQ).layout->size;
		unsigned char *rows = k.item(A_IRQ, 0, 0);
		for (int i = 0; i < ROWS; ++i)
			std::snprintf(reinterpret_cast<char *>(rows + i * size + name->offset), name->width,
				      "%07x", i);
		k.sample(100, T0);
		k.sample(1100, T0 + 10);
	}
}

std::string huge_record_file(temp_dir &d)
{
	const std::string plain = d.file("huge.kx");
	write_huge_record_file(plain);
	run_result z = run_isolated({"/usr/bin/zstd", "-q", "--rm", "-o", plain + ".zst", plain});
	EXPECT_EQ(z.status, 0) << z.err;
	return plain + ".zst";
}

// The modes, each with the output it must hold when it is read whole.
struct mode_case {
	const char *tool;
	std::vector<std::string> args;
	const char *want; // in the output
};

std::vector<mode_case> streaming_modes(const std::string &page)
{
	// The last row of the last record (item 1, processor 0) closes the dump.
	return {
		{"lorvdump",
		 {},
		 "  A_IRQ[5579999] cpu=0 irq_name=\"02a926f\": irq_count=0 irq_name=\"\"\nend: complete\n"},
		{"lorvdump", {"--json"}, "\n ],\n \"complete\": true\n}\n"},
		{"lorvdump", {"--jsonl"}, "\n{\"type\":\"end\",\"complete\":true}\n"},
		// (The text shows 10 of the 2^18 items the model keeps, all idle,
		// and says how many more.)
		{"pym", {"-a", "irq"}, "262134 more items"},
		{"pym", {"--json", "-a", "irq"}, "\"item\":{\"cpu\":\"all\",\"irq_name\":\"003ffff\"}"},
		{"pym", {"--csv", "-a", "irq"}, ",all,003ffff,"},
		{"pym", {"--html", page, "-a", "irq"}, ""},
	};
}

// A record of 64 MiB is read in the memory of the record (two for pym,
// whose interval joins two) and a constant, its items printed as they
// are decoded: lorvdump --jsonl took 5.96 GB on it.  (The sanitizers'
// quarantine of freed blocks is turned off, or it alone would hold
// hundreds of megabytes.)
TEST(BothReaders, AHugeRecordInTheMemoryOfTheRecord)
{
	temp_dir d;
	const std::string z = huge_record_file(d);
	const char *asan = std::getenv("ASAN_OPTIONS");
	const long record_kb = 66960000 / 1024;
	for (const mode_case &c : streaming_modes(d.file("page.html"))) {
		SCOPED_TRACE(std::string(c.tool) + " " + (c.args.empty() ? "" : c.args[0]));
		// Under the sanitizers, where each run takes minutes, the two
		// forms of the report (the plain build runs them all).
		if (SANITIZED && !(c.args.size() == 1 && c.args[0] == "--jsonl") &&
		    !(std::string(c.tool) == "pym" && c.args[0] == "-a"))
			continue;
		std::vector<std::string> argv = {
			"/bin/sh", "-c", "/usr/bin/time -f %M \"$0\" \"$@\" > \"$OUT\"", binary_path(c.tool)};
		argv.insert(argv.end(), c.args.begin(), c.args.end());
		argv.push_back(z);
		run_result r = run_isolated(argv, {.env = {std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
								   ":quarantine_size_mb=0",
							   "OUT=" + d.file("out"), "TZ=UTC0"},
						   .timeout_seconds = 300});
		ASSERT_EQ(r.status, 0) << r.err;
		const long peak_kb = std::atol(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1).c_str());
		// pym also keeps its 262144 items: 512 bytes each in the text
		// report and its other forms, 2 kB in the page, whose charts hold
		// every item's values (three times that under the sanitizers,
		// whose redzones weigh on small blocks).
		const bool pym = std::string(c.tool) == "pym";
		const bool page = pym && c.args[0] == "--html";
		const long item_bytes = (page ? 2048 : 512) * (SANITIZED ? 3 : 1);
		const long bound = (pym ? 2 : 1) * record_kb + (pym ? 262144 * item_bytes / 1024 : 0) + 96 * 1024;
		EXPECT_GT(peak_kb, record_kb);
		EXPECT_LT(peak_kb, bound) << "peak resident size, kB";
		const std::string out = read_file(d.file("out"));
		EXPECT_NE(out.find(c.want), std::string::npos)
			<< out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
	}
	if (!SANITIZED) {
		EXPECT_NE(read_file(d.file("page.html")).find("003ffff"), std::string::npos);
	}
}

// Memory that cannot be had ends every mode of both programs with "out of
// memory" and status 2, never an abort: under a limit of 60 MB on the
// address space, which the programs need for a small file but which
// cannot hold the huge record.
TEST(BothReaders, MemoryThatCannotBeHadIsOutOfMemory)
{
	if (SANITIZED)
		GTEST_SKIP() << "covered by the plain build: no limit on the address space holds the "
				"sanitizers' shadow";
	temp_dir d;
	const std::string z = huge_record_file(d), small = minutes_file(d);
	std::vector<mode_case> modes = streaming_modes(d.file("page.html"));
	modes.push_back({"lorvdump", {"--csv"}, ""});
	modes.push_back({"lorvdump", {"--openmetrics"}, ""});
	modes.push_back(
		{"lorvdump", {"--remote-write", "http://127.0.0.1:9/api/v1/write", "--attempts", "1"}, ""});
	modes.push_back({"pym", {"--summary", "-a", "irq"}, ""});
	modes.push_back({"pym", {"-a", "irq", "--compare"}, ""});
	for (const mode_case &c : modes) {
		for (const std::string &input : {small, z}) {
			const bool huge = input == z;
			SCOPED_TRACE(std::string(c.tool) + " " + (c.args.empty() ? "" : c.args[0]) +
				     (huge ? " huge" : " small"));
			std::vector<std::string> argv = {"/bin/sh", "-c",
							 "ulimit -v 60000 && exec \"$0\" \"$@\"",
							 binary_path(c.tool)};
			argv.insert(argv.end(), c.args.begin(), c.args.end());
			argv.push_back(input);
			if (c.args.size() > 2 && c.args[2] == "--compare")
				argv.push_back(input); // the same file twice
			run_result r = run_isolated(argv, {.env = {"TZ=UTC0"}, .timeout_seconds = 120});
			if (!huge) {
				// The limit leaves room for the program itself (the
				// small file's remote write finds no endpoint).
				EXPECT_EQ(r.err.find("out of memory"), std::string::npos) << r.err;
				continue;
			}
			EXPECT_EQ(r.status, 2) << r.err;
			EXPECT_NE(r.err.find(std::string(c.tool) + ": out of memory\n"), std::string::npos)
				<< r.err;
		}
	}
}

} // namespace
