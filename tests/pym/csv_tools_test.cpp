// CSV for tools: a file per section in a directory (--csv DIR) and one
// long table (--csv-long), read back by Python's csv module; the values
// expected are worked out by hand from the counters written.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/pym/pym_support.h"

using namespace pymt;

namespace {

constexpr int64_t T0 = 1766484000; // 2025-12-23T10:00:00Z

// Two samples 10 s apart: the processor's 1000 ticks are 500 user and 500
// idle (50 % and 50 %); 1000 context switches (100/s); eth0 receives
// 20480 bytes (2 kB/s), lo nothing.
void write_file(const std::string &path)
{
	kx_file k(path, {{A_CPU, 1}, {A_PCSW}, {A_NET_DEV, 2}}, 1);
	for (const char *n : {"user", "nice", "system", "idle", "iowait", "steal", "irq", "softirq", "guest",
			      "guest_nice"})
		k.set(A_CPU, 0, n, 0);
	k.set(A_PCSW, 0, "context_switches", 0);
	k.text(A_NET_DEV, 0, "interface", "eth0").set(A_NET_DEV, 0, "rx_bytes", 0);
	k.text(A_NET_DEV, 1, "interface", "lo").set(A_NET_DEV, 1, "rx_bytes", 0);
	k.sample(1000, T0);
	k.set(A_CPU, 0, "user", 500).set(A_CPU, 0, "idle", 500);
	k.set(A_PCSW, 0, "context_switches", 1000);
	k.set(A_NET_DEV, 0, "rx_bytes", 20480);
	k.sample(2000, T0 + 10);
}

// The rows of CSV files as Python's csv module reads them, by file name,
// and the names in their directory.
const char READ_BACK[] = R"(
import csv, json, os, sys
out = {"files": {}, "listing": {}}
for p in sys.argv[1:]:
    if os.path.isdir(p):
        out["listing"][p] = sorted(os.listdir(p))
        continue
    with open(p, newline="") as f:
        out["files"][os.path.basename(p)] = list(csv.reader(f, strict=True))
print(json.dumps(out))
)";

nlohmann::json read_back(std::vector<std::string> paths)
{
	std::vector<std::string> argv{"/usr/bin/python3", "-c", READ_BACK};
	argv.insert(argv.end(), paths.begin(), paths.end());
	run_result r = run_isolated(argv);
	EXPECT_EQ(r.status, 0) << r.err;
	return nlohmann::json::parse(r.out, nullptr, false);
}

// The row of a table whose first cells are lead; empty when none.
std::vector<std::string> row_of(const nlohmann::json &table, std::vector<std::string> lead)
{
	for (const nlohmann::json &row : table) {
		std::vector<std::string> r = row.get<std::vector<std::string>>();
		if (r.size() >= lead.size() && std::equal(lead.begin(), lead.end(), r.begin()))
			return r;
	}
	return {};
}

// Cell of column name in a row of a table with header h.
std::string cell(const nlohmann::json &table, const std::vector<std::string> &row, const std::string &name)
{
	std::vector<std::string> h = table[0].get<std::vector<std::string>>();
	auto at = std::find(h.begin(), h.end(), name);
	if (at == h.end() || row.size() != h.size())
		return "(no column " + name + ")";
	return row[static_cast<size_t>(at - h.begin())];
}

double number(const std::string &s)
{
	return s.empty() ? NONE : std::strtod(s.c_str(), nullptr);
}

