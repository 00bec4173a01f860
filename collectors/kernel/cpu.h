// CPU time per state, task switching, and the processor count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/layout.h"
#include "registry/activity.h"

// One item of A_CPU: cumulative time in clock ticks, as /proc/stat prints
// it.  Item 0 is the "cpu" totals line, item n the line of processor n-1.
// Note the order: steal (column 8) stands before irq and softirq.
struct cpu_record {
	uint64_t user;       // column 1
	uint64_t nice;       // column 2
	uint64_t system;     // column 3
	uint64_t idle;       // column 4
	uint64_t iowait;     // column 5
	uint64_t steal;      // column 8
	uint64_t irq;        // column 6
	uint64_t softirq;    // column 7
	uint64_t guest;      // column 9
	uint64_t guest_nice; // column 10
};
static_assert(sizeof(cpu_record) == 80);
static_assert(offsetof(cpu_record, user) == 0);
static_assert(offsetof(cpu_record, nice) == 8);
static_assert(offsetof(cpu_record, system) == 16);
static_assert(offsetof(cpu_record, idle) == 24);
static_assert(offsetof(cpu_record, iowait) == 32);
static_assert(offsetof(cpu_record, steal) == 40);
static_assert(offsetof(cpu_record, irq) == 48);
static_assert(offsetof(cpu_record, softirq) == 56);
static_assert(offsetof(cpu_record, guest) == 64);
static_assert(offsetof(cpu_record, guest_nice) == 72);
static_assert(std::is_standard_layout_v<cpu_record>);
static_assert(std::has_unique_object_representations_v<cpu_record>);

inline constexpr field_desc cpu_fields[] = {
	LORV_FIELD(cpu_record, user, u64, counter, "ticks"),
	LORV_FIELD(cpu_record, nice, u64, counter, "ticks"),
	LORV_FIELD(cpu_record, system, u64, counter, "ticks"),
	LORV_FIELD(cpu_record, idle, u64, counter, "ticks"),
	LORV_FIELD(cpu_record, iowait, u64, counter, "ticks"),
	LORV_FIELD(cpu_record, steal, u64, counter, "ticks"),
	LORV_FIELD(cpu_record, irq, u64, counter, "ticks"),
	LORV_FIELD(cpu_record, softirq, u64, counter, "ticks"),
	LORV_FIELD(cpu_record, guest, u64, counter, "ticks"),
	LORV_FIELD(cpu_record, guest_nice, u64, counter, "ticks"),
};
inline constexpr record_layout cpu_layout{"cpu_record", sizeof(cpu_record), cpu_fields};

// The A_PCSW record.
struct pcsw_record {
	uint64_t context_switches;   // "ctxt " line
	uint32_t processes_created;  // "processes " line: a long slot
	uint32_t processes_created_hi; // always 0
};
static_assert(sizeof(pcsw_record) == 16);
static_assert(offsetof(pcsw_record, context_switches) == 0);
static_assert(offsetof(pcsw_record, processes_created) == 8);
static_assert(offsetof(pcsw_record, processes_created_hi) == 12);
static_assert(std::is_standard_layout_v<pcsw_record>);
static_assert(std::has_unique_object_representations_v<pcsw_record>);

inline constexpr field_desc pcsw_fields[] = {
	LORV_FIELD(pcsw_record, context_switches, u64, counter, ""),
	field_desc{"processes_created", offsetof(pcsw_record, processes_created), 8,
		   field_kind::long_slot, field_role::counter, ""},
};
inline constexpr record_layout pcsw_layout{"pcsw_record", sizeof(pcsw_record), pcsw_fields};

void collect_cpu(activity_desc *a);
void collect_pcsw(activity_desc *a);

// Reads /proc/stat into capacity cpu_records; the item count, or -1 when
// a processor's item does not fit.
int read_cpu_stat(cpu_record *buffer, int capacity);

// Processors plus one (count function 0).
int32_t count_cpus(activity_desc *a);
// Processor directories under /sys/devices/system/cpu; 0 when unreadable.
int32_t count_sys_cpus();

// The parsers behind the readers above, over the bytes of /proc/stat.
// parse_cpu_stat returns what read_cpu_stat returns; parse_pcsw fills r as
// collect_pcsw does.
int parse_cpu_stat(std::string_view text, cpu_record *buffer, int capacity);
void parse_pcsw(std::string_view text, pcsw_record &r);
