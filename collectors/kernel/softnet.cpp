// Softnet statistics, from /proc/net/softnet_stat, one line per online
// processor in processor order, hexadecimal columns:
//
//   0000a1b2 00000000 00000003 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000
//
// 1 processed, 2 dropped, 3 time squeeze, 4 to 9 unused, 10 RPS received,
// 11 flow limit count; kernels since 5.10 add 12 backlog length and 13 the
// processor number.  Without column 13 a line's processor is the next one
// that /proc/stat lists, which is why this collector keeps a map of the
// processors listed there.
#include "collectors/kernel/softnet.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/activity.h"
#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "collectors/common/snapshot.h"

uint8_t *online_cpu_map;
int32_t online_cpu_map_size;

namespace {

// /proc/stat: the intr line of a large machine is longer and is split; its
// pieces do not begin with "cpu".
constexpr size_t STAT_LINE = 8192;
// A softnet line is 13 to 15 columns of 9 characters.
constexpr size_t SOFTNET_LINE = 1024;

// Columns 1 to 13 are read; a newer kernel's further columns are not.
constexpr int SOFTNET_COLUMNS = 13;
// Where the recorded columns are (from 0): processed, dropped, time
// squeeze, RPS received, flow limit count, backlog length; then the
// processor number.
constexpr int SOFTNET_PROCESSED = 0, SOFTNET_DROPPED = 1, SOFTNET_SQUEEZE = 2, SOFTNET_RPS = 9,
	      SOFTNET_FLOW_LIMIT = 10, SOFTNET_BACKLOG = 11, SOFTNET_CPU = 12;

constexpr size_t map_bytes(int32_t processors)
{
	return static_cast<size_t>(processors + 1) / 8 + 1;
}

bool cpu_listed(const uint8_t *map, int32_t c)
{
	return (map[c / 8] >> (c % 8)) & 1;
}

} // namespace

int read_online_cpus(uint8_t *map, int32_t limit)
{
	source_bytes stat = take_source(source::stat);
	return stat.opened ? parse_online_cpus(stat.text, map, limit) : 0;
}

int parse_online_cpus(std::string_view text, uint8_t *map, int32_t limit)
{
	line_source in(text);
	int32_t last = -2;
	std::string_view line;
	while (in.next(STAT_LINE, line)) {
		if (starts_with(line, "cpu ") || !starts_with(line, "cpu"))
			continue;
		// A line whose number does not convert leaves the last one.
		size_t pos = 3;
		int32_t number = scan_strtol32(line, &pos);
		int32_t cpu = pos == 3 ? last : number;
		// No processor beyond those handled: such a number is garbage,
		// and following it would grow the buffer without end.
		if (cpu >= NR_CPUS)
			continue;
		last = cpu;
		if (last >= limit)
			return -1;
		if (last < 0)
			return 0;
		map[last / 8] = static_cast<uint8_t>(map[last / 8] | 1u << (last % 8));
	}
	return last + 2;
}

int read_softnet_stat(softnet_record *records, int32_t capacity, const uint8_t *map)
{
	source_bytes softnet = take_source(source::net_softnet);
	return softnet.opened ? parse_softnet_stat(softnet.text, records, capacity, map) : 0;
}

int parse_softnet_stat(std::string_view text, softnet_record *records, int32_t capacity,
		       const uint8_t *map)
{
	line_source in(text);
	int32_t next = 1;
	std::string_view line;
	while (in.next(SOFTNET_LINE, line)) {
		// Every column starts at zero: a short line must not carry
		// values over from the line before.
		uint64_t col[SOFTNET_COLUMNS] = {};
		size_t pos = 0;
		int n = scan_u64_columns(line, &pos, col, SOFTNET_COLUMNS, 16);
		int32_t index;
		if (n == SOFTNET_COLUMNS) {
			if (col[SOFTNET_CPU] >= static_cast<uint64_t>(NR_CPUS))
				continue; // not a processor number
			index = static_cast<int32_t>(col[SOFTNET_CPU]) + 1;
			if (index >= capacity)
				return -1;
		} else {
			int32_t c = next - 1;
			while (c < capacity && !cpu_listed(map, c))
				++c;
			// More lines than listed processors (some went offline
			// between the two reads): a larger buffer would not
			// place this line either, so the lines placed so far
			// are the sample.
			if (c >= capacity)
				break;
			if (c + 1 >= capacity)
				return -1;
			index = c + 1;
		}
		softnet_record &r = records[index];
		LORV_STORE(softnet_layout, r, packets_processed, col[SOFTNET_PROCESSED]);
		LORV_STORE(softnet_layout, r, packets_dropped, col[SOFTNET_DROPPED]);
		LORV_STORE(softnet_layout, r, squeeze_count, col[SOFTNET_SQUEEZE]);
		LORV_STORE(softnet_layout, r, rps_received, col[SOFTNET_RPS]);
		LORV_STORE(softnet_layout, r, flow_limit_hits, col[SOFTNET_FLOW_LIMIT]);
		LORV_STORE(softnet_layout, r, backlog_length, col[SOFTNET_BACKLOG]);
		next = index + 1;
	}
	return 1;
}

void collect_net_soft(activity_desc *a)
{
	for (;;) {
		const int32_t capacity = a->items_allocated;
		if (capacity < 1) {
			a->items = 0;
			return;
		}
		if (capacity > online_cpu_map_size) {
			void *p = std::realloc(online_cpu_map, map_bytes(capacity));
			if (!p) {
				a->items = 0;
				return;
			}
			online_cpu_map = static_cast<uint8_t *>(p);
			online_cpu_map_size = capacity;
		}
		std::memset(online_cpu_map, 0, map_bytes(online_cpu_map_size));
		int r = read_online_cpus(online_cpu_map, online_cpu_map_size);
		// The item of the highest listed processor must fit as well,
		// even when softnet_stat has no line for it: items never
		// exceeds the buffer.
		if (r > capacity)
			r = -1;
		if (r > 0)
			r *= read_softnet_stat(static_cast<softnet_record *>(a->buffer), capacity,
					       online_cpu_map);
		if (r < 0) {
			grow_item_buffer(a);
			continue;
		}
		a->items = r;
		return;
	}
}
