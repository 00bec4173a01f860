// CPU time per state, task switching, and the processor count.
//
// The records and their descriptions, which the readers see; the
// collector is in cpu.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"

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

inline constexpr char lorv_cpu_seconds_help[] =
	"Time the processors spent in each mode, guest time included in user and nice.";
inline constexpr char lorv_cpu_guest_seconds_help[] =
	"Time the processors spent running guests, also counted in lorv_cpu_seconds_total.";
inline constexpr field_desc cpu_fields[] = {
	LORV_AT(cpu_record, user, 0, u64, counter, "ticks",
		metric("lorv_cpu_seconds", "seconds", export_conv::ticks, lorv_cpu_seconds_help, "mode",
		       "user")),
	LORV_AT(cpu_record, nice, 8, u64, counter, "ticks",
		metric("lorv_cpu_seconds", "seconds", export_conv::ticks, lorv_cpu_seconds_help, "mode",
		       "nice")),
	LORV_AT(cpu_record, system, 16, u64, counter, "ticks",
		metric("lorv_cpu_seconds", "seconds", export_conv::ticks, lorv_cpu_seconds_help, "mode",
		       "system")),
	LORV_AT(cpu_record, idle, 24, u64, counter, "ticks",
		metric("lorv_cpu_seconds", "seconds", export_conv::ticks, lorv_cpu_seconds_help, "mode",
		       "idle")),
	LORV_AT(cpu_record, iowait, 32, u64, counter, "ticks",
		metric("lorv_cpu_seconds", "seconds", export_conv::ticks, lorv_cpu_seconds_help, "mode",
		       "iowait")),
	LORV_AT(cpu_record, steal, 40, u64, counter, "ticks",
		metric("lorv_cpu_seconds", "seconds", export_conv::ticks, lorv_cpu_seconds_help, "mode",
		       "steal")),
	LORV_AT(cpu_record, irq, 48, u64, counter, "ticks",
		metric("lorv_cpu_seconds", "seconds", export_conv::ticks, lorv_cpu_seconds_help, "mode",
		       "irq")),
	LORV_AT(cpu_record, softirq, 56, u64, counter, "ticks",
		metric("lorv_cpu_seconds", "seconds", export_conv::ticks, lorv_cpu_seconds_help, "mode",
		       "softirq")),
	LORV_AT(cpu_record, guest, 64, u64, counter, "ticks",
		metric("lorv_cpu_guest_seconds", "seconds", export_conv::ticks, lorv_cpu_guest_seconds_help,
		       "mode", "user")),
	LORV_AT(cpu_record, guest_nice, 72, u64, counter, "ticks",
		metric("lorv_cpu_guest_seconds", "seconds", export_conv::ticks, lorv_cpu_guest_seconds_help,
		       "mode", "nice")),
};
inline constexpr record_layout cpu_layout{"cpu_record", sizeof(cpu_record), cpu_fields};
static_assert(record_layout_matches<cpu_record>(cpu_layout));

// The A_PCSW record.
struct pcsw_record {
	uint64_t context_switches;     // "ctxt " line
	uint32_t processes_created;    // "processes " line: a long slot
	uint32_t processes_created_hi; // its upper half
};

inline constexpr field_desc pcsw_fields[] = {
	LORV_AT(pcsw_record, context_switches, 0, u64, counter, "",
		metric("lorv_context_switches", "", export_conv::none, "Context switches since boot.")),
	LORV_LONG_AT(
		pcsw_record, processes_created, 8, counter, "",
		metric("lorv_forks", "", export_conv::none, "Processes (and threads) created since boot.")),
};
inline constexpr record_layout pcsw_layout{"pcsw_record", sizeof(pcsw_record), pcsw_fields};
static_assert(record_layout_matches<pcsw_record>(pcsw_layout));

// The activities of this header, as the table lists them.
inline constexpr uint32_t A_CPU = 1;
inline constexpr activity_description cpu_description{
	.id = A_CPU,
	.name = "A_CPU",
	.magic = 139,
	.counted = true,
	.items_max = NR_CPUS + 1, // processors and their total
	.layout = &cpu_layout,
	.naming = PER_PROCESSOR,
};

inline constexpr uint32_t A_PCSW = 2;
inline constexpr activity_description pcsw_description{
	.id = A_PCSW,
	.name = "A_PCSW",
	.magic = 139,
	.layout = &pcsw_layout,
};
