// Pressure stall information, from /proc/pressure/{cpu,io,memory}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/layout.h"
#include "registry/activity.h"

// The A_PSI_CPU record: the "some" line of /proc/pressure/cpu.  Averages
// are percentages times 100 in long slots (value, then a zero word).
struct psi_cpu_record {
	uint64_t some_stall_us;     // total=
	uint32_t some_avg10;        // avg10= x 100
	uint32_t some_avg10_hi;     // always 0
	uint32_t some_avg60;        // avg60= x 100
	uint32_t some_avg60_hi;     // always 0
	uint32_t some_avg300;       // avg300= x 100
	uint32_t some_avg300_hi;    // always 0
};
static_assert(sizeof(psi_cpu_record) == 32);
static_assert(offsetof(psi_cpu_record, some_stall_us) == 0);
static_assert(offsetof(psi_cpu_record, some_avg10) == 8);
static_assert(offsetof(psi_cpu_record, some_avg10_hi) == 12);
static_assert(offsetof(psi_cpu_record, some_avg60) == 16);
static_assert(offsetof(psi_cpu_record, some_avg60_hi) == 20);
static_assert(offsetof(psi_cpu_record, some_avg300) == 24);
static_assert(offsetof(psi_cpu_record, some_avg300_hi) == 28);
static_assert(std::is_standard_layout_v<psi_cpu_record>);
static_assert(std::has_unique_object_representations_v<psi_cpu_record>);

#define LORV_PSI_SLOT(rec, member, unit)                                       \
	field_desc                                                             \
	{                                                                      \
		#member, static_cast<uint32_t>(offsetof(rec, member)), 8,      \
		    field_kind::long_slot, field_role::gauge, unit             \
	}

inline constexpr field_desc psi_cpu_fields[] = {
	LORV_FIELD(psi_cpu_record, some_stall_us, u64, counter, "us"),
	LORV_PSI_SLOT(psi_cpu_record, some_avg10, ""),
	LORV_PSI_SLOT(psi_cpu_record, some_avg60, ""),
	LORV_PSI_SLOT(psi_cpu_record, some_avg300, ""),
};
inline constexpr record_layout psi_cpu_layout{"psi_cpu_record", sizeof(psi_cpu_record),
					      psi_cpu_fields};

// The A_PSI_IO record (/proc/pressure/io); A_PSI_MEM has the same layout
// (/proc/pressure/memory).  The "full" fields stay zero when the file has
// no complete "full" line.
struct psi_io_record {
	uint64_t some_stall_us;  // "some" total=
	uint64_t full_stall_us;  // "full" total=
	uint32_t some_avg10;     // "some" avg10= x 100
	uint32_t some_avg10_hi;  // always 0
	uint32_t some_avg60;     // "some" avg60= x 100
	uint32_t some_avg60_hi;  // always 0
	uint32_t some_avg300;    // "some" avg300= x 100
	uint32_t some_avg300_hi; // always 0
	uint32_t full_avg10;     // "full" avg10= x 100
	uint32_t full_avg10_hi;  // always 0
	uint32_t full_avg60;     // "full" avg60= x 100
	uint32_t full_avg60_hi;  // always 0
	uint32_t full_avg300;    // "full" avg300= x 100
	uint32_t full_avg300_hi; // always 0
};
static_assert(sizeof(psi_io_record) == 64);
static_assert(offsetof(psi_io_record, some_stall_us) == 0);
static_assert(offsetof(psi_io_record, full_stall_us) == 8);
static_assert(offsetof(psi_io_record, some_avg10) == 16);
static_assert(offsetof(psi_io_record, some_avg10_hi) == 20);
static_assert(offsetof(psi_io_record, some_avg60) == 24);
static_assert(offsetof(psi_io_record, some_avg60_hi) == 28);
static_assert(offsetof(psi_io_record, some_avg300) == 32);
static_assert(offsetof(psi_io_record, some_avg300_hi) == 36);
static_assert(offsetof(psi_io_record, full_avg10) == 40);
static_assert(offsetof(psi_io_record, full_avg10_hi) == 44);
static_assert(offsetof(psi_io_record, full_avg60) == 48);
static_assert(offsetof(psi_io_record, full_avg60_hi) == 52);
static_assert(offsetof(psi_io_record, full_avg300) == 56);
static_assert(offsetof(psi_io_record, full_avg300_hi) == 60);
static_assert(std::is_standard_layout_v<psi_io_record>);
static_assert(std::has_unique_object_representations_v<psi_io_record>);

inline constexpr field_desc psi_io_fields[] = {
	LORV_FIELD(psi_io_record, some_stall_us, u64, counter, "us"),
	LORV_FIELD(psi_io_record, full_stall_us, u64, counter, "us"),
	LORV_PSI_SLOT(psi_io_record, some_avg10, ""),
	LORV_PSI_SLOT(psi_io_record, some_avg60, ""),
	LORV_PSI_SLOT(psi_io_record, some_avg300, ""),
	LORV_PSI_SLOT(psi_io_record, full_avg10, ""),
	LORV_PSI_SLOT(psi_io_record, full_avg60, ""),
	LORV_PSI_SLOT(psi_io_record, full_avg300, ""),
};
inline constexpr record_layout psi_io_layout{"psi_io_record", sizeof(psi_io_record), psi_io_fields};

#undef LORV_PSI_SLOT

// The A_PSI_MEM record: the layout of psi_io_record, from the memory file.
using psi_mem_record = psi_io_record;
inline constexpr record_layout psi_mem_layout{"psi_mem_record", sizeof(psi_mem_record),
					      psi_io_fields};

// One line of a pressure file as read (not stored in the file).
struct pressure_values {
	uint64_t stall_total; // total=, microseconds
	uint32_t avg10;       // percentages times 100
	uint32_t avg60;
	uint32_t avg300;
};

// Fills values from the last line of path that begins with prefix ("some"
// or "full"); 1 when that line held all seven numbers, else 0.
int read_pressure_line(pressure_values *values, const char *path, const char *prefix);

void collect_psi_cpu(activity_desc *a);
void collect_psi_io(activity_desc *a);
void collect_psi_mem(activity_desc *a);

// 1 when /proc/pressure is a directory, else 0 (count function 11).
int32_t probe_pressure(activity_desc *a);

// read_pressure_line over the bytes of a pressure file.
int parse_pressure_line(std::string_view text, pressure_values *values, const char *prefix);
