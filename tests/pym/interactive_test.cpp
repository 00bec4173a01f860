// pym -i through a real terminal: tmux runs the view in a detached
// session of a fixed size, the test types keys and reads the screen.
// Expected figures are worked out by hand from the counters written, or
// taken from pym --json for the same interval (the view must show what
// the report gives).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/pym/pym_support.h"
#include "tools/common/disk_names.h"
#include "tools/common/time_arg.h"
#include "tools/pym/interactive_data.h"

using namespace pymt;

namespace {

std::string quote(const std::string &s)
{
	std::string q = "'";
	for (char c : s)
		q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

// Runs a shell command line; its standard output.
std::string shell(const std::string &cmd, int *status = nullptr)
{
	std::string out;
	FILE *p = popen(cmd.c_str(), "r");
	if (!p)
		return out;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, p)) > 0)
		out.append(buf, n);
	int st = pclose(p);
	if (status)
		*status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	return out;
}

bool have_tmux()
{
	int st = 0;
	shell("command -v tmux >/dev/null 2>&1", &st);
	return st == 0;
}

// One tmux server of its own (a socket no other test uses) with one
// detached session of a fixed size running `command` under sh.
class tmux_pane {
public:
	tmux_pane(int width, int height, const std::string &command)
	{
		// (-S: the server's socket in a directory of its own, which goes
		// with the test; the names of -L would stay in /tmp.)
		socket_ = quote(dir_.file("tmux"));
		std::string cmd = fmt::format("tmux -S {} -f /dev/null new-session -d -s v -x {} -y {} {} 2>&1",
					      socket_, width, height, quote(command));
		int st = 0;
		std::string out = shell(cmd, &st);
		EXPECT_EQ(st, 0) << cmd << "\n" << out;
	}
	tmux_pane(const tmux_pane &) = delete;
	tmux_pane &operator=(const tmux_pane &) = delete;
	~tmux_pane() { shell(fmt::format("tmux -S {} kill-server >/dev/null 2>&1", socket_)); }