TEST(PymCsvTools, DirectoryHoldsATablePerSection)
{
	temp_dir d;
	std::string f = d.file("a.kx"), dir = d.file("out");
	write_file(f);
	// A file of a former run is replaced whole.
	ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
	std::ofstream(dir + "/cpu.csv") << std::string(5000, 'x') << "\n";
	run_result r = run_isolated({"/bin/sh", "-c", "umask 027 && exec \"$0\" \"$@\"", binary_path("pym"), "-a",
				     "cpu,pcsw,net_dev", "--csv", dir, f},
				    {.env = {"TZ=UTC0"}});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "");
	nlohmann::json j = read_back({dir, dir + "/cpu.csv", dir + "/pcsw.csv", dir + "/net_dev.csv"});
	EXPECT_EQ(j["listing"][dir], nlohmann::json({"cpu.csv", "net_dev.csv", "pcsw.csv"}));
	struct stat st {};
	ASSERT_EQ(stat((dir + "/pcsw.csv").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u); // 0644 less the umask

	const nlohmann::json &cpu = j["files"]["cpu.csv"];
	ASSERT_EQ(cpu.size(), 3u) << cpu.dump(); // header, interval, average
	std::vector<std::string> h = cpu[0].get<std::vector<std::string>>();
	ASSERT_GE(h.size(), 8u);
	EXPECT_EQ(std::vector<std::string>(h.begin(), h.begin() + 8),
		  std::vector<std::string>({"type", "start", "end", "seconds", "host", "cpu", "user[%]", "nice[%]"}));
	for (const char *type : {"interval", "average"}) {
		SCOPED_TRACE(type);
		std::vector<std::string> row = row_of(cpu, {type});
		EXPECT_EQ(cell(cpu, row, "start"), "2025-12-23T10:00:00Z");
		EXPECT_EQ(cell(cpu, row, "end"), "2025-12-23T10:00:10Z");
		EXPECT_EQ(cell(cpu, row, "cpu"), "all");
		EXPECT_DOUBLE_EQ(number(cell(cpu, row, "seconds")), 10);
		EXPECT_DOUBLE_EQ(number(cell(cpu, row, "user[%]")), 50);
		EXPECT_DOUBLE_EQ(number(cell(cpu, row, "idle[%]")), 50);
		EXPECT_DOUBLE_EQ(number(cell(cpu, row, "system[%]")), 0);
	}

	const nlohmann::json &pcsw = j["files"]["pcsw.csv"];
	ASSERT_EQ(pcsw.size(), 3u) << pcsw.dump();
	EXPECT_EQ(pcsw[0], nlohmann::json({"type", "start", "end", "seconds", "host", "index", "context_switches[/s]",
					   "processes_created[/s]"}));
	EXPECT_DOUBLE_EQ(number(cell(pcsw, row_of(pcsw, {"interval"}), "context_switches[/s]")), 100);

	const nlohmann::json &net = j["files"]["net_dev.csv"];
	ASSERT_EQ(net.size(), 5u) << net.dump(); // header, two intervals, two averages
	std::vector<std::string> eth0 = row_of(net, {"interval"}), lo;
	for (const nlohmann::json &row : net)
		if (row[0] == "interval" && cell(net, row.get<std::vector<std::string>>(), "interface") == "lo")
			lo = row.get<std::vector<std::string>>();
	EXPECT_EQ(cell(net, eth0, "interface"), "eth0");
	EXPECT_DOUBLE_EQ(number(cell(net, eth0, "rx_kBps[kB/s]")), 2);
	EXPECT_DOUBLE_EQ(number(cell(net, lo, "rx_kBps[kB/s]")), 0);
	// No link speed: no utilisation, an empty cell.
	EXPECT_EQ(cell(net, eth0, "util_pct[%]"), "");

	// --csv=DIR gives a directory to a single section too.
	std::string one = d.file("one");
	pym_run s = run_pym({"-a", "pcsw", "--csv=" + one, f});
	ASSERT_EQ(s.status, 0) << s.err;
	EXPECT_EQ(read_back({one})["listing"][one], nlohmann::json({"pcsw.csv"}));
}

