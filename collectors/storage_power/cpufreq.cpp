// Processor clocks from /proc/cpuinfo and frequency residency from the
// cpufreq statistics.
//
//   /proc/cpuinfo (x86):                    .../cpu0/cpufreq/stats/time_in_state:
//   processor	: 0                        2400000 1203
//   cpu MHz		: 2394.455                 1200000 98311
//
// The kernel prints the clock with three decimals; other architectures
// print "clock\t: 1200.000000MHz" or no clock at all.  time_in_state has
// one line per frequency step, in kHz, with the time in 10 ms units; it
// exists only where a cpufreq driver with statistics is loaded, and not
// for offline processors.
#include "collectors/storage_power/cpufreq.h"

#include <cstdio>
#include <string_view>

#include "base/activity.h"
#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"

namespace {

// /proc/cpuinfo lines are read in pieces of at most 1023 characters: the
// flags line of a recent processor is longer, and its pieces match no key.
constexpr size_t CPUINFO_LINE = 1024;
// time_in_state lines are short ("3400000 123456789"); a longer line is
// read in pieces, each taking a sub-item, as it is counted.
constexpr size_t TIME_IN_STATE_LINE = 128;
// Limit of the paths the collector builds.
constexpr size_t CPUFREQ_PATH = 1024;

// The text after the first ':' of a line, or nothing when it has none.
bool after_colon(std::string_view line, std::string_view &value)
{
	size_t colon = line.find(':');
	if (colon == std::string_view::npos)
		return false;
	value = line.substr(colon + 1);
	return true;
}

// The path of processor cpu's time_in_state; false when it does not fit.
bool time_in_state_path(char (&path)[CPUFREQ_PATH], int cpu)
{
	int len = std::snprintf(path, sizeof path, "%s/cpu%d/%s", SYS_CPU_DIR, cpu,
				SYS_CPU_TIME_IN_STATE);
	return len >= 0 && static_cast<size_t>(len) < sizeof path;
}

} // namespace

int read_cpuinfo_clock(cpu_clock_record *records, int capacity)
{
	line_reader in(PROC_CPUINFO);
	if (!in.ok())
		return 0;

	LORV_STORE(cpu_clock_layout, records[0], cpu_clock, 0);
	int result = 1;
	uint64_t sum = 0;
	uint32_t clock_lines = 0;
	// The processor of the clock lines that follow; a processor number
	// that no processor can have (text, an overflow) names no item, and
	// the clock lines after it are passed over.
	uint32_t current = 0;
	bool current_valid = true;

	std::string_view line, value;
	while (in.next(CPUINFO_LINE, line)) {
		if (starts_with(line, "processor\t")) {
			uint32_t n;
			if (!after_colon(line, value) || scan(value, "%u", &n) != 1 ||
			    n >= static_cast<uint32_t>(cpu_bitmap.size)) {
				current_valid = false;
				continue;
			}
			current = n;
			current_valid = true;
			if (static_cast<int64_t>(capacity) < static_cast<int64_t>(current) + 2)
				return -1;
		} else if (starts_with(line, "cpu MHz\t") || starts_with(line, "clock\t")) {
			if (!current_valid)
				continue;
			// Checked here too: a clock line may come before any
			// processor line, and item 1 must fit.
			if (static_cast<int64_t>(capacity) < static_cast<int64_t>(current) + 2)
				return -1;
			uint32_t mhz = 0, fraction = 0;
			if (!after_colon(line, value) || scan(value, "%u.%u", &mhz, &fraction) < 1)
				continue;
			// Formed and summed in 64 bits, as the long slot
			// holds them: the sum of many processors' clocks
			// must not wrap before it is averaged.
			uint64_t clock = static_cast<uint64_t>(mhz) * 100 + fraction / 10;
			LORV_STORE(cpu_clock_layout, records[current + 1], cpu_clock, clock);
			sum = add_readings(sum, clock);
			++clock_lines;
			if (static_cast<int>(current) + 2 > result)
				result = static_cast<int>(current) + 2;
		}
	}
	if (clock_lines > 0)
		LORV_STORE(cpu_clock_layout, records[0], cpu_clock, sum / clock_lines);
	return result;
}

void collect_pwr_cpu(activity_desc *a)
{
	fill_item_buffer<cpu_clock_record>(a, read_cpuinfo_clock);
}

int32_t count_cpu_frequencies(activity_desc *)
{
	char path[CPUFREQ_PATH];
	if (!time_in_state_path(path, 0))
		return 0;
	line_reader in(path);
	if (!in.ok())
		return 0;
	int32_t n = 0;
	std::string_view line;
	while (in.next(TIME_IN_STATE_LINE, line))
		if (n < INT32_MAX)
			++n;
	return n;
}

int read_cpu_time_in_state(freq_state_record *row, int cpu, int steps)
{
	char path[CPUFREQ_PATH];
	if (!time_in_state_path(path, cpu))
		return 0;
	line_reader in(path);
	if (!in.ok())
		return 0;
	int filled = 0;
	std::string_view line;
	while (in.next(TIME_IN_STATE_LINE, line)) {
		if (filled >= steps)
			continue;
		// A line that does not hold two numbers still takes its
		// sub-item, with zero where nothing converted.
		uint64_t freq = 0;
		uint64_t time = 0;
		scan(line, "%llu %llu", &freq, &time);
		LORV_STORE(freq_state_layout, row[filled], state_freq, freq);
		row[filled].state_time = time;
		++filled;
	}
	return 1;
}

void collect_pwr_freq(activity_desc *a)
{
	const int steps = a->items2;
	if (a->items_allocated <= 0 || steps <= 0) {
		a->items = 0;
		return;
	}
	for (;;) {
		// Row 0 and at least one processor's row.
		while (a->items_allocated <= 1)
			grow_item_buffer(a);
		auto *rows = static_cast<freq_state_record *>(a->buffer);
		const int capacity = a->items_allocated;
		freq_state_record *total = rows;

		bool grown = false;
		for (int cpu = 0; !grown; ++cpu) {
			freq_state_record *row = rows + static_cast<size_t>(cpu + 1) * steps;
			if (!read_cpu_time_in_state(row, cpu, steps)) {
				if (cpu == 0) {
					a->items = 0;
					return;
				}
				for (int j = 0; j < steps; ++j)
					total[j].state_time /= static_cast<uint64_t>(cpu);
				a->items = cpu + 1;
				return;
			}
			for (int j = 0; j < steps; ++j) {
				if (cpu == 0) {
					total[j].state_freq = row[j].state_freq; // the long slot, both halves
					total[j].state_freq_hi = row[j].state_freq_hi;
				}
				total[j].state_time += row[j].state_time;
			}
			// The last row of the buffer is filled: there may be
			// more processors, so grow and read them all again.
			if (cpu + 2 == capacity) {
				grow_item_buffer(a);
				grown = true;
			}
		}
	}
}
