#include "tools/pym/interactive.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/fatal.h"
#include "registry/descriptions.h"
#include "tools/pym/feed.h"
#include "tools/pym/sections.h"

namespace pym {

std::vector<uint32_t> interactive_sections()
{
	return {A_CPU, A_MEMORY, A_QUEUE, A_PSI_CPU, A_PSI_IO, A_PSI_MEM, A_DISK, A_NET_DEV, A_FS};
}

namespace {

// ---------------------------------------------------------------------
// The terminal, restored whatever ends the program.

volatile sig_atomic_t screen_on = 0;
volatile sig_atomic_t stop_asked = 0;
int wake_pipe[2] = {-1, -1};
struct termios saved_modes;
bool modes_saved = false;
// The keyboard: the controlling terminal, so that standard input may be
// the data ("pym -i -").
int key_fd = -1;

// The sequence that leaves the alternate screen and shows the cursor.
constexpr char LEAVE_SCREEN[] = "\033[?1049l\033[?25h\r\n";

void wake()
{
	if (wake_pipe[1] >= 0) {
		char c = 0;
		ssize_t ignored = write(wake_pipe[1], &c, 1);
		(void)ignored;
	}
}

void on_stop(int)
{
	stop_asked = 1;
	wake();
}

// A fatal signal: the terminal's modes back as they were, then the
// signal's own end.
void on_fatal(int sig)
{
	if (screen_on && modes_saved) {
		tcsetattr(key_fd, TCSANOW, &saved_modes);
		ssize_t ignored = write(STDOUT_FILENO, LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
		(void)ignored;
	}
	signal(sig, SIG_DFL);
	raise(sig);
}

void leave_screen()
{
	if (!screen_on)
		return;
	screen_on = 0;
	endwin();
	if (modes_saved)
		tcsetattr(key_fd, TCSANOW, &saved_modes);
}

void install_handlers()
{
	struct sigaction sa {};
	sigemptyset(&sa.sa_mask);
	sa.sa_handler = on_stop;
	sigaction(SIGTERM, &sa, nullptr);
	sigaction(SIGINT, &sa, nullptr);
	sigaction(SIGHUP, &sa, nullptr);
	sa.sa_handler = on_fatal;
	sa.sa_flags = SA_RESETHAND;
	for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
		sigaction(s, &sa, nullptr);
	std::atexit(leave_screen);
}

// ---------------------------------------------------------------------
// Text.

// A recorded name as the screen shows it: control characters, bytes
// that are not printable ASCII and backslashes escaped.
std::string clean(std::string_view s)
{
	std::string out;
	for (char ch : s) {
		auto c = static_cast<unsigned char>(ch);
		if (c < 0x20 || c >= 0x7f || c == '\\')
			out += fmt::format("\\x{:02x}", c);
		else
			out += ch;
	}
	return out;
}

std::string number(double v)
{
	return fmt::format("{:.2f}", v);
}

// A size given in units of `unit` bytes, in binary multiples.
std::string size_text(double v, double unit)
{
	// Short: the multiple's first letter, up to P.
	binary_size b = in_binary_multiple(v * unit, 5);
	return b.prefix == 0 ? fmt::format("{:.0f}B", b.value)
			     : fmt::format("{:.1f}{}", b.value, BINARY_PREFIXES[b.prefix][0]);
}

// How a value is shown: with the unit its section gives it; sizes and
// rates of sizes in binary multiples when human.
std::string value_text(const frame_section *s, const std::string &name, const std::optional<double> &v,
		       bool human)
{
	if (!v)
		return "-";
	int i = s ? value_index(*s, name.c_str()) : -1;
	std::string unit =
		i >= 0 && static_cast<size_t>(i) < s->units.size() ? s->units[static_cast<size_t>(i)] : "";
	double bytes = bytes_of_unit(unit);
	if (human && bytes > 0)
		return size_text(*v, bytes) + (unit.ends_with("/s") ? "/s" : "");
	if (unit.empty() || unit == "%" || unit.starts_with("/"))
		return number(*v) + unit;
	return number(*v) + " " + unit;
}

std::string time_text(int64_t t, bool utc, bool with_date)
{
	return date_time_text(t, utc ? time_zone::utc : time_zone::local, with_date).text;
}

std::string seconds_text(double s)
{
	return s == std::floor(s) ? fmt::format("{:.0f} s", s) : fmt::format("{:.2f} s", s);
}

// ---------------------------------------------------------------------
// The view's state.

constexpr uint32_t BUCKETS[] = {0, 10, 60, 300, 3600};
constexpr int NBUCKETS = 5;
constexpr size_t SPARK = 60;    // intervals of a detail's sparkline
constexpr size_t LIVE_KEPT = 60; // frames live mode keeps

enum pane : int { P_CPU, P_DISK, P_NET, P_FS, NPANES };
constexpr uint32_t PANE_SECTION[NPANES] = {A_CPU, A_DISK, A_NET_DEV, A_FS};
constexpr const char *PANE_NAME[NPANES] = {"CPU", "DISK", "NET", "FS"};

// The sorts of each pane: their names and the value each sorts by
// (nullptr: by name).
struct sort_def {
	const char *label;
	const char *value; // descending by this value; nullptr: by name
};
const std::vector<sort_def> SORTS[NPANES] = {
	{{"busy", "idle"}, {"number", nullptr}},
	{{"util", "util_pct"},
	 {"tps", "tps"},
	 {"read", "read_kBps"},
	 {"write", "write_kBps"},
	 {"await", "await_ms"},
	 {"name", nullptr}},
	{{"rx+tx", "rx_kBps+tx_kBps"}, {"rx", "rx_kBps"}, {"tx", "tx_kBps"}, {"util", "util_pct"}, {"name", nullptr}},
	{{"used", "used_pct"}, {"free", "avail_bytes"}, {"name", nullptr}},
};

enum class prompt_kind { none, jump, filter };

struct live_feed {
	std::mutex mu;
	std::deque<frame> frames; // arrived, not yet taken
	std::vector<int64_t> restarts;
	bool done = false;
	int status = EXIT_OK;
};

struct view {
	const interactive_request *req = nullptr;
	replay *rp = nullptr;
	int bucket = 0;
	size_t step = 0;
	// Live.
	std::deque<frame> kept; // the newest last
	uint64_t received = 0;
	bool paused = false;
	std::vector<int64_t> live_restarts;
	// Panes.
	int focus = P_DISK;
	int sort[NPANES] = {};
	int sel[NPANES] = {};
	bool human = true, per_cpu = false, help = false, detail = false;
	std::string detail_label;
	int detail_pane = P_DISK;
	std::string filter;
	prompt_kind prompt = prompt_kind::none;
	std::string input;
	std::string message;
	bool colors = false;
	bool utf8 = false;
};

uint32_t every_of(const view &v)
{
	return BUCKETS[v.bucket];
}

const frame &current(view &v)
{
	static const frame empty;
	if (v.rp)
		return replay_frame(*v.rp, every_of(v), v.step);
	return v.kept.empty() ? empty : v.kept.back();
}

// The value a pane's item sorts by (and a sparkline draws).
double sort_value(const frame_section &s, const frame_item &it, const char *value)
{
	std::string_view name = value;
	double sum = 0;
	bool any = false;
	while (!name.empty()) {
		size_t plus = name.find('+');
		std::string one(name.substr(0, plus));
		int i = value_index(s, one.c_str());
		if (i >= 0 && static_cast<size_t>(i) < it.values.size() && it.values[i]) {
			sum += *it.values[i];
			any = true;
		}
		name = plus == std::string_view::npos ? std::string_view() : name.substr(plus + 1);
	}
	if (!any)
		return -1;
	if (std::strcmp(value, "idle") == 0)
		return 100 - sum; // busy
	return sum;
}

const char *main_value(int pane)
{
	return SORTS[pane][0].value;
}

const char *main_label(int pane)
{
	static const char *labels[NPANES] = {"busy %", "util %", "rx+tx kB/s", "used %"};
	return labels[pane];
}

// The items of a pane in its sort order, after the filter (processors
// without "all").
std::vector<const frame_item *> pane_items(const view &v, const frame &f, int pane)
{
	std::vector<const frame_item *> out;
	const frame_section *s = frame_find(f, PANE_SECTION[pane]);
	if (!s)
		return out;
	for (const frame_item &it : s->items) {
		if (pane == P_CPU && it.item.label == "all")
			continue;
		if (!v.filter.empty() && clean(it.item.label).find(v.filter) == std::string::npos)
			continue;
		out.push_back(&it);
	}
	const sort_def &sd = SORTS[pane][static_cast<size_t>(v.sort[pane]) % SORTS[pane].size()];
	std::stable_sort(out.begin(), out.end(), [&](const frame_item *a, const frame_item *b) {
		if (!sd.value) {
			if (pane == P_CPU)
				return std::atoi(a->item.label.c_str()) < std::atoi(b->item.label.c_str());
			return a->item.label < b->item.label;
		}
		return sort_value(*s, *a, sd.value) > sort_value(*s, *b, sd.value);
	});
	return out;
}

// ---------------------------------------------------------------------
// Drawing.

// Colour pairs.
constexpr short C_NONE = 0, C_OK = 1, C_WARN = 2, C_HIGH = 3, C_HEAD = 4, C_USER = 5, C_SYS = 6, C_WAIT = 7,
		C_STEAL = 8;

// Colours of a percentage: past 70 a warning, past 90 high.
short level(double pct)
{
	return pct >= 90 ? C_HIGH : pct >= 70 ? C_WARN : C_NONE;
}

struct painter {
	view &v;
	int y = 0;
	int width = 0;

	void text(int row, int col, const std::string &s, short pair = C_NONE, attr_t attr = A_NORMAL)
	{
		if (row < 0 || row >= LINES || col >= width)
			return;
		int n = std::min<int>(static_cast<int>(s.size()), width - col);
		if (n <= 0)
			return;
		attr_t a = attr | (v.colors && pair ? COLOR_PAIR(pair) : A_NORMAL);
		attron(a);
		mvaddnstr(row, col, s.c_str(), n);
		attroff(a);
	}
	// Fields put one after the other while they fit whole.
	int fields(int row, int col, const std::vector<std::pair<std::string, short>> &fs)
	{
		for (const auto &[s, c] : fs) {
			if (col + static_cast<int>(s.size()) > width)
				break;
			text(row, col, s, c);
			col += static_cast<int>(s.size()) + 1;
		}
		return col;
	}
	// A bar of width w: parts of 100 by their letters and colours.
	void bar(int row, int col, int w, const std::vector<std::tuple<double, char, short>> &parts)
	{
		if (col + w + 2 > width)
			return;
		text(row, col, "[");
		int at = 0;
		double acc = 0;
		for (const auto &[pct, ch, c] : parts) {
			acc += std::max(0.0, pct);
			int upto = std::min(w, static_cast<int>(std::lround(acc * w / 100)));
			if (upto > at)
				text(row, col + 1 + at, std::string(static_cast<size_t>(upto - at), ch), c);
			at = std::max(at, upto);
		}
		if (at < w)
			text(row, col + 1 + at, std::string(static_cast<size_t>(w - at), '.'));
		text(row, col + 1 + w, "]");
	}
};

std::optional<double> get(const frame_section *s, const frame_item *it, const char *name)
{
	if (!s || !it)
		return std::nullopt;
	int i = value_index(*s, name);
	if (i < 0 || static_cast<size_t>(i) >= it->values.size())
		return std::nullopt;
	return it->values[static_cast<size_t>(i)];
}

double or0(const std::optional<double> &v)
{
	return v ? *v : 0;
}

const frame_item *first_item(const frame_section *s)
{
	return s && !s->items.empty() ? &s->items[0] : nullptr;
}

void draw_cpu_line(painter &p, int row, const frame_section *s, const frame_item *it, bool focused_sel)
{
	std::string label = fmt::format("{:<7}", it ? clean(it->item.label) : std::string("all"));
	p.text(row, 0, it && it->item.label == "all" ? "cpu " : "  cpu", C_HEAD, A_BOLD);
	p.text(row, 5, label, C_NONE, focused_sel ? A_REVERSE : A_NORMAL);
	if (it && it->offline) {
		p.text(row, 13, "offline");
		return;
	}
	double user = or0(get(s, it, "user")) + or0(get(s, it, "nice"));
	double sys = or0(get(s, it, "system")) + or0(get(s, it, "irq")) + or0(get(s, it, "softirq"));
	double wait = or0(get(s, it, "iowait")), steal = or0(get(s, it, "steal"));
	int bw = p.width >= 120 ? 40 : 20;
	p.bar(row, 13, bw,
	      {{user, 'u', C_USER}, {sys, 's', C_SYS}, {wait, 'w', C_WAIT}, {steal, 't', C_STEAL}});
	std::vector<std::pair<std::string, short>> fs;
	for (const char *n :
	     {"user", "system", "iowait", "idle", "nice", "steal", "irq", "softirq", "guest", "guest_nice"}) {
		std::optional<double> x = get(s, it, n);
		short c = std::strcmp(n, "idle") == 0 ? (x ? level(100 - *x) : C_NONE) : C_NONE;
		fs.push_back({fmt::format("{} {}", n, x ? number(*x) + "%" : "-"), c});
	}
	p.fields(row, 13 + bw + 3, fs);
}

void draw_header(painter &p, view &v, const frame &f)
{
	std::string where, mode;
	if (v.rp) {
		size_t n = replay_steps(*v.rp, every_of(v));
		where = every_of(v) ? fmt::format("bucket {} of {} (every {} s)", v.step + 1, n, every_of(v))
				    : fmt::format("interval {} of {}", v.step + 1, n);
		mode = "replay";
	} else {
		where = fmt::format("interval {}", v.received);
		mode = v.paused ? "live, paused" : "live";
	}
	std::string head = f.valid ? fmt::format("{}  {}  {}  {}  {}", clean(f.host),
						 time_text(f.end, v.req->utc, true), seconds_text(f.seconds),
						 where, mode)
				   : fmt::format("no interval yet  {}  {}", where, mode);
	attron(A_REVERSE);
	mvhline(0, 0, ' ', p.width);
	attroff(A_REVERSE);
	p.text(0, 0, head, C_NONE, A_REVERSE | A_BOLD);
}

void draw_status(painter &p, view &v)
{
	std::string s;
	if (v.prompt == prompt_kind::jump)
		s = "jump to (HH:MM, as --since reads it): " + v.input;
	else if (v.prompt == prompt_kind::filter)
		s = "filter by name: " + v.input;
	else {
		std::vector<int64_t> rs =
			v.rp ? replay_restarts(*v.rp, every_of(v), v.step) : v.live_restarts;
		for (int64_t t : rs)
			s += (s.empty() ? "" : "  ") + std::string("restart at ") + time_text(t, v.req->utc, false);
		if (!v.message.empty())
			s += (s.empty() ? "" : "  ") + v.message;
		if (!v.filter.empty())
			s += (s.empty() ? "" : "  ") + std::string("filter: ") + clean(v.filter);
	}
	p.text(1, 0, s, s.rfind("restart", 0) == 0 ? C_WARN : C_NONE, A_BOLD);
}

void draw_keys(painter &p, view &v)
{
	std::string k = v.rp ? "? help  q quit  t/T step  b time  [ ] bucket  s sort  Tab pane  Enter detail  "
			       "/ filter  h sizes  c cpus"
			     : "? help  q quit  space pause  s sort  Tab pane  Enter detail  / filter  h sizes  c cpus";
	p.text(LINES - 1, 0, k, C_NONE, A_DIM);
}

// The lines each list pane gets out of `rows`: titles first, then five
// items each of disks and interfaces, then five filesystems, then the
// rest in turn.
void share_rows(int rows, const size_t want[3], int got[3])
{
	for (int i = 0; i < 3; ++i)
		got[i] = 0;
	for (int i = 0; i < 3 && rows > 0; ++i, --rows)
		got[i] = 1;
	auto give = [&](int i, size_t upto) {
		while (rows > 0 && static_cast<size_t>(got[i] - 1) < std::min(want[i], upto) && got[i] > 0) {
			++got[i];
			--rows;
		}
	};
	give(0, 5);
	give(1, 5);
	give(2, 5);
	bool more = true;
	while (rows > 0 && more) {
		more = false;
		for (int i = 0; i < 3 && rows > 0; ++i)
			if (got[i] > 0 && static_cast<size_t>(got[i] - 1) < want[i]) {
				++got[i];
				--rows;
				more = true;
			}
	}
}

void draw_list_pane(painter &p, view &v, const frame &f, int pane, int row, int lines)
{
	if (lines <= 0)
		return;
	const frame_section *s = frame_find(f, PANE_SECTION[pane]);
	std::vector<const frame_item *> items = pane_items(v, f, pane);
	int shown = std::min<int>(lines - 1, static_cast<int>(items.size()));
	const sort_def &sd = SORTS[pane][static_cast<size_t>(v.sort[pane]) % SORTS[pane].size()];
	std::string title = fmt::format("{:<5}", PANE_NAME[pane]);
	std::string cols = pane == P_DISK  ? "util                          tps      read      write     await"
			   : pane == P_NET ? "rx          tx          rx pkt/s    tx pkt/s    util"
					   : "used                          avail       size";
	std::string tail = fmt::format("  sort: {}", sd.label);
	if (items.size() > static_cast<size_t>(shown))
		tail += fmt::format("  ({} more)", items.size() - static_cast<size_t>(shown));
	attr_t ta = v.focus == pane ? A_REVERSE | A_BOLD : A_BOLD;
	p.text(row, 0, title, C_HEAD, ta);
	// The sort and the count of those not shown at the right; the column
	// names in what room is left.
	int tail_at = std::max(6, p.width - static_cast<int>(tail.size()));
	int room = tail_at - 1 - 18;
	if (room > 0)
		p.text(row, 18, cols.substr(0, static_cast<size_t>(room)), C_HEAD);
	p.text(row, tail_at, tail, C_NONE, A_DIM);
	if (!s && lines > 1) {
		p.text(row + 1, 2, "not recorded");
		return;
	}
	int sel = std::clamp(v.sel[pane], 0, std::max(0, shown - 1));
	for (int i = 0; i < shown; ++i) {
		const frame_item *it = items[static_cast<size_t>(i)];
		int r = row + 1 + i;
		std::string name = clean(it->item.label);
		if (name.size() > 16)
			name = name.substr(0, 15) + "~";
		p.text(r, 1, name, C_NONE, v.focus == pane && i == sel ? A_REVERSE : A_NORMAL);
		auto vt = [&](const char *n) { return value_text(s, n, get(s, it, n), v.human); };
		if (pane == P_DISK) {
			std::optional<double> u = get(s, it, "util_pct");
			p.bar(r, 18, 16, {{or0(u), '#', level(or0(u))}});
			p.fields(r, 37, {{fmt::format("{:>8}", u ? number(*u) + "%" : "-"), level(or0(u))},
					 {fmt::format("{:>9}", vt("tps")), C_NONE},
					 {fmt::format("{:>9}", vt("read_kBps")), C_NONE},
					 {fmt::format("{:>9}", vt("write_kBps")), C_NONE},
					 {fmt::format("{:>10}", vt("await_ms")), C_NONE}});
		} else if (pane == P_NET) {
			std::optional<double> u = get(s, it, "util_pct");
			p.fields(r, 18, {{fmt::format("{:<11}", vt("rx_kBps")), C_NONE},
					 {fmt::format("{:<11}", vt("tx_kBps")), C_NONE},
					 {fmt::format("{:<11}", vt("rx_pps")), C_NONE},
					 {fmt::format("{:<11}", vt("tx_pps")), C_NONE},
					 {u ? number(*u) + "%" : "-", level(or0(u))}});
		} else {
			std::optional<double> u = get(s, it, "used_pct");
			p.bar(r, 18, 16, {{or0(u), '#', level(or0(u))}});
			p.fields(r, 37, {{fmt::format("{:>8}", u ? number(*u) + "%" : "-"), level(or0(u))},
					 {fmt::format("{:>11}", vt("avail_bytes")), C_NONE},
					 {fmt::format("{:>11}", vt("size_bytes")), C_NONE}});
		}
	}
}

void draw_panes(painter &p, view &v, const frame &f)
{
	int row = 2, bottom = LINES - 1;
	const frame_section *cpu = frame_find(f, A_CPU);
	const frame_item *all = nullptr;
	if (cpu)
		for (const frame_item &it : cpu->items)
			if (it.item.label == "all")
				all = &it;
	draw_cpu_line(p, row++, cpu, all, false);
	std::vector<const frame_item *> cpus;
	if (v.per_cpu || v.focus == P_CPU) {
		cpus = pane_items(v, f, P_CPU);
		int room = std::max(0, (bottom - row) - 12);
		int n = std::min<int>(room, static_cast<int>(cpus.size()));
		if (!v.per_cpu)
			n = std::min(n, 4);
		for (int i = 0; i < n; ++i)
			draw_cpu_line(p, row++, cpu, cpus[static_cast<size_t>(i)],
				      v.focus == P_CPU && i == v.sel[P_CPU]);
		if (v.focus == P_CPU && static_cast<size_t>(n) < cpus.size())
			p.text(row - 1, p.width - 12, fmt::format("({} more)", cpus.size() - static_cast<size_t>(n)),
			       C_NONE, A_DIM);
	}
	// Memory and swap.
	const frame_section *mem = frame_find(f, A_MEMORY);
	const frame_item *m = first_item(mem);
	auto mv = [&](const char *n) { return value_text(mem, n, get(mem, m, n), v.human); };
	std::optional<double> up = get(mem, m, "used_pct"), sp = get(mem, m, "swap_used_pct");
	p.text(row, 0, "mem", C_HEAD, A_BOLD);
	p.bar(row, 13, 20, {{or0(up), '#', level(or0(up))}});
	p.fields(row, 36,
		 {{"used " + mv("used"), C_NONE},
		  {fmt::format("({})", up ? number(*up) + "%" : "-"), level(or0(up))},
		  {"avail " + mv("mem_available"), C_NONE},
		  {"total " + mv("mem_total"), C_NONE},
		  {"cached " + mv("cached"), C_NONE},
		  {"buffers " + mv("buffers"), C_NONE},
		  {"commit " + value_text(mem, "commit_pct", get(mem, m, "commit_pct"), v.human), C_NONE}});
	++row;
	p.text(row, 0, "swap", C_HEAD, A_BOLD);
	p.bar(row, 13, 20, {{or0(sp), '#', level(or0(sp))}});
	p.fields(row, 36,
		 {{"used " + mv("swap_used"), C_NONE},
		  {fmt::format("({})", sp ? number(*sp) + "%" : "-"), level(or0(sp))},
		  {"free " + mv("swap_free"), C_NONE},
		  {"total " + mv("swap_total"), C_NONE}});
	++row;
	// Load and run queue.
	const frame_section *q = frame_find(f, A_QUEUE);
	const frame_item *qi = first_item(q);
	auto qv = [&](const char *n) {
		std::optional<double> x = get(q, qi, n);
		return x ? number(*x) : std::string("-");
	};
	p.text(row, 0, "load", C_HEAD, A_BOLD);
	p.fields(row, 13,
		 {{qv("load_1") + " " + qv("load_5") + " " + qv("load_15"), C_NONE},
		  {" runnable " + qv("runnable_tasks"), C_NONE},
		  {" blocked " + qv("blocked_tasks"), C_NONE},
		  {" tasks " + qv("task_count"), C_NONE}});
	++row;
	// Pressure.
	p.text(row, 0, "pressure", C_HEAD, A_BOLD);
	std::vector<std::pair<std::string, short>> ps;
	for (auto [id, name] : {std::pair<uint32_t, const char *>{A_PSI_CPU, "cpu"}, {A_PSI_IO, "io"},
				{A_PSI_MEM, "mem"}}) {
		const frame_section *s = frame_find(f, id);
		const frame_item *it = first_item(s);
		std::optional<double> some = get(s, it, "some_pct"), full = get(s, it, "full_pct");
		std::string t = fmt::format("{} some {}", name, some ? number(*some) + "%" : "-");
		if (id != A_PSI_CPU)
			t += fmt::format(" full {}", full ? number(*full) + "%" : "-");
		ps.push_back({t + " ", level(std::max(or0(some), or0(full)))});
	}
	p.fields(row, 13, ps);
	++row;
	// Disks, interfaces, filesystems.
	size_t want[3];
	for (int i = 0; i < 3; ++i)
		want[i] = pane_items(v, f, P_DISK + i).size();
	// (A blank line before each of the three.)
	int got[3];
	share_rows(bottom - row - 3, want, got);
	for (int i = 0; i < 3; ++i) {
		++row;
		draw_list_pane(p, v, f, P_DISK + i, row, got[i]);
		row += got[i];
	}
}

// The values of step k's item (in replay) or of a kept frame (live).
struct spark_point {
	bool has = false;
	double v = 0;
};

// The main value of a pane's item in a section, if it has one there.
spark_point spark_value(const frame_section *s, int pane, const std::string &label)
{
	spark_point sp;
	if (s)
		for (const frame_item &it : s->items)
			if (it.item.label == label) {
				double x = sort_value(*s, it, main_value(pane));
				sp.has = x >= 0;
				sp.v = x;
			}
	return sp;
}

std::vector<spark_point> sparkline_points(view &v, int pane, const std::string &label)
{
	std::vector<spark_point> pts;
	if (v.rp) {
		// The steps' sections of this pane alone, read in one go.
		size_t from = v.step + 1 >= SPARK ? v.step + 1 - SPARK : 0;
		for (const frame_section *s :
		     replay_section_series(*v.rp, every_of(v), from, v.step, PANE_SECTION[pane]))
			pts.push_back(spark_value(s, pane, label));
	} else {
		for (const frame &f : v.kept)
			pts.push_back(spark_value(frame_find(f, PANE_SECTION[pane]), pane, label));
	}
	return pts;
}

void draw_detail(painter &p, view &v, const frame &f)
{
	int top = 2;
	for (int r = top; r < LINES - 1; ++r)
		mvhline(r, 0, ' ', p.width);
	const frame_section *s = frame_find(f, PANE_SECTION[v.detail_pane]);
	const frame_item *it = nullptr;
	if (s)
		for (const frame_item &x : s->items)
			if (x.item.label == v.detail_label)
				it = &x;
	p.text(top, 0, fmt::format("{} {}  (Enter or Esc: back)", PANE_NAME[v.detail_pane], clean(v.detail_label)),
	       C_HEAD, A_BOLD);
	if (!it) {
		p.text(top + 2, 2, "not in this interval");
		return;
	}
	int row = top + 2, col = 2, colw = 40;
	for (size_t i = 0; i < s->names.size(); ++i) {
		std::string line = fmt::format("{:<20} {}", s->names[i],
					       value_text(s, s->names[i], it->values[i], v.human));
		p.text(row, col, line);
		if (++row >= LINES - 5) {
			row = top + 2;
			col += colw;
		}
	}
	// The sparkline of the main value.
	std::vector<spark_point> pts = sparkline_points(v, v.detail_pane, v.detail_label);
	double hi = 0, lo = 0;
	bool any = false;
	for (const spark_point &x : pts)
		if (x.has) {
			hi = any ? std::max(hi, x.v) : x.v;
			lo = any ? std::min(lo, x.v) : x.v;
			any = true;
		}
	static const char *blocks[] = {"\u2581", "\u2582", "\u2583", "\u2584", "\u2585", "\u2586", "\u2587", "\u2588"};
	static const char ascii[] = "_.-=+*#@";
	int sr = LINES - 3;
	p.text(sr - 1, 2,
	       fmt::format("{} over the last {} {}: min {} max {}", main_label(v.detail_pane), pts.size(),
			   every_of(v) ? "buckets" : "intervals", any ? number(lo) : "-", any ? number(hi) : "-"));
	std::string line;
	for (const spark_point &x : pts) {
		if (!x.has) {
			line += ' ';
			continue;
		}
		int level8 = hi > lo ? static_cast<int>((x.v - lo) / (hi - lo) * 7.999) : 0;
		level8 = std::clamp(level8, 0, 7);
		line += v.utf8 ? blocks[level8] : std::string(1, ascii[level8]);
	}
	mvaddstr(sr, 2, line.c_str());
}

void draw_help(painter &p)
{
	static const char *lines[] = {
		"Keys",
		"  space, p     pause or resume (live)",
		"  t, Right     one interval (or bucket) forward (replay)",
		"  T, Left      one interval (or bucket) back (replay)",
		"  b            jump to a time: HH:MM, as --since reads it (replay)",
		"  [  ]         smaller or larger bucket: 1 interval, 10 s, 1 min, 5 min, 1 h",
		"  s            cycle the sort of the focused pane",
		"  Tab          move the focus: processors, disks, interfaces, filesystems",
		"  Up, Down     move the selection in the focused pane",
		"  Enter        detail of the selected item, with a sparkline of 60 intervals",
		"  /            filter the items by name (empty: no filter)",
		"  h            human-readable sizes or the report's figures",
		"  c            every processor's line",
		"  q            quit",
		"  ?            this help (any key closes it)",
	};
	int h = static_cast<int>(std::size(lines)) + 2;
	int top = std::max(2, (LINES - h) / 2);
	for (int i = 0; i < h && top + i < LINES - 1; ++i) {
		mvhline(top + i, 2, ' ', std::max(0, p.width - 4));
		if (i > 0 && i <= static_cast<int>(std::size(lines)))
			p.text(top + i, 4, lines[i - 1], C_NONE, i == 1 ? A_BOLD : A_NORMAL);
	}
}

void draw(view &v)
{
	erase();
	painter p{v, 0, COLS};
	const frame &f = current(v);
	draw_header(p, v, f);
	draw_status(p, v);
	if (LINES >= 8) {
		if (v.detail)
			draw_detail(p, v, f);
		else
			draw_panes(p, v, f);
	}
	if (v.help)
		draw_help(p);
	draw_keys(p, v);
	if (v.prompt != prompt_kind::none) {
		curs_set(1);
		move(1, std::min(COLS - 1, static_cast<int>(v.input.size()) +
					       (v.prompt == prompt_kind::jump ? 38 : 16)));
	} else {
		curs_set(0);
	}
	refresh();
}

// ---------------------------------------------------------------------
// Keys.

void step_to(view &v, size_t k)
{
	size_t n = replay_steps(*v.rp, every_of(v));
	if (n == 0)
		return;
	v.step = std::min(k, n - 1);
}

void change_bucket(view &v, int by)
{
	int nb = std::clamp(v.bucket + by, 0, NBUCKETS - 1);
	if (nb == v.bucket || !v.rp)
		return;
	size_t first = replay_first_interval(*v.rp, every_of(v), v.step);
	v.bucket = nb;
	v.step = replay_step_of_interval(*v.rp, every_of(v), first);
}

void jump(view &v, const std::string &text)
{
	std::optional<time_arg> t = parse_time_arg(text);
	if (!t) {
		v.message = "bad time \"" + clean(text) + "\"";
		return;
	}
	int64_t at = resolve_time(*t, replay_refs(*v.rp));
	size_t k = replay_step_at(*v.rp, every_of(v), at);
	if (k >= replay_steps(*v.rp, every_of(v))) {
		v.message = "no interval at or after " + clean(text);
		return;
	}
	v.step = k;
}

void open_detail(view &v)
{
	const frame &f = current(v);
	std::vector<const frame_item *> items = pane_items(v, f, v.focus);
	if (items.empty())
		return;
	size_t i = static_cast<size_t>(std::clamp(v.sel[v.focus], 0, static_cast<int>(items.size()) - 1));
	v.detail = true;
	v.detail_pane = v.focus;
	v.detail_label = items[i]->item.label;
}

// Returns false to quit.
bool on_key(view &v, int ch)
{
	if (v.prompt != prompt_kind::none) {
		if (ch == '\n' || ch == KEY_ENTER || ch == '\r') {
			if (v.prompt == prompt_kind::jump)
				jump(v, v.input);
			else
				v.filter = v.input;
			v.prompt = prompt_kind::none;
		} else if (ch == 27) {
			v.prompt = prompt_kind::none;
		} else if (ch == KEY_BACKSPACE || ch == 127 || ch == 8) {
			if (!v.input.empty())
				v.input.pop_back();
		} else if (ch >= 0x20 && ch < 0x7f && v.input.size() < 64) {
			v.input += static_cast<char>(ch);
		}
		return true;
	}
	if (v.help) {
		v.help = false;
		return ch != 'q';
	}
	v.message.clear();
	switch (ch) {
	case 'q':
		return false;
	case ' ':
	case 'p':
		if (!v.rp)
			v.paused = !v.paused;
		break;
	case 't':
	case KEY_RIGHT:
		if (v.rp)
			step_to(v, v.step + 1);
		break;
	case 'T':
	case KEY_LEFT:
		if (v.rp && v.step > 0)
			step_to(v, v.step - 1);
		break;
	case 'b':
		if (v.rp) {
			v.prompt = prompt_kind::jump;
			v.input.clear();
		}
		break;
	case '[':
		change_bucket(v, -1);
		break;
	case ']':
		change_bucket(v, 1);
		break;
	case 's':
		v.sort[v.focus] = (v.sort[v.focus] + 1) % static_cast<int>(SORTS[v.focus].size());
		break;
	case '\t':
		v.focus = (v.focus + 1) % NPANES;
		break;
	case KEY_BTAB:
		v.focus = (v.focus + NPANES - 1) % NPANES;
		break;
	case KEY_UP:
		v.sel[v.focus] = std::max(0, v.sel[v.focus] - 1);
		break;
	case KEY_DOWN: {
		int n = static_cast<int>(pane_items(v, current(v), v.focus).size());
		v.sel[v.focus] = std::max(0, std::min(v.sel[v.focus] + 1, n - 1));
		break;
	}
	case '\n':
	case '\r':
	case KEY_ENTER:
		if (v.detail)
			v.detail = false;
		else
			open_detail(v);
		break;
	case 27:
		v.detail = false;
		break;
	case '/':
		v.prompt = prompt_kind::filter;
		v.input = v.filter;
		break;
	case 'h':
		v.human = !v.human;
		break;
	case 'c':
		v.per_cpu = !v.per_cpu;
		break;
	case '?':
		v.help = true;
		break;
	default:
		break;
	}
	return true;
}

// ---------------------------------------------------------------------

bool start_screen(view &v)
{
	const char *term = std::getenv("TERM");
	if (!isatty(STDOUT_FILENO) || !term || !*term || std::strcmp(term, "dumb") == 0)
		return false;
	key_fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
	if (key_fd < 0)
		return false;
	FILE *keys = fdopen(key_fd, "r");
	if (!keys) {
		close(key_fd);
		key_fd = -1;
		return false;
	}
	if (tcgetattr(key_fd, &saved_modes) == 0)
		modes_saved = true;
	SCREEN *scr = newterm(nullptr, stdout, keys);
	if (!scr)
		return false;
	set_term(scr);
	screen_on = 1;
	cbreak();
	noecho();
	nonl();
	keypad(stdscr, TRUE);
	nodelay(stdscr, TRUE);
	set_escdelay(25);
	curs_set(0);
	if (has_colors()) {
		start_color();
		use_default_colors();
		init_pair(C_OK, COLOR_GREEN, -1);
		init_pair(C_WARN, COLOR_YELLOW, -1);
		init_pair(C_HIGH, COLOR_RED, -1);
		init_pair(C_HEAD, COLOR_CYAN, -1);
		init_pair(C_USER, COLOR_GREEN, -1);
		init_pair(C_SYS, COLOR_RED, -1);
		init_pair(C_WAIT, COLOR_BLUE, -1);
		init_pair(C_STEAL, COLOR_MAGENTA, -1);
		v.colors = true;
	}
	const char *cs = nl_langinfo(CODESET);
	v.utf8 = cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
	return true;
}

// Reads keys until none is waiting; false to quit.
bool read_keys(view &v)
{
	int ch;
	while ((ch = getch()) != ERR) {
		if (ch == KEY_RESIZE)
			continue;
		if (!on_key(v, ch))
			return false;
	}
	return true;
}

void drain_wake()
{
	char buf[64];
	while (read(wake_pipe[0], buf, sizeof buf) > 0) {
	}
}

int loop(view &v, live_feed *feed)
{
	draw(v);
	for (;;) {
		struct pollfd fds[2] = {{key_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
		int r = poll(fds, 2, -1);
		if (stop_asked)
			return EXIT_OK;
		if (r > 0 && (fds[1].revents & POLLIN))
			drain_wake();
		if (!read_keys(v))
			return EXIT_OK;
		if (feed) {
			std::lock_guard<std::mutex> g(feed->mu);
			while (!feed->frames.empty()) {
				if (!v.paused || v.kept.empty()) {
					v.kept.push_back(std::move(feed->frames.front()));
					if (v.kept.size() > LIVE_KEPT)
						v.kept.pop_front();
					++v.received;
					v.live_restarts = feed->restarts;
					feed->restarts.clear();
				}
				feed->frames.pop_front();
			}
			if (feed->done)
				return feed->status;
		}
		draw(v);
	}
}

// What is written to standard error while the screen is on (lorv's
// messages, a damaged stream) is kept in a file and written out after it.
struct error_holder {
	int saved = -1, file = -1;
	static constexpr size_t MOST = 64 * 1024; // written out at most

	void hold()
	{
		file = unlinked_temp_file();
		saved = file >= 0 ? dup(STDERR_FILENO) : -1;
		if (saved >= 0)
			dup2(file, STDERR_FILENO);
	}
	void release()
	{
		if (saved < 0)
			return;
		dup2(saved, STDERR_FILENO);
		close(saved);
		saved = -1;
		char buf[4096];
		size_t total = 0;
		ssize_t n;
		lseek(file, 0, SEEK_SET);
		while (total < MOST && (n = read(file, buf, sizeof buf)) > 0) {
			size_t keep = std::min(static_cast<size_t>(n), MOST - total);
			if (write(STDERR_FILENO, buf, keep) < 0)
				break;
			total += keep;
		}
		close(file);
		file = -1;
	}
};
error_holder held_errors;

} // namespace

int run_interactive(const interactive_request &req)
{
	view v;
	v.req = &req;
	// Replay: the index first, before the screen, so that a message about
	// an input is seen.
	replay_ptr rp;
	int status = EXIT_OK;
	if (!req.live) {
		rp = replay_open(req.inputs, req.replay, status);
		if (replay_intervals(*rp) == 0) {
			fmt::print(stderr, "{}", _("pym: no interval in the window\n"));
			return std::max(status, EXIT_TROUBLE);
		}
		v.rp = rp.get();
		if (req.at_end)
			v.step = replay_steps(*rp, 0) - 1;
	}
	if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
		std::perror("pym: pipe");
		return EXIT_TROUBLE;
	}
	if (req.live) {
		// Said before the screen hides it.
		std::vector<std::string> tried;
		if (find_lorv(tried).empty()) {
			std::string list;
			for (const std::string &t : tried)
				list += "\n  " + t;
			fmt::print(stderr, fmt::runtime(_("pym: lorv not found; tried:{}\n")), list);
			return EXIT_TROUBLE;
		}
	}
	if (!start_screen(v)) {
		fmt::print(stderr, "{}",
			   _("pym: the interactive view needs a terminal (standard output and the controlling "
			     "terminal, TERM set and not dumb); for the text report run pym without -i\n"));
		return EXIT_TROUBLE;
	}
	install_handlers();
	held_errors.hold();

	if (!req.live) {
		int st = loop(v, nullptr);
		leave_screen();
		held_errors.release();
		return std::max(status, st);
	}

	live_feed feed;
	std::atomic<bool> quitting{false};
	std::thread reader([&]() {
		model_options mo = req.replay.model;
		mo.rows = true;
		mo.batch = false;
		mo.every = 0;
		report_sink sink = frame_sink(
			[&feed](frame &&f) {
				{
					std::lock_guard<std::mutex> g(feed.mu);
					feed.frames.push_back(std::move(f));
					if (feed.frames.size() > LIVE_KEPT)
						feed.frames.pop_front();
				}
				wake();
			},
			[&feed](int64_t t) {
				std::lock_guard<std::mutex> g(feed.mu);
				feed.restarts.push_back(t);
			});
		model_ptr m = model_create(mo, sink);
		feed_hooks hooks;
		hooks.go_on = [&quitting]() { return !quitting.load(); };
		int st = run_live(*m, req.live_req, hooks);
		std::lock_guard<std::mutex> g(feed.mu);
		feed.done = true;
		feed.status = st;
		wake();
	});
	// (run_live sets its own SIGINT handler, which passes the signal on to
	// lorv: its stream then ends, and so does the loop.)
	int st = loop(v, &feed);
	quitting = true;
	{
		std::lock_guard<std::mutex> g(feed.mu);
		if (!feed.done)
			kill(getpid(), SIGINT);
	}
	leave_screen();
	reader.join();
	held_errors.release();
	return feed.done ? std::max(st, feed.status) : st;
}

} // namespace pym