	std::string screen() { return shell(fmt::format("tmux -S {} capture-pane -p -t v", socket_)); }
	// Keys as tmux names them ("t", "Enter", "Tab") or literal text.
	void keys(const std::vector<std::string> &ks)
	{
		std::string cmd = fmt::format("tmux -S {} send-keys -t v", socket_);
		for (const std::string &k : ks)
			cmd += " " + quote(k);
		shell(cmd);
	}
	void resize(int width, int height)
	{
		shell(fmt::format("tmux -S {} resize-window -t v -x {} -y {}", socket_, width, height));
	}
	std::string tty() { return trim(shell(fmt::format("tmux -S {} display -p -t v '#{{pane_tty}}'", socket_))); }
	// Waits until the screen satisfies ok; the last screen read.
	// The first screen that satisfies ok and is still the same a moment
	// later: a capture can fall inside a redraw (the header already new,
	// a pane below it not yet), which a loaded machine makes likely.
	std::string wait_for(const std::function<bool(const std::string &)> &ok, double seconds = 15)
	{
		auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
		std::string s;
		while (std::chrono::steady_clock::now() < until) {
			s = screen();
			if (ok(s)) {
				std::this_thread::sleep_for(std::chrono::milliseconds(60));
				if (screen() == s)
					return s;
				continue;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		return s;
	}
	std::string wait_text(const std::string &text, double seconds = 15)
	{
		return wait_for([&](const std::string &s) { return s.find(text) != std::string::npos; }, seconds);
	}

private:
	static std::string trim(std::string s)
	{
		while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
			s.pop_back();
		return s;
	}
	temp_dir dir_;
	std::string socket_;
};

#define NEED_TMUX() \
	ASSERT_TRUE(have_tmux()) << "tmux is missing: install it (tools/install-deps.sh --tests)"

// 2026-12-23T10:00:00Z
const int64_t T0 = days_from_civil(2026, 12, 23) * 86400 + 10 * 3600;

struct view_file_options {
	int intervals = 60; // of 10 s each
	int disks = 3, ifaces = 2;
	int restart_after = -1; // a restart after this many intervals (and a new first sample)
	const char *odd_name = nullptr; // the last interface's name
	int fewer_ifaces_from = -1, fewer_ifaces_to = -1; // the last interface gone in these samples
	int64_t start = 0;              // the first sample's time; 0: T0
	uint64_t uptime_cs = 100000;    // and its uptime
};

// Disk d in interval j (from 1): busy_ms grows by DISK_BUSY[d] + 10 j, the
// I/Os by DISK_IOS[d] + j, sectors read by 2048 (d + 1) j, written by 1024,
// read_ms by 20 j.  Interface i: rx_bytes by 10240 (i + 1) j, tx_bytes by
// 5120, rx_packets by 100 + j, tx_packets by 50; speed 1000 Mbit/s, full
// duplex.
const uint64_t DISK_BUSY[] = {5000, 2000, 8000, 3000, 100, 4000, 6000};
const uint64_t DISK_IOS[] = {100, 500, 10, 40, 300, 20, 30};

std::string view_file(const temp_dir &d, const std::string &name, const view_file_options &o)
{
	std::string path = d.file(name);
	std::vector<act> acts = {{A_CPU, 3},     {A_MEMORY},      {A_QUEUE},        {A_DISK, o.disks},
				 {A_NET_DEV, o.ifaces}, {A_FS, 1}, {A_PSI_CPU}, {A_PSI_IO}, {A_PSI_MEM}};
	kx_file k(path, std::span<const act>(acts), 3);
	set_host(path, "viewhost");
	for (int i = 0; i < o.disks; ++i)
		k.set(A_DISK, i, "dev_major", 8).set(A_DISK, i, "dev_minor", static_cast<uint64_t>(16 * i));
	for (int i = 0; i < o.ifaces; ++i) {
		std::string n = fmt::format("eth{}", i);
		if (o.odd_name && i == o.ifaces - 1)
			n = o.odd_name;
		k.text(A_NET_DEV, i, "interface", n).set(A_NET_DEV, i, "speed", 1000).set(A_NET_DEV, i, "duplex", 2);
	}
	k.text(A_FS, 0, "mount_dir", "/").set(A_FS, 0, "size_bytes", 100ull << 30);
	k.set(A_MEMORY, 0, "mem_total", 16ull << 20).set(A_MEMORY, 0, "mem_free", 4ull << 20);
	k.set(A_MEMORY, 0, "mem_available", 8ull << 20);
	set_created(path, o.start ? o.start : T0);
	uint64_t up = o.uptime_cs;
	int64_t t = o.start ? o.start : T0;
	k.sample(up, t);
	for (int j = 1; j <= o.intervals; ++j) {
		for (int i = 0; i < o.disks; ++i) {
			unsigned char *r = k.item(A_DISK, i);
			(void)r;
			const record_layout &l = *activity(A_DISK).layout;
			auto add = [&](const char *f, uint64_t by) {
				set_field_int(l, k.item(A_DISK, i), f,
					      field_int(l, k.item(A_DISK, i), *find_field(l, f)) + by);
			};
			add("busy_ms", DISK_BUSY[i] + 10 * static_cast<uint64_t>(j));
			add("total_ios", DISK_IOS[i] + static_cast<uint64_t>(j));
			add("sectors_read", 2048 * static_cast<uint64_t>((i + 1) * j));
			add("sectors_written", 1024);
			add("read_ms", 20 * static_cast<uint64_t>(j));
		}
		for (int i = 0; i < o.ifaces; ++i) {
			const record_layout &l = *activity(A_NET_DEV).layout;
			auto add = [&](const char *f, uint64_t by) {
				set_field_int(l, k.item(A_NET_DEV, i), f,
					      field_int(l, k.item(A_NET_DEV, i), *find_field(l, f)) + by);
			};
			add("rx_bytes", 10240 * static_cast<uint64_t>((i + 1) * j));
			add("tx_bytes", 5120);
			add("rx_packets", 100 + static_cast<uint64_t>(j));
			add("tx_packets", 50);
		}
		for (int c = 0; c < 3; ++c) {
			const record_layout &l = *activity(A_CPU).layout;
			auto add = [&](const char *f, uint64_t by) {
				set_field_int(l, k.item(A_CPU, c), f, field_int(l, k.item(A_CPU, c), *find_field(l, f)) + by);
			};
			add("user", c == 0 ? 300 : 150);
			add("system", c == 0 ? 100 : 50);
			add("idle", c == 0 ? 1600 : 800);
		}
		up += 1000;
		t += 10;
		bool fewer = j >= o.fewer_ifaces_from && j <= o.fewer_ifaces_to;
		k.items(A_NET_DEV, fewer ? o.ifaces - 1 : o.ifaces);
		k.sample(up, t);
		if (j == o.restart_after) {
			// The restart record's time stamp is the clock's: set to
			// 10:00:30 + 2 s.
			struct stat st;
			EXPECT_EQ(stat(path.c_str(), &st), 0);
			k.restart();
			int64_t when = t + 2;
			patch(path, st.st_size + static_cast<off_t>(offsetof(sample_header, timestamp)), &when, sizeof when);
			up = 500;
			t += 5;
			k.sample(up, t);
		}
	}
	return path;
}

std::string pym_command(const std::string &args)
{
	return fmt::format("env TZ=UTC0 LANG=C.UTF-8 {} {}; echo \"pym status $?\"; sleep 120",
			   binary_path("pym"), args);
}

// The line of the screen that begins (after blanks) with the text.
std::string line_of(const std::string &screen, const std::string &start)
{
	std::istringstream in(screen);
	std::string l;
	while (std::getline(in, l)) {
		size_t b = l.find_first_not_of(' ');
		if (b != std::string::npos && l.compare(b, start.size(), start) == 0)
			return l;
	}
	return {};
}

std::string header(const std::string &screen)
{
	return screen.substr(0, screen.find('\n'));
}

std::string two(double v)
{
	return fmt::format("{:.2f}", v);
}

} // namespace

// The header's time after t, T and b 10:05, by hand: the intervals end at
// 10:00:10, 10:00:20, ...; the first that begins at 10:05 or later is the
// 31st, ending at 10:05:10.
TEST(InteractiveView, StepsAndJumpsThroughTime)
{
	NEED_TMUX();
	temp_dir d;
	std::string f = view_file(d, "a.kx", {});
	tmux_pane p(100, 30, pym_command("-i " + f));
	std::string s = p.wait_text("interval 1 of 60");
	EXPECT_NE(header(s).find("viewhost  2026-12-23 10:00:10  10 s  interval 1 of 60  replay"), std::string::npos)
		<< s;
	p.keys({"t"});
	s = p.wait_text("interval 2 of 60");
	EXPECT_NE(header(s).find("2026-12-23 10:00:20"), std::string::npos) << s;
	p.keys({"t", "t", "Right"});
	s = p.wait_text("interval 5 of 60");
	EXPECT_NE(header(s).find("10:00:50"), std::string::npos) << s;
	p.keys({"T", "Left"});
	s = p.wait_text("interval 3 of 60");
	EXPECT_NE(header(s).find("10:00:30"), std::string::npos) << s;
	p.keys({"b"});
	p.wait_text("jump to");
	p.keys({"10:05", "Enter"});
	s = p.wait_text("interval 31 of 60");
	EXPECT_NE(header(s).find("2026-12-23 10:05:10"), std::string::npos) << s;
	// Past the end stays at the last; a time after the window is told.
	p.keys({"b"});
	p.wait_text("jump to");
	p.keys({"11:00", "Enter"});
	s = p.wait_text("no interval at or after 11:00");
	EXPECT_NE(header(s).find("interval 31 of 60"), std::string::npos) << s;
	p.keys({"q"});
	s = p.wait_text("pym status");
	EXPECT_NE(s.find("pym status 0"), std::string::npos) << s;
}

// --end opens at the newest interval; --since at the first of the window.
TEST(InteractiveView, OpensWhereTheWindowSays)
{
	NEED_TMUX();
	temp_dir d;
	std::string f = view_file(d, "a.kx", {});
	{
		tmux_pane p(100, 30, pym_command("-i --end " + f));
		std::string s = p.wait_text("interval 60 of 60");
		EXPECT_NE(header(s).find("2026-12-23 10:10:00"), std::string::npos) << s;
	}
	{
		tmux_pane p(100, 30, pym_command("-i --since 10:02 --until 10:04 " + f));
		std::string s = p.wait_text("of 12");
		EXPECT_NE(header(s).find("10:02:10  10 s  interval 1 of 12"), std::string::npos) << s;
	}
}

// The disks by util (80.1, 50.1, 20.1 % in the first interval), then by
// tps after s (50.1, 10.1, 1.1 /s), then by read rate (dev8-32 reads
// 3 x 2048 sectors, the most).
TEST(InteractiveView, SortCyclesTheDiskPane)
{
	NEED_TMUX();
	temp_dir d;
	std::string f = view_file(d, "a.kx", {});
	tmux_pane p(100, 30, pym_command("-i " + f));
	std::string s = p.wait_text("sort: util");
	auto order = [](const std::string &scr) {
		std::vector<std::string> names;
		std::istringstream in(scr);
		std::string l;
		while (std::getline(in, l))
			if (l.rfind(" dev8-", 0) == 0)
				names.push_back(l.substr(1, l.find(' ', 1) - 1));
		return names;
	};
	EXPECT_EQ(order(s), (std::vector<std::string>{"dev8-32", "dev8-0", "dev8-16"})) << s;
	EXPECT_NE(line_of(s, "dev8-32").find("80.10%"), std::string::npos) << s;
	p.keys({"s"});
	s = p.wait_text("sort: tps");
	EXPECT_EQ(order(s), (std::vector<std::string>{"dev8-16", "dev8-0", "dev8-32"})) << s;
	p.keys({"s"});
	s = p.wait_text("sort: read");
	EXPECT_EQ(order(s), (std::vector<std::string>{"dev8-32", "dev8-16", "dev8-0"})) << s;
	// A filter by name keeps the order of the sort.
	p.keys({"/"});
	p.wait_text("filter by name");
	p.keys({"8-", "BSpace", "-1", "Enter"});
	s = p.wait_text("filter: 8-1");
	EXPECT_EQ(order(s), (std::vector<std::string>{"dev8-16"})) << s;
	p.keys({"/"});
	p.wait_text("filter by name");
	p.keys({"C-u"});
	for (int i = 0; i < 3; ++i)
		p.keys({"BSpace"});
	p.keys({"Enter"});
	s = p.wait_for([](const std::string &x) { return x.find("filter:") == std::string::npos; });
	EXPECT_EQ(order(s).size(), 3u) << s;
	// The keys, on ?.
	p.keys({"?"});
	s = p.wait_text("this help");
	EXPECT_NE(s.find("jump to a time"), std::string::npos) << s;
}

// After ] twice the step is the 60-second bucket ending at 10:01:00; its
// disk figures are those of pym --every 60 --json for that bucket.
TEST(InteractiveView, BucketEqualsTheReportsBucket)
{
	NEED_TMUX();
	temp_dir d;
	std::string f = view_file(d, "a.kx", {});
	pym_run r = run_pym({"--every", "60", "--json", "-a", "disk", f});
	ASSERT_EQ(r.status, 0) << r.err;
	tmux_pane p(120, 30, pym_command("-i " + f));
	p.wait_text("interval 1 of 60");
	p.keys({"h", "]", "]"});
	std::string s = p.wait_text("bucket 1 of 10 (every 60 s)");
	EXPECT_NE(header(s).find("2026-12-23 10:01:00  60 s"), std::string::npos) << s;
	int checked = 0;
	for (const nlohmann::json &j : of(r, "interval", "disk")) {
		if (j["end"] != "2026-12-23T10:01:00Z")
			continue;
		std::string name = "dev8-" + std::to_string(j["item"]["minor"].get<int>());
		std::string l = line_of(s, name);
		ASSERT_FALSE(l.empty()) << name << "\n" << s;
		for (const char *v : {"util_pct", "tps", "read_kBps", "write_kBps", "await_ms"})
			EXPECT_NE(l.find(two(j["values"][v].get<double>())), std::string::npos)
				<< name << " " << v << " " << j["values"][v] << "\n" << l;
		++checked;
	}
	EXPECT_EQ(checked, 3);
	// And back to one interval: the interval that began the bucket.
	p.keys({"[", "["});
	s = p.wait_text("interval 1 of 60");
	EXPECT_NE(header(s).find("10:00:10"), std::string::npos) << s;
}

// Enter on an interface shows every value of it, as pym --json gives them
// for that interval, and a sparkline.
TEST(InteractiveView, InterfaceDetailEqualsTheReport)
{
	NEED_TMUX();
	temp_dir d;
	std::string f = view_file(d, "a.kx", {});
	pym_run r = run_pym({"--json", "-a", "net_dev", f});
	ASSERT_EQ(r.status, 0) << r.err;
	tmux_pane p(120, 40, pym_command("-i " + f));
	p.wait_text("interval 1 of 60");
	// Five intervals on; the focus from disks to interfaces; sorted by
	// rx+tx, eth1 (20 kB per j) comes first.
	p.keys({"h", "t", "t", "t", "t", "Tab"});
	p.wait_text("interval 5 of 60");
	p.keys({"Enter"});
	std::string s = p.wait_text("NET eth1");
	const nlohmann::json *want = nullptr;
	std::vector<nlohmann::json> rows = of(r, "interval", "net_dev");
	for (const nlohmann::json &j : rows)
		if (j["end"] == "2026-12-23T10:00:50Z" && j["item"]["interface"] == "eth1")
			want = &j;
	ASSERT_NE(want, nullptr);
	for (auto &[name, value] : want->at("values").items()) {
		std::string l = line_of(s, name + " ");
		ASSERT_FALSE(l.empty()) << name << "\n" << s;
		std::string shown = l.substr(l.find(name + " ") + name.size());
		shown = shown.substr(shown.find_first_not_of(' '));
		if (value.is_null())
			EXPECT_EQ(shown.substr(0, 1), "-") << name << "\n" << l;
		else
			EXPECT_EQ(shown.substr(0, shown.find_first_of(" %/")), two(value.get<double>()))
				<< name << "\n" << l;
	}
	// eth1 in interval j: rx 20480 j bytes, tx 5120 bytes in 10 s, so
	// 2 j + 0.5 kB/s, over the five intervals so far.
	EXPECT_NE(s.find("rx+tx kB/s over the last 5 intervals: min 2.50 max 10.50"), std::string::npos) << s;
	p.keys({"Escape"});
	s = p.wait_for([](const std::string &x) { return x.find("NET eth1") == std::string::npos; });
	EXPECT_NE(s.find("DISK"), std::string::npos) << s;
	// A processor: focus past the filesystems to the processors, the
	// second by number.  Processor 1 runs 150 user, 50 system, 800 idle
	// ticks of 1000: 15, 5 and 80 %.
	p.keys({"Tab", "Tab", "s", "Down", "Enter"});
	s = p.wait_text("CPU 1 ");
	EXPECT_NE(line_of(s, "user ").find("15.00%"), std::string::npos) << s;
	EXPECT_NE(line_of(s, "system ").find("5.00%"), std::string::npos) << s;
	EXPECT_NE(line_of(s, "idle ").find("80.00%"), std::string::npos) << s;
	EXPECT_NE(s.find("busy % over the last 5 intervals: min 20.00 max 20.00"), std::string::npos) << s;
}

// Stepping over a restart shows it; the interval across it does not exist.
TEST(InteractiveView, RestartLine)
{
	NEED_TMUX();
	temp_dir d;
	view_file_options o;
	o.intervals = 6;
	o.restart_after = 3;
	std::string f = view_file(d, "a.kx", o);
	tmux_pane p(100, 30, pym_command("-i " + f));
	std::string s = p.wait_text("interval 1 of 6");
	EXPECT_EQ(s.find("restart at"), std::string::npos) << s;
	p.keys({"t", "t", "t"});
	s = p.wait_text("interval 4 of 6");
	// The restart record is written at 10:00:32; the next series begins
	// at 10:00:35 and its first interval ends at 10:00:45.
	EXPECT_NE(s.find("restart at 10:00:32"), std::string::npos) << s;
	EXPECT_NE(header(s).find("10:00:45"), std::string::npos) << s;
	p.keys({"t"});
	s = p.wait_text("interval 5 of 6");
	EXPECT_EQ(s.find("restart at"), std::string::npos) << s;
}

// 80x24: CPU, memory, load, five busiest disks and interfaces, with how
// many more; 200x60: every one.  A control character of a recorded name
// is shown escaped.
TEST(InteractiveView, LayoutsAt80x24And200x60)
{
	NEED_TMUX();
	temp_dir d;
	view_file_options o;
	o.disks = 7;
	o.ifaces = 7;
	o.odd_name = "ev\x1b[2Jil";
	std::string f = view_file(d, "a.kx", o);
	{
		tmux_pane p(80, 24, pym_command("-i " + f));
		std::string s = p.wait_text("interval 1 of 60");
		s = p.wait_text("(2 more)");
		EXPECT_FALSE(line_of(s, "cpu  all").empty()) << s;
		EXPECT_FALSE(line_of(s, "mem").empty()) << s;
		EXPECT_FALSE(line_of(s, "swap").empty()) << s;
		EXPECT_FALSE(line_of(s, "load").empty()) << s;
		int disks = 0, ifaces = 0;
		std::istringstream in(s);
		std::string l;
		while (std::getline(in, l)) {
			disks += l.rfind(" dev8-", 0) == 0;
			ifaces += l.rfind(" eth", 0) == 0 || l.rfind(" ev", 0) == 0;
		}
		EXPECT_EQ(disks, 5) << s;
		EXPECT_EQ(ifaces, 5) << s;
		// The five busiest disks: util 80.1, 60.1, 50.1, 40.1, 30.1 %.
		for (const char *n : {"dev8-32", "dev8-96", "dev8-0", "dev8-80", "dev8-48"})
			EXPECT_FALSE(line_of(s, n).empty()) << n << "\n" << s;
		EXPECT_TRUE(line_of(s, "dev8-16").empty()) << s;
		EXPECT_NE(line_of(s, "DISK").find("(2 more)"), std::string::npos) << s;
		EXPECT_NE(line_of(s, "NET").find("(2 more)"), std::string::npos) << s;
		// The odd name is the busiest interface (7 x 10 kB per j).
		EXPECT_NE(s.find("ev\\x1b[2Jil"), std::string::npos) << s;
		EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 24);
	}
	{
		tmux_pane p(200, 60, pym_command("-i " + f));
		std::string s = p.wait_text("interval 1 of 60");
		int disks = 0, ifaces = 0;
		std::istringstream in(s);
		std::string l;
		while (std::getline(in, l)) {
			disks += l.rfind(" dev8-", 0) == 0;
			ifaces += l.rfind(" eth", 0) == 0 || l.rfind(" ev", 0) == 0;
		}
		EXPECT_EQ(disks, 7) << s;
		EXPECT_EQ(ifaces, 7) << s;
		EXPECT_EQ(s.find("more)"), std::string::npos) << s;
		// The wide screen has room for every processor mode.
		EXPECT_NE(line_of(s, "cpu  all").find("guest_nice"), std::string::npos) << s;
	}
}

