// The reported values.  The formulas are the reporter's definitions: a
// report must give exactly these values.
#include "tools/pym/sections.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "registry/descriptions.h"

namespace pym {

namespace {

// Marks a value that cannot be computed. NaN compares unequal even to itself, so test for it with
// std::isnan, not with ==.
constexpr double NO_VALUE = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------
// cpu: the deltas are user, nice, system, idle, iowait, steal, irq,
// softirq, guest, guest_nice; T = d(user + nice + system + idle + iowait +
// steal + irq + softirq).  Guest time is counted in user (and guest_nice
// in nice) by the kernel, hence user - guest.

#define CPU_FIELDS                                                                                           \
	{                                                                                                    \
		"user", "nice", "system", "idle", "iowait", "steal", "irq", "softirq", "guest", "guest_nice" \
	}

// Adds the first eight deltas only. d[8] and d[9], the guest times, are already inside user and
// nice and would be counted twice.
double cpu_total(const double *d)
{
	return d[0] + d[1] + d[2] + d[3] + d[4] + d[5] + d[6] + d[7];
}

// A total of 0 gives NO_VALUE instead of 0 / 0. With a part of 250 and a total of 2000 the result
// is 12.5.
double cpu_pct(double part, const double *d)
{
	double t = cpu_total(d);
	return t > 0 ? 100 * part / t : NO_VALUE;
}

// user - guest never goes below 0 (the two are updated at different
// moments of a tick, so a tiny negative difference can be read).
double non_negative(double v)
{
	return v < 0 ? 0 : v;
}

double cpu_user_one(const double *d, const double *, double)
{
	return cpu_pct(non_negative(d[0] - d[8]), d);
}
constexpr formula cpu_user = formula_of<cpu_user_one>();

double cpu_nice_one(const double *d, const double *, double)
{
	return cpu_pct(non_negative(d[1] - d[9]), d);
}
constexpr formula cpu_nice = formula_of<cpu_nice_one>();

// The share of one of the times (d[PART]).
template <int PART>
double cpu_part_one(const double *d, const double *, double)
{
	return cpu_pct(d[PART], d);
}
template <int PART>
constexpr formula cpu_part = formula_of<cpu_part_one<PART>>();

constexpr value_def cpu_values[] = {
	{"user", CPU_FIELDS, {}, cpu_user, combine::sums, "%"},
	{"nice", CPU_FIELDS, {}, cpu_nice, combine::sums, "%"},
	{"system", CPU_FIELDS, {}, cpu_part<2>, combine::sums, "%"},
	{"iowait", CPU_FIELDS, {}, cpu_part<4>, combine::sums, "%"},
	{"steal", CPU_FIELDS, {}, cpu_part<5>, combine::sums, "%"},
	{"irq", CPU_FIELDS, {}, cpu_part<6>, combine::sums, "%"},
	{"softirq", CPU_FIELDS, {}, cpu_part<7>, combine::sums, "%"},
	{"idle", CPU_FIELDS, {}, cpu_part<3>, combine::sums, "%"},
	{"guest", CPU_FIELDS, {}, cpu_part<8>, combine::sums, "%"},
	{"guest_nice", CPU_FIELDS, {}, cpu_part<9>, combine::sums, "%"},
};
#undef CPU_FIELDS

// ---------------------------------------------------------------------
// memory: the gauges as recorded (kB), then these.  g: mem_total,
// mem_available, mem_free, buffers, cached, swap_total, swap_free,
// committed_as.

#define MEM_GAUGES                                                                                           \
	{                                                                                                    \
		"mem_total", "mem_available", "mem_free", "buffers", "cached"                                \
	}

// mem_total - mem_available; kernels without MemAvailable (0): mem_total -
// mem_free - buffers - cached.
double mem_used(const double *g)
{
	// With total 16000 and available 10000, used is 6000. With available 0, free 4000, buffers
	// 1000 and cached 5000, the fallback also gives 16000 - 4000 - 1000 - 5000 = 6000.
	return g[1] > 0 ? g[0] - g[1] : g[0] - g[2] - g[3] - g[4];
}

double memory_used_one(const double *, const double *g, double)
{
	return mem_used(g);
}
constexpr formula memory_used = formula_of<memory_used_one>();

double memory_used_pct_one(const double *, const double *g, double)
{
	return g[0] > 0 ? 100 * mem_used(g) / g[0] : NO_VALUE;
}
constexpr formula memory_used_pct = formula_of<memory_used_pct_one>();

double memory_swap_used_one(const double *, const double *g, double)
{
	return g[0] - g[1];
}
constexpr formula memory_swap_used = formula_of<memory_swap_used_one>();

double memory_swap_used_pct_one(const double *, const double *g, double)
{
	return g[0] > 0 ? 100 * (g[0] - g[1]) / g[0] : NO_VALUE;
}
constexpr formula memory_swap_used_pct = formula_of<memory_swap_used_pct_one>();

double memory_commit_pct_one(const double *, const double *g, double)
{
	return g[1] + g[2] > 0 ? 100 * g[0] / (g[1] + g[2]) : NO_VALUE;
}
constexpr formula memory_commit_pct = formula_of<memory_commit_pct_one>();

constexpr value_def memory_values[] = {
	{"used", {}, MEM_GAUGES, memory_used, combine::mean, "kB"},
	{"used_pct", {}, MEM_GAUGES, memory_used_pct, combine::mean, "%"},
	{"swap_used", {}, {"swap_total", "swap_free"}, memory_swap_used, combine::mean, "kB"},
	{"swap_used_pct", {}, {"swap_total", "swap_free"}, memory_swap_used_pct, combine::mean, "%"},
	{"commit_pct",
	 {},
	 {"committed_as", "mem_total", "swap_total"},
	 memory_commit_pct,
	 combine::mean,
	 "%"},
};
#undef MEM_GAUGES

// ---------------------------------------------------------------------
// queue

double hundredths_one(const double *, const double *g, double)
{
	return g[0] / 100;
}
constexpr formula hundredths = gauge_formula<hundredths_one, 100>();

double gauge0_one(const double *, const double *g, double)
{
	return g[0];
}
constexpr formula gauge0 = gauge_formula<gauge0_one, 1>();

constexpr value_def queue_values[] = {
	{"runnable_tasks", {}, {"runnable_tasks"}, gauge0, combine::mean, ""},
	{"blocked_tasks", {}, {"blocked_tasks"}, gauge0, combine::mean, ""},
	{"task_count", {}, {"task_count"}, gauge0, combine::mean, ""},
	{"load_1", {}, {"load_avg_1"}, hundredths, combine::mean, ""},
	{"load_5", {}, {"load_avg_5"}, hundredths, combine::mean, ""},
	{"load_15", {}, {"load_avg_15"}, hundredths, combine::mean, ""},
};

// ---------------------------------------------------------------------
// disk and io

double per_second_one(const double *d, const double *, double s)
{
	return d[0] / s;
}
constexpr formula per_second = rate_formula<per_second_one, 1>();

double half_per_second_one(const double *d, const double *, double s)
{
	return d[0] / 2 / s;
}
constexpr formula half_per_second = rate_formula<half_per_second_one, 2>();

double disk_req_kb_one(const double *d, const double *, double)
{
	return d[3] > 0 ? (d[0] + d[1] + d[2]) / 2 / d[3] : NO_VALUE;
}
constexpr formula disk_req_kb = formula_of<disk_req_kb_one>();

double disk_await_ms_one(const double *d, const double *, double)
{
	return d[3] > 0 ? (d[0] + d[1] + d[2]) / d[3] : NO_VALUE;
}
constexpr formula disk_await_ms = formula_of<disk_await_ms_one>();

double disk_queue_one(const double *d, const double *, double s)
{
	return d[0] / (1000 * s);
}
constexpr formula disk_queue = formula_of<disk_queue_one>();

double disk_util_pct_one(const double *d, const double *, double s)
{
	return std::fmin(100, 100 * d[0] / (1000 * s));
}
constexpr formula disk_util_pct = formula_of<disk_util_pct_one>();

constexpr value_def disk_values[] = {
	{"tps", {"total_ios"}, {}, per_second, combine::sums, "/s"},
	{"read_kBps", {"sectors_read"}, {}, half_per_second, combine::sums, "kB/s"},
	{"write_kBps", {"sectors_written"}, {}, half_per_second, combine::sums, "kB/s"},
	{"discard_kBps", {"sectors_discarded"}, {}, half_per_second, combine::sums, "kB/s"},
	{"req_kB",
	 {"sectors_read", "sectors_written", "sectors_discarded", "total_ios"},
	 {},
	 disk_req_kb,
	 combine::sums,
	 "kB"},
	{"await_ms",
	 {"read_ms", "write_ms", "discard_ms", "total_ios"},
	 {},
	 disk_await_ms,
	 combine::sums,
	 "ms"},
	{"queue", {"queue_ms"}, {}, disk_queue, combine::sums, ""},
	{"util_pct", {"busy_ms"}, {}, disk_util_pct, combine::sums, "%"},
};

constexpr value_def io_values[] = {
	{"tps", {"total_ios"}, {}, per_second, combine::sums, "/s"},
	{"read_tps", {"read_ios"}, {}, per_second, combine::sums, "/s"},
	{"write_tps", {"write_ios"}, {}, per_second, combine::sums, "/s"},
	{"discard_tps", {"discard_ios"}, {}, per_second, combine::sums, "/s"},
	{"read_kBps", {"sectors_read"}, {}, half_per_second, combine::sums, "kB/s"},
	{"write_kBps", {"sectors_written"}, {}, half_per_second, combine::sums, "kB/s"},
	{"discard_kBps", {"sectors_discarded"}, {}, half_per_second, combine::sums, "kB/s"},
};

// ---------------------------------------------------------------------
// net_dev

double kib_per_second_one(const double *d, const double *, double s)
{
	return d[0] / 1024 / s;
}
constexpr formula kib_per_second = rate_formula<kib_per_second_one, 1024>();

// duplex 1 half, 2 full, 0 unknown; speed in Mbit/s.
double link_util_one(const double *d, const double *g, double s)
{
	double speed = g[0], duplex = g[1];
	if (speed <= 0 || (duplex != 1 && duplex != 2))
		return NO_VALUE;
	double rx = d[0] / s, tx = d[1] / s;
	double b = duplex == 2 ? std::fmax(rx, tx) : rx + tx;
	return 100 * 8 * b / (speed * 1e6);
}
constexpr formula link_util = formula_of<link_util_one>();

constexpr value_def net_dev_values[] = {
	{"rx_pps", {"rx_packets"}, {}, per_second, combine::sums, "/s"},
	{"tx_pps", {"tx_packets"}, {}, per_second, combine::sums, "/s"},
	{"rx_kBps", {"rx_bytes"}, {}, kib_per_second, combine::sums, "kB/s"},
	{"tx_kBps", {"tx_bytes"}, {}, kib_per_second, combine::sums, "kB/s"},
	{"rx_compressed_ps", {"rx_compressed"}, {}, per_second, combine::sums, "/s"},
	{"tx_compressed_ps", {"tx_compressed"}, {}, per_second, combine::sums, "/s"},
	{"rx_multicast_ps", {"rx_multicast"}, {}, per_second, combine::sums, "/s"},
	{"util_pct", {"rx_bytes", "tx_bytes"}, {"speed", "duplex"}, link_util, combine::sums, "%"},
};

// ---------------------------------------------------------------------
// pressure

double stall_pct_one(const double *d, const double *, double s)
{
	return 100 * d[0] / (1e6 * s);
}
constexpr formula stall_pct = formula_of<stall_pct_one>();

constexpr value_def psi_cpu_values[] = {
	{"some_pct", {"some_stall_us"}, {}, stall_pct, combine::sums, "%"},
	{"some_avg10", {}, {"some_avg10"}, hundredths, combine::mean, "%"},
	{"some_avg60", {}, {"some_avg60"}, hundredths, combine::mean, "%"},
	{"some_avg300", {}, {"some_avg300"}, hundredths, combine::mean, "%"},
};

constexpr value_def psi_values[] = {
	{"some_pct", {"some_stall_us"}, {}, stall_pct, combine::sums, "%"},
	{"full_pct", {"full_stall_us"}, {}, stall_pct, combine::sums, "%"},
	{"some_avg10", {}, {"some_avg10"}, hundredths, combine::mean, "%"},
	{"some_avg60", {}, {"some_avg60"}, hundredths, combine::mean, "%"},
	{"some_avg300", {}, {"some_avg300"}, hundredths, combine::mean, "%"},
	{"full_avg10", {}, {"full_avg10"}, hundredths, combine::mean, "%"},
	{"full_avg60", {}, {"full_avg60"}, hundredths, combine::mean, "%"},
	{"full_avg300", {}, {"full_avg300"}, hundredths, combine::mean, "%"},
};

// ---------------------------------------------------------------------
// fs

double fs_used_pct_one(const double *, const double *g, double)
{
	double used = g[0] - g[1], room = used + g[2];
	return room > 0 ? 100 * used / room : NO_VALUE;
}
constexpr formula fs_used_pct = formula_of<fs_used_pct_one>();

double fs_inodes_used_pct_one(const double *, const double *g, double)
{
	return g[0] > 0 ? 100 * (g[0] - g[1]) / g[0] : NO_VALUE;
}
constexpr formula fs_inodes_used_pct = formula_of<fs_inodes_used_pct_one>();

// The clock is recorded in hundredths of MHz.
constexpr value_def pwr_cpu_values[] = {
	{"cpu_clock", {}, {"cpu_clock"}, hundredths, combine::mean, "MHz"},
};

constexpr value_def fs_values[] = {
	{"used_pct", {}, {"size_bytes", "free_bytes", "avail_bytes"}, fs_used_pct, combine::mean, "%"},
	{"inodes_used_pct", {}, {"inode_count", "free_inodes"}, fs_inodes_used_pct, combine::mean, "%"},
};

} // namespace

std::string reported_unit(const field_desc &f)
{
	// The stored units of the field lists, as a person reads them.
	static constexpr std::pair<std::string_view, std::string_view> shown[] = {
		{"bytes", "B"},
		{"celsius", "degC"},
		{"centimhz", "MHz/100"},
		{"hundredths", "1/100"},
		{"kb", "kB"},
		{"khz", "kHz"},
		{"ma", "mA"},
		{"mbps", "Mbit/s"},
		{"volts", "V"},
	};
	std::string u = f.unit ? f.unit : "";
	for (const auto &[stored, text] : shown)
		if (u == stored)
			u = text;
	if (f.role != field_role::counter)
		return u;
	// A counter is reported as its rate.  Counts of events ("packets" or
	// none) are per second alone.
	if (u == "packets")
		u.clear();
	return u + "/s";
}

double bytes_of_unit(std::string_view unit)
{
	if (unit.ends_with("/s"))
		unit.remove_suffix(2);
	return unit == "kB" ? 1024 : unit == "B" ? 1 : 0;
}

binary_size in_binary_multiple(double bytes, size_t most)
{
	binary_size b{bytes, 0};
	most = std::min(most, BINARY_PREFIXES.size() - 1);
	// Exact: a power of two divides a count this large without rounding.
	while (std::fabs(b.value) >= 1024 && b.prefix < most) {
		b.value /= 1024;
		++b.prefix;
	}
	return b;
}

namespace {

// The table.  Activities without a row here are reported from their
// layout alone (section_def with layout_values and nothing else).
// clang-format off
constexpr section_def section_defs[] = {
	{.id = A_CPU, .layout_values = false, .values = cpu_values,
	 .offline_when_zero = {"user", "nice", "system", "idle", "iowait", "steal", "irq", "softirq"}},
	{.id = A_NET_SOFT, .all_recorded = false},
	{.id = A_PWR_CPU, .layout_values = false, .values = pwr_cpu_values},
	{.id = A_MEMORY, .values = memory_values},
	{.id = A_QUEUE, .layout_values = false, .values = queue_values},
	{.id = A_DISK, .layout_values = false, .values = disk_values, .key_fields = {"dev_major", "dev_minor"},
	 .key_names = {"major", "minor"}, .disk_device = true},
	{.id = A_IO, .layout_values = false, .values = io_values},
	{.id = A_NET_DEV, .layout_values = false, .values = net_dev_values, .key_fields = {"interface"},
	 .key_names = {"interface"}},
	{.id = A_PSI_CPU, .layout_values = false, .values = psi_cpu_values},
	{.id = A_PSI_IO, .layout_values = false, .values = psi_values},
	{.id = A_PSI_MEM, .layout_values = false, .values = psi_values},
	{.id = A_FS, .values = fs_values, .key_fields = {"mount_dir"}, .key_names = {"mount"}},
};
// clang-format on

static_assert(names_are_fields(section_defs, activity_descriptions),
	      "a name of the section table is not a field of its activity");

} // namespace

std::string section_name(uint32_t activity_id)
{
	const activity_description *a = description_of(activity_id);
	if (!a)
		return "unknown_" + std::to_string(activity_id);
	std::string n = a->name;
	if (n.rfind("A_", 0) == 0)
		n.erase(0, 2);
	for (char &c : n)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return n;
}

std::string activity_name_of(uint32_t activity_id)
{
	const activity_description *a = description_of(activity_id);
	return a ? std::string(a->name) : std::string();
}

namespace {

// The short forms of -a.
struct alias {
	// An alias with fewer than three ids leaves the other slots 0, and resolve_sections skips
	// those.
	const char *name;
	std::array<uint32_t, 3> ids;
};
constexpr alias aliases[] = {
	{"mem", {A_MEMORY}},
	{"load", {A_QUEUE}},
	{"net", {A_NET_DEV}},
	{"psi", {A_PSI_CPU, A_PSI_IO, A_PSI_MEM}},
};

bool reportable(const activity_description &a)
{
	return a.layout != nullptr;
}

} // namespace

std::vector<std::string> section_names()
{
	std::vector<std::string> names{"all"};
	for (const alias &a : aliases)
		names.push_back(a.name);
	for (const activity_description &a : activity_descriptions)
		if (reportable(a))
			names.push_back(section_name(a.id));
	return names;
}

bool resolve_sections(std::string_view list, std::vector<uint32_t> &ids, std::string &bad)
{
	// By table position: ids are neither dense nor below NR_ACT.
	std::vector<bool> wanted(NR_ACT, false);
	auto want = [&wanted](uint32_t id) {
		int pos = description_position(id);
		if (pos >= 0)
			wanted[static_cast<size_t>(pos)] = true;
	};
	while (true) {
		size_t comma = list.find(',');
		std::string_view name = list.substr(0, comma);
		bool known = false;
		if (name == "all") {
			for (const activity_description &a : activity_descriptions)
				if (reportable(a))
					want(a.id);
			known = true;
		}
		for (const alias &al : aliases) {
			if (name != al.name)
				continue;
			for (uint32_t id : al.ids)
				if (id)
					want(id);
			known = true;
		}
		for (const activity_description &a : activity_descriptions) {
			if (reportable(a) && name == section_name(a.id)) {
				want(a.id);
				known = true;
			}
		}
		if (!known) {
			bad = std::string(name);
			return false;
		}
		if (comma == std::string_view::npos)
			break;
		list.remove_prefix(comma + 1);
	}
	ids.clear();
	for (size_t pos = 0; pos < wanted.size(); ++pos)
		if (wanted[pos])
			ids.push_back(activity_descriptions[pos].id);
	return true;
}

// The pointer refers to the constant table and stays valid for the whole run. nullptr is a normal
// answer: the activity has no row and is reported from its layout alone.
const section_def *find_section_def(uint32_t id)
{
	for (const section_def &d : section_defs)
		if (d.id == id)
			return &d;
	return nullptr;
}

} // namespace pym
