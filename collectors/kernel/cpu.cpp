// CPU statistics from /proc/stat, and the processor count.
//
//   cpu  4705 356 584 3699 23 23 0 0 0 0
//   cpu0 1393 280 260 1832 5 12 0 0 0 0
//   ctxt 1990473
//   processes 2915
//
// Kernels before 2.6.33 print fewer than ten columns; the missing ones stay
// zero.  Offline processors have no line, so items can have holes; the
// count from sysfs includes present but offline processors.
#include "collectors/kernel/cpu.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/activity.h"
#include "base/fatal.h"
#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "collectors/common/snapshot.h"

namespace {

// Lines of /proc/stat are read with an 8192-byte buffer: the intr line of
// a large machine is longer and is split, and its pieces match no key.
constexpr size_t STAT_LINE = 8192;
// The fallback processor count looks only at the start of each line.
constexpr size_t STAT_PREFIX = 16;

// The ten time columns of a processor line (user to guest_nice); a
// newer kernel's further columns are not read.
constexpr int CPU_COLUMNS = 10;

// The columns of a processor line from pos on, as ten "%llu" conversions
// read them; columns the line does not have stay zero.
void read_cpu_columns(std::string_view line, size_t pos, cpu_record &c)
{
	uint64_t col[CPU_COLUMNS] = {};
	scan_u64_columns(line, &pos, col, CPU_COLUMNS);
	c.user = col[0];
	c.nice = col[1];
	c.system = col[2];
	c.idle = col[3];
	c.iowait = col[4];
	c.irq = col[5];
	c.softirq = col[6];
	c.steal = col[7];
	c.guest = col[8];
	c.guest_nice = col[9];
}

} // namespace

int parse_cpu_stat(std::string_view text, cpu_record *buffer, int capacity)
{
	line_source in(text);
	int result = 0;
	std::string_view line;
	while (in.next(STAT_LINE, line)) {
		if (starts_with(line, "cpu ")) {
			cpu_record &c = buffer[0];
			c = cpu_record{};
			read_cpu_columns(line, 4, c);
			if (result == 0)
				result = 1;
			if (capacity == 1)
				break;
		} else if (starts_with(line, "cpu")) {
			// A line without a processor number names no item, and no
			// processor has a number the count would refuse: such a line
			// would otherwise grow the buffer towards gigabytes.
			size_t pos = 3;
			int32_t n = scan_strtol32(line, &pos);
			if (pos == 3 || n < 0 || n >= NR_CPUS)
				continue;
			cpu_record c{};
			read_cpu_columns(line, pos, c);
			int64_t item = static_cast<int64_t>(n) + 1;
			if (item >= capacity)
				return -1;
			buffer[item] = c;
			if (item >= result)
				result = static_cast<int>(item + 1);
		}
	}
	return result;
}

int read_cpu_stat(cpu_record *buffer, int capacity)
{
	source_bytes stat = take_source(source::stat);
	if (!stat.opened)
		fatal(2, _("Cannot open %s: %s\n"), PROC_STAT, std::strerror(stat.error));
	return parse_cpu_stat(stat.text, buffer, capacity);
}

void collect_cpu(activity_desc *a)
{
	fill_item_buffer<cpu_record>(a, read_cpu_stat);
}

void parse_pcsw(std::string_view text, pcsw_record &r)
{
	line_source in(text);
	std::string_view line;
	while (in.next(STAT_LINE, line)) {
		if (starts_with(line, "ctxt "))
			scan(line.substr(5), "%llu", &r.context_switches);
		else if (starts_with(line, "processes "))
			scan(line.substr(10), "%lu", LORV_INTO(pcsw_layout, r, processes_created));
	}
}

void collect_pcsw(activity_desc *a)
{
	source_bytes stat = take_source(source::stat);
	if (stat.opened)
		parse_pcsw(stat.text, *static_cast<pcsw_record *>(a->buffer));
}

int32_t count_sys_cpus()
{
	unique_dir dir(src_opendir(SYS_CPU_DIR));
	if (!dir)
		return 0;
	int32_t n = 0;
	while (const dirent *e = readdir(dir.get())) {
		if (std::strncmp(e->d_name, "cpu", 3) != 0 || e->d_name[3] < '0' || e->d_name[3] > '9')
			continue;
		char path[1024];
		int len = std::snprintf(path, sizeof path, "%s/%s", SYS_CPU_DIR, e->d_name);
		if (len < 0 || static_cast<size_t>(len) >= sizeof path)
			continue;
		struct stat st;
		if (src_stat(path, &st) == 0 && S_ISDIR(st.st_mode))
			++n;
	}
	return n;
}

int32_t count_cpus(activity_desc *a)
{
	int32_t limit = a && a->bitmap ? a->bitmap->size : NR_CPUS;
	int32_t n = count_sys_cpus();
	if (n == 0) {
		source_bytes stat = take_source(source::stat);
		if (!stat.opened)
			fatal(1, _("Cannot open %s: %s\n"), PROC_STAT, std::strerror(stat.error));
		line_source in(stat.text);
		int32_t largest = -1;
		std::string_view line;
		while (in.next(STAT_PREFIX, line)) {
			int32_t cpu;
			if (starts_with(line, "cpu") && line.size() > 3 && line[3] != ' ' &&
			    scan(line.substr(3), "%d", &cpu) == 1 && cpu > largest)
				largest = cpu;
		}
		n = largest + 1;
	}
	if (n > limit)
		fatal(1, "%s", _("Cannot handle so many processors!\n"));
	return n + 1;
}