// A resize redraws at the new size.
TEST(InteractiveView, ResizeRedraws)
{
	NEED_TMUX();
	temp_dir d;
	view_file_options o;
	o.disks = 7;
	o.ifaces = 7;
	std::string f = view_file(d, "a.kx", o);
	tmux_pane p(200, 60, pym_command("-i " + f));
	std::string s = p.wait_text("interval 1 of 60");
	EXPECT_EQ(s.find("more)"), std::string::npos) << s;
	p.resize(80, 24);
	s = p.wait_text("(2 more)");
	EXPECT_NE(line_of(s, "DISK").find("(2 more)"), std::string::npos) << s;
	EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 24);
}

// The terminal's modes as they were, after q and after SIGTERM.
TEST(InteractiveView, TerminalRestored)
{
	NEED_TMUX();
	temp_dir d;
	std::string f = view_file(d, "a.kx", {});
	struct way {
		const char *how, *operand, *shown;
	};
	for (const way &w : {way{"q", "", "interval 1 of 60"}, way{"TERM", "", "interval 1 of 60"},
			     way{"TERM", "1", "  live"}, way{"q", "1", "  live"}}) {
		std::string how = w.how;
		SCOPED_TRACE(how + " " + w.operand);
		std::string script = fmt::format(
			"stty -a > {0}/before; env TZ=UTC0 {1} -i {2} </dev/tty & echo $! > {0}/pid; wait $!; "
			"echo \"pym status $?\"; stty -a > {0}/after; echo done; sleep 120",
			d.path(), binary_path("pym"), *w.operand ? std::string(w.operand) : f);
		tmux_pane p(100, 30, script);
		std::string s = p.wait_text(w.shown);
		// While the view runs, the terminal is not in its line mode.
		std::string during = shell("stty -a < " + p.tty());
		EXPECT_NE(during.find("-icanon"), std::string::npos) << during;
		if (how == "q") {
			p.keys({"q"});
		} else {
			int pid = std::stoi(read_file(d.file("pid")));
			kill(pid, SIGTERM);
		}
		s = p.wait_text("done");
		EXPECT_NE(s.find("pym status 0"), std::string::npos) << s;
		std::string before = read_file(d.file("before")), after = read_file(d.file("after"));
		EXPECT_FALSE(before.empty());
		EXPECT_EQ(before, after);
		EXPECT_NE(after.find(" icanon"), std::string::npos) << after;
	}
}

