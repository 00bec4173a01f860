// Pressure stall information, from /proc/pressure/{cpu,io,memory}.
//
// The records and their descriptions, which the readers see; the
// collector is in pressure.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"
#include "base/text.h"

// The A_PSI_CPU record: the "some" line of /proc/pressure/cpu.  Averages
// are percentages times 100 in long slots (value, then a zero word).
struct psi_cpu_record {
	uint64_t some_stall_us;  // total=
	uint32_t some_avg10;     // avg10= x 100
	uint32_t some_avg10_hi;  // always 0
	uint32_t some_avg60;     // avg60= x 100
	uint32_t some_avg60_hi;  // always 0
	uint32_t some_avg300;    // avg300= x 100
	uint32_t some_avg300_hi; // always 0
};

inline constexpr char lorv_pressure_cpu_waiting_ratio_help[] =
	"Share of time some tasks waited for a processor, averaged over the window.";
inline constexpr field_desc psi_cpu_fields[] = {
	LORV_AT(psi_cpu_record, some_stall_us, 0, u64, counter, "us",
		metric("lorv_pressure_cpu_waiting_seconds", "seconds", export_conv::us,
		       "Total time some tasks waited for a processor.")),
	LORV_LONG_AT(psi_cpu_record, some_avg10, 8, gauge, "hundredth_pct",
		     metric("lorv_pressure_cpu_waiting_ratio", "ratio", export_conv::hundredth_pct,
			    lorv_pressure_cpu_waiting_ratio_help, "window", "10s")),
	LORV_LONG_AT(psi_cpu_record, some_avg60, 16, gauge, "hundredth_pct",
		     metric("lorv_pressure_cpu_waiting_ratio", "ratio", export_conv::hundredth_pct,
			    lorv_pressure_cpu_waiting_ratio_help, "window", "60s")),
	LORV_LONG_AT(psi_cpu_record, some_avg300, 24, gauge, "hundredth_pct",
		     metric("lorv_pressure_cpu_waiting_ratio", "ratio", export_conv::hundredth_pct,
			    lorv_pressure_cpu_waiting_ratio_help, "window", "300s")),
};
inline constexpr record_layout psi_cpu_layout{"psi_cpu_record", sizeof(psi_cpu_record), psi_cpu_fields};
static_assert(record_layout_matches<psi_cpu_record>(psi_cpu_layout));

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

// A_PSI_IO and A_PSI_MEM read files of one form into one record: their
// field lists differ only by the resource their values are exported
// under, Family in the metric names and What in the help.
template <fixed_text Family, fixed_text What>
struct psi_some_full {
	static constexpr const char *waiting_seconds =
		joined_text<"lorv_pressure_", Family, "_waiting_seconds">;
	static constexpr const char *stalled_seconds =
		joined_text<"lorv_pressure_", Family, "_stalled_seconds">;
	static constexpr const char *waiting_ratio = joined_text<"lorv_pressure_", Family, "_waiting_ratio">;
	static constexpr const char *stalled_ratio = joined_text<"lorv_pressure_", Family, "_stalled_ratio">;
	static constexpr const char *waiting_seconds_help =
		joined_text<"Total time some tasks waited for ", What, ".">;
	static constexpr const char *stalled_seconds_help =
		joined_text<"Total time all non-idle tasks were stalled on ", What, ".">;
	static constexpr const char *waiting_ratio_help =
		joined_text<"Share of time some tasks waited for ", What, ", averaged over the window.">;
	static constexpr const char *stalled_ratio_help =
		joined_text<"Share of time all non-idle tasks were stalled on ", What,
			    ", averaged over the window.">;
	static constexpr field_desc fields[] = {
		LORV_AT(psi_io_record, some_stall_us, 0, u64, counter, "us",
			metric(waiting_seconds, "seconds", export_conv::us, waiting_seconds_help)),
		LORV_AT(psi_io_record, full_stall_us, 8, u64, counter, "us",
			metric(stalled_seconds, "seconds", export_conv::us, stalled_seconds_help)),
		LORV_LONG_AT(psi_io_record, some_avg10, 16, gauge, "hundredth_pct",
			     metric(waiting_ratio, "ratio", export_conv::hundredth_pct, waiting_ratio_help,
				    "window", "10s")),
		LORV_LONG_AT(psi_io_record, some_avg60, 24, gauge, "hundredth_pct",
			     metric(waiting_ratio, "ratio", export_conv::hundredth_pct, waiting_ratio_help,
				    "window", "60s")),
		LORV_LONG_AT(psi_io_record, some_avg300, 32, gauge, "hundredth_pct",
			     metric(waiting_ratio, "ratio", export_conv::hundredth_pct, waiting_ratio_help,
				    "window", "300s")),
		LORV_LONG_AT(psi_io_record, full_avg10, 40, gauge, "hundredth_pct",
			     metric(stalled_ratio, "ratio", export_conv::hundredth_pct, stalled_ratio_help,
				    "window", "10s")),
		LORV_LONG_AT(psi_io_record, full_avg60, 48, gauge, "hundredth_pct",
			     metric(stalled_ratio, "ratio", export_conv::hundredth_pct, stalled_ratio_help,
				    "window", "60s")),
		LORV_LONG_AT(psi_io_record, full_avg300, 56, gauge, "hundredth_pct",
			     metric(stalled_ratio, "ratio", export_conv::hundredth_pct, stalled_ratio_help,
				    "window", "300s")),
	};
};

inline constexpr record_layout psi_io_layout{"psi_io_record", sizeof(psi_io_record),
					     psi_some_full<"io", "I/O">::fields};
static_assert(record_layout_matches<psi_io_record>(psi_io_layout));

// The A_PSI_MEM record: the layout of psi_io_record, from the memory file.
using psi_mem_record = psi_io_record;
inline constexpr record_layout psi_mem_layout{"psi_mem_record", sizeof(psi_mem_record),
					      psi_some_full<"memory", "memory">::fields};
static_assert(record_layout_matches<psi_mem_record>(psi_mem_layout));

// One line of a pressure file as read (not stored in the file).
struct pressure_values {
	uint64_t stall_total; // total=, microseconds
	uint32_t avg10;       // percentages times 100
	uint32_t avg60;
	uint32_t avg300;
};

// The activities of this header, as the table lists them.
inline constexpr uint32_t A_PSI_CPU = 40;
inline constexpr activity_description psi_cpu_description{
	.id = A_PSI_CPU,
	.name = "A_PSI_CPU",
	.magic = 138,
	.layout = &psi_cpu_layout,
};

inline constexpr uint32_t A_PSI_IO = 41;
inline constexpr activity_description psi_io_description{
	.id = A_PSI_IO,
	.name = "A_PSI_IO",
	.magic = 138,
	.layout = &psi_io_layout,
};

inline constexpr uint32_t A_PSI_MEM = 42;
inline constexpr activity_description psi_mem_description{
	.id = A_PSI_MEM,
	.name = "A_PSI_MEM",
	.magic = 138,
	.layout = &psi_mem_layout,
};