TEST(PymCsvTools, LongTableOfEveryValue)
{
	temp_dir d;
	std::string f = d.file("a.kx");
	write_file(f);
	pym_run r = run_pym({"-a", "cpu,pcsw,net_dev", "--csv-long", f});
	ASSERT_EQ(r.status, 0) << r.err;
	std::string saved = d.file("long.csv");
	std::ofstream(saved, std::ios::binary) << r.out;
	nlohmann::json t = read_back({saved})["files"]["long.csv"];
	ASSERT_FALSE(t.empty());
	EXPECT_EQ(t[0], nlohmann::json({"time", "section", "item", "column", "value", "unit"}));
	// cpu: 10 values; pcsw: 2; net_dev: 8 values of 2 interfaces.
	EXPECT_EQ(t.size(), 1u + 10 + 2 + 16) << r.out;
	struct want {
		std::vector<std::string> lead; // time, section, item, column
		double value;
		const char *unit;
	};
	const std::string end = "2025-12-23T10:00:10Z";
	const want rows[] = {
		{{end, "cpu", "all", "user"}, 50, "%"},
		{{end, "cpu", "all", "idle"}, 50, "%"},
		{{end, "cpu", "all", "steal"}, 0, "%"},
		{{end, "pcsw", "", "context_switches"}, 100, "/s"},
		{{end, "net_dev", "eth0", "rx_kBps"}, 2, "kB/s"},
		{{end, "net_dev", "lo", "rx_kBps"}, 0, "kB/s"},
		{{end, "net_dev", "eth0", "util_pct"}, NONE, "%"},
	};
	for (const want &w : rows) {
		SCOPED_TRACE(w.lead[1] + " " + w.lead[2] + " " + w.lead[3]);
		std::vector<std::string> row = row_of(t, w.lead);
		ASSERT_EQ(row.size(), 6u) << t.dump();
		if (std::isnan(w.value))
			EXPECT_EQ(row[4], "");
		else
			EXPECT_DOUBLE_EQ(number(row[4]), w.value);
		EXPECT_EQ(row[5], w.unit);
	}
}

TEST(PymCsvTools, RefusedDirectoriesAndFiles)
{
	temp_dir d;
	std::string f = d.file("a.kx"), dir = d.file("out"), victim = d.file("victim");
	write_file(f);
	ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
	ASSERT_EQ(symlink(victim.c_str(), (dir + "/pcsw.csv").c_str()), 0);
	ASSERT_EQ(mkfifo((dir + "/cpu.csv").c_str(), 0644), 0);
	struct bad_case {
		const char *name;
		std::vector<std::string> args;
		std::vector<std::string> messages;
	};
	const bad_case cases[] = {
		// A link is never followed and a FIFO never waited on: both refused.
		{"link and FIFO",
		 {"-a", "cpu,pcsw", "--csv", dir, f},
		 {"out/pcsw.csv: Too many levels of symbolic links", "out/cpu.csv: "}},
		{"a file for DIR", {"-a", "cpu,pcsw", "--csv", f, f}, {"Not a directory", "--csv DIR"}},
		{"no parent", {"-a", "cpu,pcsw", "--csv", d.file("no/such"), f}, {"No such file or directory"}},
		{"DIR missing", {"-a", "cpu,pcsw", f, "--csv"}, {"--csv with several sections writes a file per section"}},
		{"an option after --csv", {"-a", "cpu,pcsw", "--csv", "--utc", f}, {"--csv DIR"}},
		{"long summary", {"-a", "cpu", "--csv-long", "--summary", f}, {"--csv-long"}},
		{"long and csv", {"-a", "cpu", "--csv-long", "--csv", f}, {"excludes"}},
	};
	for (const bad_case &c : cases) {
		SCOPED_TRACE(c.name);
		pym_run r = run_pym(c.args);
		EXPECT_EQ(r.status, 2) << r.out;
		for (const std::string &m : c.messages)
			EXPECT_NE(r.err.find(m), std::string::npos) << r.err;
		EXPECT_TRUE(r.out.empty()) << r.out;
	}
	struct stat st {};
	EXPECT_NE(lstat(victim.c_str(), &st), 0); // never created through the link
}

} // namespace