// A stream on standard input and a compressed file (kept aside, read at
// offsets there) show what the plain file shows, keys read from the
// terminal.
TEST(InteractiveView, StreamAndCompressedInputs)
{
	NEED_TMUX();
	temp_dir d;
	std::string f = view_file(d, "a.kx", {});
	int st = 0;
	shell("zstd -q -o " + d.file("a.kx.zst") + " " + f, &st);
	ASSERT_EQ(st, 0);
	std::vector<std::string> screens;
	for (const std::string &args : {"-i " + f, "-i - < " + f, "-i " + d.file("a.kx.zst")}) {
		SCOPED_TRACE(args);
		tmux_pane p(100, 30,
			    fmt::format("env TZ=UTC0 TMPDIR={} {} {}; echo \"pym status $?\"; sleep 120",
					d.path(), binary_path("pym"), args));
		p.wait_text("interval 1 of 60");
		p.keys({"t", "t", "]", "]"});
		screens.push_back(p.wait_text("bucket 1 of 10"));
		EXPECT_NE(header(screens.back()).find("10:01:00  60 s"), std::string::npos) << screens.back();
		p.keys({"q"});
		// Its copy is gone only once the view has ended.
		p.wait_text("pym status 0");
	}
	EXPECT_EQ(screens[1], screens[0]);
	EXPECT_EQ(screens[2], screens[0]);
	// The copies are unlinked: nothing is left in TMPDIR.
	std::string left = shell("ls " + d.path());
	EXPECT_EQ(left, "a.kx\na.kx.zst\n");
}

