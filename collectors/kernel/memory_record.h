// Memory, swapping, paging and huge pages: the records of A_MEMORY, A_SWAP,
// A_PAGE and A_HUGE, each one item per sample.
//
// The records and their descriptions, which the readers see; the
// collector is in memory.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"

// The A_MEMORY record: the numbers of /proc/meminfo, in kilobytes.
struct memory_record {
	uint64_t mem_free;      // "MemFree:"
	uint64_t buffers;       // "Buffers:"
	uint64_t cached;        // "Cached:"
	uint64_t mem_total;     // "MemTotal:"
	uint64_t swap_free;     // "SwapFree:"
	uint64_t swap_total;    // "SwapTotal:"
	uint64_t swap_cached;   // "SwapCached:"
	uint64_t committed_as;  // "Committed_AS:"
	uint64_t active;        // "Active:"
	uint64_t inactive;      // "Inactive:"
	uint64_t dirty;         // "Dirty:"
	uint64_t anon_pages;    // "AnonPages:"
	uint64_t slab;          // "Slab:"
	uint64_t kernel_stack;  // "KernelStack:"
	uint64_t page_tables;   // "PageTables:"
	uint64_t vmalloc_used;  // "VmallocUsed:"
	uint64_t mem_available; // "MemAvailable:" (0 before kernel 3.14)
};

inline constexpr field_desc memory_fields[] = {
	LORV_AT(memory_record, mem_free, 0, u64, gauge, "kb",
		metric("lorv_memory_free_bytes", "bytes", export_conv::kib, "MemFree of /proc/meminfo.")),
	LORV_AT(memory_record, buffers, 8, u64, gauge, "kb",
		metric("lorv_memory_buffers_bytes", "bytes", export_conv::kib, "Buffers of /proc/meminfo.")),
	LORV_AT(memory_record, cached, 16, u64, gauge, "kb",
		metric("lorv_memory_cached_bytes", "bytes", export_conv::kib, "Cached of /proc/meminfo.")),
	LORV_AT(memory_record, mem_total, 24, u64, gauge, "kb",
		metric("lorv_memory_size_bytes", "bytes", export_conv::kib, "MemTotal of /proc/meminfo.")),
	LORV_AT(memory_record, swap_free, 32, u64, gauge, "kb",
		metric("lorv_memory_swap_free_bytes", "bytes", export_conv::kib,
		       "SwapFree of /proc/meminfo.")),
	LORV_AT(memory_record, swap_total, 40, u64, gauge, "kb",
		metric("lorv_memory_swap_size_bytes", "bytes", export_conv::kib,
		       "SwapTotal of /proc/meminfo.")),
	LORV_AT(memory_record, swap_cached, 48, u64, gauge, "kb",
		metric("lorv_memory_swap_cached_bytes", "bytes", export_conv::kib,
		       "SwapCached of /proc/meminfo.")),
	LORV_AT(memory_record, committed_as, 56, u64, gauge, "kb",
		metric("lorv_memory_committed_bytes", "bytes", export_conv::kib,
		       "Committed_AS of /proc/meminfo.")),
	LORV_AT(memory_record, active, 64, u64, gauge, "kb",
		metric("lorv_memory_active_bytes", "bytes", export_conv::kib, "Active of /proc/meminfo.")),
	LORV_AT(memory_record, inactive, 72, u64, gauge, "kb",
		metric("lorv_memory_inactive_bytes", "bytes", export_conv::kib,
		       "Inactive of /proc/meminfo.")),
	LORV_AT(memory_record, dirty, 80, u64, gauge, "kb",
		metric("lorv_memory_dirty_bytes", "bytes", export_conv::kib, "Dirty of /proc/meminfo.")),
	LORV_AT(memory_record, anon_pages, 88, u64, gauge, "kb",
		metric("lorv_memory_anon_pages_bytes", "bytes", export_conv::kib,
		       "AnonPages of /proc/meminfo.")),
	LORV_AT(memory_record, slab, 96, u64, gauge, "kb",
		metric("lorv_memory_slab_bytes", "bytes", export_conv::kib, "Slab of /proc/meminfo.")),
	LORV_AT(memory_record, kernel_stack, 104, u64, gauge, "kb",
		metric("lorv_memory_kernel_stack_bytes", "bytes", export_conv::kib,
		       "KernelStack of /proc/meminfo.")),
	LORV_AT(memory_record, page_tables, 112, u64, gauge, "kb",
		metric("lorv_memory_page_tables_bytes", "bytes", export_conv::kib,
		       "PageTables of /proc/meminfo.")),
	LORV_AT(memory_record, vmalloc_used, 120, u64, gauge, "kb",
		metric("lorv_memory_vmalloc_used_bytes", "bytes", export_conv::kib,
		       "VmallocUsed of /proc/meminfo.")),
	LORV_AT(memory_record, mem_available, 128, u64, gauge, "kb",
		metric("lorv_memory_available_bytes", "bytes", export_conv::kib,
		       "MemAvailable of /proc/meminfo.")),
};
inline constexpr record_layout memory_layout{"memory_record", sizeof(memory_record), memory_fields};
static_assert(record_layout_matches<memory_record>(memory_layout));

// The A_SWAP record: pages swapped in and out since boot (/proc/vmstat).
struct swap_record {
	uint32_t pswpin;     // "pswpin "
	uint32_t pswpin_hi;  // its upper half
	uint32_t pswpout;    // "pswpout "
	uint32_t pswpout_hi; // its upper half
};

