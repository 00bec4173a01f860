// The activity table: one descriptor for each of the 42 kinds of statistics.
//
// Everything that differs from one activity to another is a value in its
// descriptor: how it is counted, which function collects it, how large its
// records are.  The driver, the registry and the writer loop over the table
// and call through those values; there are no types per activity.
//
// The table order is the order of collection and of a new file's activity
// list.  Ids are written into files and never change.
#pragma once

#include <cstdint>

#include "base/layout.h"

struct activity_desc;

using collect_function = void (*)(activity_desc *);
using count_function = int32_t (*)(activity_desc *);

// Option bits of activity_desc::options.
inline constexpr uint32_t ACT_SELECTED = 0x1;
inline constexpr uint32_t ACT_COUNTED = 0x4;
inline constexpr uint32_t ACT_ALWAYS_COUNTED = 0x200;
inline constexpr uint32_t ACT_PROBED = 0x400;

// Group bits of activity_desc::group, used by the -S keywords.
inline constexpr uint32_t GROUP_INT = 0x1;
inline constexpr uint32_t GROUP_DISK = 0x2;
inline constexpr uint32_t GROUP_SNMP = 0x4;
inline constexpr uint32_t GROUP_IPV6 = 0x8;
inline constexpr uint32_t GROUP_POWER = 0x10;
inline constexpr uint32_t GROUP_XDISK = 0x20;

// Bit of collect_flags set by -S XDISK and XALL.
inline constexpr uint32_t COLLECT_XDISK = 0x1;

// Activity ids, as written in data files.
enum activity_id : uint32_t {
	A_CPU = 1,
	A_PCSW = 2,
	A_IRQ = 3,
	A_SWAP = 4,
	A_PAGE = 5,
	A_IO = 6,
	A_MEMORY = 7,
	A_KTABLES = 8,
	A_QUEUE = 9,
	A_SERIAL = 10,
	A_DISK = 11,
	A_NET_DEV = 12,
	A_NET_EDEV = 13,
	A_NET_NFS = 14,
	A_NET_NFSD = 15,
	A_NET_SOCK = 16,
	A_NET_IP = 17,
	A_NET_EIP = 18,
	A_NET_ICMP = 19,
	A_NET_EICMP = 20,
	A_NET_TCP = 21,
	A_NET_ETCP = 22,
	A_NET_UDP = 23,
	A_NET_SOCK6 = 24,
	A_NET_IP6 = 25,
	A_NET_EIP6 = 26,
	A_NET_ICMP6 = 27,
	A_NET_EICMP6 = 28,
	A_NET_UDP6 = 29,
	A_PWR_CPU = 30,
	A_PWR_FAN = 31,
	A_PWR_TEMP = 32,
	A_PWR_IN = 33,
	A_HUGE = 34,
	A_PWR_FREQ = 35,
	A_PWR_USB = 36,
	A_FS = 37,
	A_NET_FC = 38,
	A_NET_SOFT = 39,
	A_PSI_CPU = 40,
	A_PSI_IO = 41,
	A_PSI_MEM = 42,
};

inline constexpr int NR_ACT = 42;

// Per-processor activities share this record: the largest number of
// processors handled.
struct cpu_bitmap_desc {
	int32_t size;
};
extern const cpu_bitmap_desc cpu_bitmap;
inline constexpr int32_t NR_CPUS = 8192;

struct activity_desc {
	uint32_t id;
	uint32_t options;
	uint32_t magic;
	uint32_t group;
	int32_t count_index;
	int32_t count2_index;
	collect_function collect;
	const char *name;
	uint32_t type_counts[3];
	int32_t items_initial;
	int32_t items2;
	int32_t items_max;
	int32_t items;
	int32_t items_allocated;
	uint32_t item_size;
	uint32_t item_mem_size;
	uint32_t collect_flags;
	void *buffer;
	const cpu_bitmap_desc *bitmap;
	// The item record's field list (what the decoder shows).
	const record_layout *layout;
};

extern activity_desc activity_table[NR_ACT];

// Index of the count functions, as named by count_index and count2_index.
inline constexpr int NR_COUNT_FUNCTIONS = 13;
extern const count_function count_function_table[NR_COUNT_FUNCTIONS];

// Position of the first activity with this id; -1 when there is none, or,
// with must_exist, the internal-error exit.
int get_activity_position(uint32_t id, bool must_exist);

// The descriptor of an activity that is known to be in the table.
activity_desc &activity(uint32_t id);

// Puts the table back as it was at start-up (selection, counts), freeing
// every buffer.  For tests.
void reset_activity_table();