// A directory of daily files over midnight: the window's intervals of
// both days, and the new head of the second day ends the series.
TEST(InteractiveView, DirectoryOfDays)
{
	NEED_TMUX();
	temp_dir d;
	view_file_options a;
	a.start = T0 + 13 * 3600 + 50 * 60; // 2026-12-23T23:50:00Z
	a.intervals = 59;                     // to 23:59:50
	view_file(d, "kx20261223", a);
	view_file_options b;
	b.start = T0 + 14 * 3600; // 2026-12-24T00:00:00Z
	b.intervals = 60;
	b.uptime_cs = 100000 + 60000;
	view_file(d, "kx20261224", b);
	tmux_pane p(100, 30,
		    pym_command("-i --since 2026-12-23T23:55:00Z --until 2026-12-24T00:05:00Z " + d.path()));
	// 23:55:00 to 23:59:50: 29 intervals; 00:00:00 to 00:05:00: 30.
	std::string s = p.wait_text("interval 1 of 59");
	EXPECT_NE(header(s).find("2026-12-23 23:55:10"), std::string::npos) << s;
	p.keys({"b"});
	p.wait_text("jump to");
	p.keys({"2026-12-23T23:59:50Z", "Enter"});
	s = p.wait_text("interval 30 of 59");
	EXPECT_NE(header(s).find("2026-12-24 00:00:10"), std::string::npos) << s;
	EXPECT_NE(s.find("restart at 00:00:00"), std::string::npos) << s;
	p.keys({"T"});
	s = p.wait_text("interval 29 of 59");
	EXPECT_NE(header(s).find("2026-12-23 23:59:50"), std::string::npos) << s;
}