inline constexpr field_desc swap_fields[] = {
	LORV_LONG_AT(swap_record, pswpin, 0, counter, "pages",
		     metric("lorv_swap_in_pages", "", export_conv::none, "Pages swapped in.")),
	LORV_LONG_AT(swap_record, pswpout, 8, counter, "pages",
		     metric("lorv_swap_out_pages", "", export_conv::none, "Pages swapped out.")),
};
inline constexpr record_layout swap_layout{"swap_record", sizeof(swap_record), swap_fields};
static_assert(record_layout_matches<swap_record>(swap_layout));

// The A_PAGE record: paging counters of /proc/vmstat since boot.  The last
// three are sums over every key with their prefix.
struct page_record {
	uint32_t pgpgin;           // "pgpgin " (kilobytes paged in)
	uint32_t pgpgin_hi;        // its upper half
	uint32_t pgpgout;          // "pgpgout "
	uint32_t pgpgout_hi;       // its upper half
	uint32_t pgfault;          // "pgfault "
	uint32_t pgfault_hi;       // its upper half
	uint32_t pgmajfault;       // "pgmajfault "
	uint32_t pgmajfault_hi;    // its upper half
	uint32_t pgfree;           // "pgfree "
	uint32_t pgfree_hi;        // its upper half
	uint32_t pgscan_kswapd;    // sum of "pgscan_kswapd*"
	uint32_t pgscan_kswapd_hi; // its upper half
	uint32_t pgscan_direct;    // sum of "pgscan_direct*"
	uint32_t pgscan_direct_hi; // its upper half
	uint32_t pgsteal;          // sum of "pgsteal_*"
	uint32_t pgsteal_hi;       // its upper half
};

inline constexpr field_desc page_fields[] = {
	LORV_LONG_AT(page_record, pgpgin, 0, counter, "kb",
		     metric("lorv_paging_in_bytes", "bytes", export_conv::kib, "Bytes paged in from disk.")),
	LORV_LONG_AT(page_record, pgpgout, 8, counter, "kb",
		     metric("lorv_paging_out_bytes", "bytes", export_conv::kib, "Bytes paged out to disk.")),
	LORV_LONG_AT(page_record, pgfault, 16, counter, "",
		     metric("lorv_page_faults", "", export_conv::none, "Page faults, minor and major.")),
	LORV_LONG_AT(page_record, pgmajfault, 24, counter, "",
		     metric("lorv_page_major_faults", "", export_conv::none,
			    "Major page faults (that read from disk).")),
	LORV_LONG_AT(page_record, pgfree, 32, counter, "pages",
		     metric("lorv_pages_freed", "", export_conv::none, "Pages put on the free lists.")),
	LORV_LONG_AT(page_record, pgscan_kswapd, 40, counter, "pages",
		     metric("lorv_pages_scanned_kswapd", "", export_conv::none, "Pages scanned by kswapd.")),
	LORV_LONG_AT(page_record, pgscan_direct, 48, counter, "pages",
		     metric("lorv_pages_scanned_direct", "", export_conv::none,
			    "Pages scanned in direct reclaim.")),
	LORV_LONG_AT(page_record, pgsteal, 56, counter, "pages",
		     metric("lorv_pages_reclaimed", "", export_conv::none,
			    "Pages reclaimed from the page cache and swap cache.")),
};
inline constexpr record_layout page_layout{"page_record", sizeof(page_record), page_fields};
static_assert(record_layout_matches<page_record>(page_layout));

// The A_HUGE record: huge-page pool amounts in kilobytes (page counts of
// /proc/meminfo times "Hugepagesize:").
struct huge_record {
	uint64_t huge_free_kb;     // "HugePages_Free:"
	uint64_t huge_total_kb;    // "HugePages_Total:"
	uint64_t huge_reserved_kb; // "HugePages_Rsvd:"
	uint64_t huge_surplus_kb;  // "HugePages_Surp:"
};

inline constexpr field_desc huge_fields[] = {
	LORV_AT(huge_record, huge_free_kb, 0, u64, gauge, "kb",
		metric("lorv_memory_huge_pages_free_bytes", "bytes", export_conv::kib,
		       "Free huge pages, in bytes.")),
	LORV_AT(huge_record, huge_total_kb, 8, u64, gauge, "kb",
		metric("lorv_memory_huge_pages_size_bytes", "bytes", export_conv::kib,
		       "All huge pages, in bytes.")),
	LORV_AT(huge_record, huge_reserved_kb, 16, u64, gauge, "kb",
		metric("lorv_memory_huge_pages_reserved_bytes", "bytes", export_conv::kib,
		       "Reserved huge pages, in bytes.")),
	LORV_AT(huge_record, huge_surplus_kb, 24, u64, gauge, "kb",
		metric("lorv_memory_huge_pages_surplus_bytes", "bytes", export_conv::kib,
		       "Surplus huge pages, in bytes.")),
};
inline constexpr record_layout huge_layout{"huge_record", sizeof(huge_record), huge_fields};
static_assert(record_layout_matches<huge_record>(huge_layout));

// The activities of this header, as the table lists them.
inline constexpr uint32_t A_SWAP = 4;
inline constexpr activity_description swap_description{
	.id = A_SWAP,
	.name = "A_SWAP",
	.magic = 138,
	.layout = &swap_layout,
};

inline constexpr uint32_t A_PAGE = 5;
inline constexpr activity_description page_description{
	.id = A_PAGE,
	.name = "A_PAGE",
	.magic = 138,
	.layout = &page_layout,
};

inline constexpr uint32_t A_MEMORY = 7;
inline constexpr activity_description memory_description{
	.id = A_MEMORY,
	.name = "A_MEMORY",
	.magic = 139,
	.layout = &memory_layout,
};

inline constexpr uint32_t A_HUGE = 34;
inline constexpr activity_description huge_description{
	.id = A_HUGE,
	.name = "A_HUGE",
	.magic = 139,
	.layout = &huge_layout,
};