// Every step the view computes from its index (an interval, or a bucket
// of 10 s, 1 min or 5 min) holds exactly the rows pym --json gives for it,
// over a restart and an interface that goes and comes back.
TEST(InteractiveIndex, EveryStepIsTheReports)
{
	temp_dir d;
	view_file_options o;
	o.intervals = 90;
	o.restart_after = 40;
	o.ifaces = 3;
	o.fewer_ifaces_from = 10;
	o.fewer_ifaces_to = 14;
	std::string f = view_file(d, "a.kx", o);
	for (uint32_t every : {0u, 10u, 60u, 300u}) {
		SCOPED_TRACE(every);
		std::vector<std::string> args = {"--json", "-a", "cpu,memory,queue,psi,disk,net_dev,fs", "--cpus", "all"};
		if (every) {
			args.push_back("--every");
			args.push_back(std::to_string(every));
		}
		args.push_back(f);
		pym_run r = run_pym(args);
		ASSERT_EQ(r.status, 0) << r.err;
		std::map<std::string, nlohmann::json> want;
		for (const nlohmann::json &j : of(r, "interval")) {
			std::string key = j["end"].get<std::string>() + "|" + j["section"].get<std::string>();
			for (auto &[name, value] : j["item"].items())
				key += "|" + name + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
			want[key] = j["values"];
		}
		ASSERT_FALSE(want.empty());

		pym::replay_options ro;
		ro.model.sections = {A_CPU, A_MEMORY, A_QUEUE, A_PSI_CPU, A_PSI_IO, A_PSI_MEM, A_DISK, A_NET_DEV, A_FS};
		ro.model.all_cpus = true;
		ro.model.disk_names = [](const std::string &) {
			return [](uint32_t major, uint32_t minor) { return disk_display_name(major, minor, false); };
		};
		ro.resolved = true;
		int status = -1;
		pym::replay_ptr rp = pym::replay_open({f}, ro, status);
		ASSERT_EQ(status, 0);
		// 40 intervals before the restart, 50 from the sample after it.
		EXPECT_EQ(pym::replay_intervals(*rp), 90u);
		size_t rows = 0;
		for (size_t k = 0; k < pym::replay_steps(*rp, every); ++k) {
			const pym::frame &fr = pym::replay_frame(*rp, every, k);
			ASSERT_TRUE(fr.valid) << k;
			// A bucket ends at its bound, as in the report.
			int64_t last = pym::replay_step_end(*rp, every, k);
			EXPECT_EQ(fr.end, every ? pym::bucket_end_of(last, every) : last);
			for (const pym::frame_section &sec : fr.sections)
				for (const pym::frame_item &it : sec.items) {
					std::string key = utc_iso_text(fr.end) + "|" + sec.name;
					for (const pym::key_part &kp : it.item.parts)
						key += "|" + kp.name + "=" + kp.text;
					auto w = want.find(key);
					ASSERT_NE(w, want.end()) << key;
					for (size_t i = 0; i < sec.names.size(); ++i) {
						const nlohmann::json &jv = w->second[sec.names[i]];
						if (jv.is_null()) {
							EXPECT_FALSE(it.values[i].has_value()) << key << " " << sec.names[i];
						} else {
							ASSERT_TRUE(it.values[i].has_value()) << key << " " << sec.names[i];
							EXPECT_EQ(*it.values[i], jv.get<double>()) << key << " " << sec.names[i];
						}
					}
					++rows;
				}
		}
		EXPECT_EQ(rows, want.size());
	}
}

// A sparkline's sections, read a pane's section alone over runs of steps,
// are the report's for those buckets: over 25 hours of 10 s intervals
// with a restart inside the 12:00 bucket (11:23:20) and an interface gone
// for a while; in runs of 60 steps as a sparkline asks, some of them made
// already.  The hours' run spans all 9,000 records, read in parts at once.
TEST(InteractiveIndex, SparklineSectionsAreTheReports)
{
	temp_dir d;
	view_file_options o;
	o.intervals = 9000;
	o.restart_after = 500;
	o.ifaces = 3;
	o.fewer_ifaces_from = 700;
	o.fewer_ifaces_to = 900;
	std::string f = view_file(d, "a.kx", o);
	const std::pair<uint32_t, const char *> panes[] = {
		{A_CPU, "cpu"}, {A_DISK, "disk"}, {A_NET_DEV, "net_dev"}, {A_FS, "fs"}};
	for (uint32_t every : {3600u, 300u, 0u}) {
		SCOPED_TRACE(every);
		std::vector<std::string> args = {"--json", "-a", "cpu,disk,net_dev,fs", "--cpus", "all"};
		if (every) {
			args.push_back("--every");
			args.push_back(std::to_string(every));
		}
		args.push_back(f);
		pym_run r = run_pym(args);
		ASSERT_EQ(r.status, 0) << r.err;
		std::map<std::string, nlohmann::json> want;
		for (const nlohmann::json &j : of(r, "interval")) {
			std::string key = j["end"].get<std::string>() + "|" + j["section"].get<std::string>();
			for (auto &[name, value] : j["item"].items())
				key += "|" + name + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
			want[key] = j["values"];
		}
		ASSERT_FALSE(want.empty());

		pym::replay_options ro;
		ro.model.sections = {A_CPU, A_DISK, A_NET_DEV, A_FS};
		ro.model.all_cpus = true;
		ro.model.disk_names = [](const std::string &) {
			return [](uint32_t major, uint32_t minor) { return disk_display_name(major, minor, false); };
		};
		ro.resolved = true;
		int status = -1;
		pym::replay_ptr rp = pym::replay_open({f}, ro, status);
		ASSERT_EQ(status, 0);
		size_t steps = pym::replay_steps(*rp, every);
		ASSERT_GE(steps, every == 3600 ? 25u : every == 300 ? 300u : 9000u);
		std::set<std::string> seen;
		for (const auto &[id, name] : panes) {
			// A run in the middle first, then the runs that end at every
			// 60th step (the middle one partly made).
			pym::replay_section_series(*rp, every, steps / 3, steps / 2, id);
			for (size_t to = steps - 1;; to = to >= 60 ? to - 60 : 0) {
				size_t from = to >= 59 ? to - 59 : 0;
				std::vector<const pym::frame_section *> secs =
					pym::replay_section_series(*rp, every, from, to, id);
				ASSERT_EQ(secs.size(), to - from + 1);
				for (size_t k = from; k <= to; ++k) {
					const pym::frame_section *sec = secs[k - from];
					int64_t last = pym::replay_step_end(*rp, every, k);
					std::string at = utc_iso_text(every ? pym::bucket_end_of(last, every) : last);
					ASSERT_NE(sec, nullptr) << at << " " << name;
					EXPECT_EQ(sec->activity_id, id) << name;
					for (const pym::frame_item &it : sec->items) {
						std::string key = at + "|" + sec->name;
						for (const pym::key_part &kp : it.item.parts)
							key += "|" + kp.name + "=" + kp.text;
						auto w = want.find(key);
						ASSERT_NE(w, want.end()) << key;
						for (size_t i = 0; i < sec->names.size(); ++i) {
							const nlohmann::json &jv = w->second[sec->names[i]];
							if (jv.is_null()) {
								EXPECT_FALSE(it.values[i].has_value()) << key << " " << sec->names[i];
							} else {
								ASSERT_TRUE(it.values[i].has_value()) << key << " " << sec->names[i];
								EXPECT_EQ(*it.values[i], jv.get<double>()) << key << " " << sec->names[i];
							}
						}
						seen.insert(key);
					}
				}
				if (from == 0)
					break;
			}
		}
		EXPECT_EQ(seen.size(), want.size()); // every row of the report, none besides
	}
}

// A file cut inside a record: the intervals before the cut, status 1 at
// the end, the message kept for after the view.
TEST(InteractiveView, DamagedInput)
{
	NEED_TMUX();
	temp_dir d;
	std::string f = view_file(d, "a.kx", {});
	struct stat st;
	ASSERT_EQ(stat(f.c_str(), &st), 0);
	ASSERT_EQ(truncate(f.c_str(), st.st_size - 100), 0);
	tmux_pane p(100, 30, fmt::format("env TZ=UTC0 {} -i {} 2>{}; echo \"pym status $?\"; sleep 120",
					 binary_path("pym"), f, d.file("err")));
	std::string s = p.wait_text("interval 1 of 59");
	p.keys({"q"});
	s = p.wait_text("pym status");
	EXPECT_NE(s.find("pym status 1"), std::string::npos) << s;
	EXPECT_NE(read_file(d.file("err")).find(f), std::string::npos) << read_file(d.file("err"));
}

// No terminal, or TERM=dumb: status 2 and the text report suggested.
TEST(InteractiveView, NeedsATerminal)
{
	temp_dir d;
	std::string f = view_file(d, "a.kx", {});
	pym_run r = run_pym({"-i", f});
	EXPECT_EQ(r.status, 2);
	EXPECT_NE(r.err.find("for the text report run pym without -i"), std::string::npos) << r.err;
	EXPECT_TRUE(r.out.empty()) << r.out;
	NEED_TMUX();
	tmux_pane p(100, 30, fmt::format("env TERM=dumb {} -i {}; echo \"pym status $?\"; sleep 120",
					 binary_path("pym"), f));
	std::string s = p.wait_text("pym status");
	EXPECT_NE(s.find("pym status 2"), std::string::npos) << s;
	EXPECT_NE(s.find("without -i"), std::string::npos) << s;
	// Options that are for the reports only.
	EXPECT_EQ(run_pym({"-i", "--json", f}).status, 2);
	EXPECT_EQ(run_pym({"-i", "--every", "60", f}).status, 2);
	EXPECT_EQ(run_pym({"--end", f}).status, 2);
	// Live without lorv: said before any screen.
	pym_run nolorv = run_pym({"-i", "1"}, {"LORV=/nonexistent/lorv"});
	EXPECT_EQ(nolorv.status, 2);
	EXPECT_NE(nolorv.err.find("lorv not found"), std::string::npos) << nolorv.err;
}

// Live against the real lorv and the real /proc: a new interval each
// second.
TEST(InteractiveView, LiveShowsANewIntervalEachSecond)
{
	NEED_TMUX();
	tmux_pane p(120, 40, pym_command("-i 1"));
	std::regex counter("interval ([0-9]+)  live");
	auto number = [&](const std::string &s) {
		std::smatch m;
		std::string h = header(s);
		return std::regex_search(h, m, counter) ? std::stoi(m[1]) : -1;
	};
	std::string s = p.wait_for([&](const std::string &x) { return number(x) >= 1; }, 20);
	int first = number(s);
	ASSERT_GE(first, 1) << s;
	std::string h1 = header(s);
	auto t1 = std::chrono::steady_clock::now();
	s = p.wait_for([&](const std::string &x) { return number(x) >= first + 3; }, 10);
	double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
	int later = number(s);
	EXPECT_EQ(later, first + 3) << s;
	// Three new intervals, one a second (the first may have come just
	// after the screen was read).
	EXPECT_GT(took, 1.9);
	EXPECT_LT(took, 4.5);
	EXPECT_NE(header(s), h1);
	// Its length by uptime: a second, give or take the scheduling.
	std::smatch m;
	std::string h = header(s);
	ASSERT_TRUE(std::regex_search(h, m, std::regex("  ([0-9.]+) s  interval"))) << h;
	EXPECT_NEAR(std::stod(m[1]), 1.0, 0.2) << h;
	EXPECT_FALSE(line_of(s, "cpu  all").empty()) << s;
	// Paused, the counter stands.
	p.keys({"p"});
	s = p.wait_text("live, paused");
	int paused = number(s);
	std::this_thread::sleep_for(std::chrono::milliseconds(2200));
	EXPECT_EQ(number(p.screen()), paused);
	p.keys({"q"});
	s = p.wait_text("pym status", 10);
	EXPECT_NE(s.find("pym status 0"), std::string::npos) << s;
}
