// Memory, swapping, paging and huge pages: the records of A_MEMORY, A_SWAP,
// A_PAGE and A_HUGE, each one item per sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/layout.h"
#include "registry/activity.h"

// A long slot of these records: the 32-bit value, then 4 zero bytes.
constexpr field_desc memory_long_slot(const char *name, size_t offset, field_role role,
				      const char *unit)
{
	return field_desc{name, static_cast<uint32_t>(offset), 8, field_kind::long_slot, role, unit};
}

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
static_assert(sizeof(memory_record) == 136);
static_assert(offsetof(memory_record, mem_free) == 0);
static_assert(offsetof(memory_record, buffers) == 8);
static_assert(offsetof(memory_record, cached) == 16);
static_assert(offsetof(memory_record, mem_total) == 24);
static_assert(offsetof(memory_record, swap_free) == 32);
static_assert(offsetof(memory_record, swap_total) == 40);
static_assert(offsetof(memory_record, swap_cached) == 48);
static_assert(offsetof(memory_record, committed_as) == 56);
static_assert(offsetof(memory_record, active) == 64);
static_assert(offsetof(memory_record, inactive) == 72);
static_assert(offsetof(memory_record, dirty) == 80);
static_assert(offsetof(memory_record, anon_pages) == 88);
static_assert(offsetof(memory_record, slab) == 96);
static_assert(offsetof(memory_record, kernel_stack) == 104);
static_assert(offsetof(memory_record, page_tables) == 112);
static_assert(offsetof(memory_record, vmalloc_used) == 120);
static_assert(offsetof(memory_record, mem_available) == 128);
static_assert(std::is_standard_layout_v<memory_record>);
static_assert(std::has_unique_object_representations_v<memory_record>);

inline constexpr field_desc memory_fields[] = {
	LORV_FIELD(memory_record, mem_free, u64, gauge, "kb"),
	LORV_FIELD(memory_record, buffers, u64, gauge, "kb"),
	LORV_FIELD(memory_record, cached, u64, gauge, "kb"),
	LORV_FIELD(memory_record, mem_total, u64, gauge, "kb"),
	LORV_FIELD(memory_record, swap_free, u64, gauge, "kb"),
	LORV_FIELD(memory_record, swap_total, u64, gauge, "kb"),
	LORV_FIELD(memory_record, swap_cached, u64, gauge, "kb"),
	LORV_FIELD(memory_record, committed_as, u64, gauge, "kb"),
	LORV_FIELD(memory_record, active, u64, gauge, "kb"),
	LORV_FIELD(memory_record, inactive, u64, gauge, "kb"),
	LORV_FIELD(memory_record, dirty, u64, gauge, "kb"),
	LORV_FIELD(memory_record, anon_pages, u64, gauge, "kb"),
	LORV_FIELD(memory_record, slab, u64, gauge, "kb"),
	LORV_FIELD(memory_record, kernel_stack, u64, gauge, "kb"),
	LORV_FIELD(memory_record, page_tables, u64, gauge, "kb"),
	LORV_FIELD(memory_record, vmalloc_used, u64, gauge, "kb"),
	LORV_FIELD(memory_record, mem_available, u64, gauge, "kb"),
};
inline constexpr record_layout memory_layout{"memory_record", sizeof(memory_record), memory_fields};

// The A_SWAP record: pages swapped in and out since boot (/proc/vmstat).
struct swap_record {
	uint32_t pswpin;     // "pswpin "
	uint32_t pswpin_hi;  // always 0
	uint32_t pswpout;    // "pswpout "
	uint32_t pswpout_hi; // always 0
};
static_assert(sizeof(swap_record) == 16);
static_assert(offsetof(swap_record, pswpin) == 0);
static_assert(offsetof(swap_record, pswpin_hi) == 4);
static_assert(offsetof(swap_record, pswpout) == 8);
static_assert(offsetof(swap_record, pswpout_hi) == 12);
static_assert(std::is_standard_layout_v<swap_record>);
static_assert(std::has_unique_object_representations_v<swap_record>);

inline constexpr field_desc swap_fields[] = {
	memory_long_slot("pswpin", offsetof(swap_record, pswpin), field_role::counter, "pages"),
	memory_long_slot("pswpout", offsetof(swap_record, pswpout), field_role::counter, "pages"),
};
inline constexpr record_layout swap_layout{"swap_record", sizeof(swap_record), swap_fields};

// The A_PAGE record: paging counters of /proc/vmstat since boot.  The last
// three are sums over every key with their prefix.
struct page_record {
	uint32_t pgpgin;           // "pgpgin " (kilobytes paged in)
	uint32_t pgpgin_hi;        // always 0
	uint32_t pgpgout;          // "pgpgout "
	uint32_t pgpgout_hi;       // always 0
	uint32_t pgfault;          // "pgfault "
	uint32_t pgfault_hi;       // always 0
	uint32_t pgmajfault;       // "pgmajfault "
	uint32_t pgmajfault_hi;    // always 0
	uint32_t pgfree;           // "pgfree "
	uint32_t pgfree_hi;        // always 0
	uint32_t pgscan_kswapd;    // sum of "pgscan_kswapd*"
	uint32_t pgscan_kswapd_hi; // always 0
	uint32_t pgscan_direct;    // sum of "pgscan_direct*"
	uint32_t pgscan_direct_hi; // always 0
	uint32_t pgsteal;          // sum of "pgsteal_*"
	uint32_t pgsteal_hi;       // always 0
};
static_assert(sizeof(page_record) == 64);
static_assert(offsetof(page_record, pgpgin) == 0);
static_assert(offsetof(page_record, pgpgin_hi) == 4);
static_assert(offsetof(page_record, pgpgout) == 8);
static_assert(offsetof(page_record, pgpgout_hi) == 12);
static_assert(offsetof(page_record, pgfault) == 16);
static_assert(offsetof(page_record, pgfault_hi) == 20);
static_assert(offsetof(page_record, pgmajfault) == 24);
static_assert(offsetof(page_record, pgmajfault_hi) == 28);
static_assert(offsetof(page_record, pgfree) == 32);
static_assert(offsetof(page_record, pgfree_hi) == 36);
static_assert(offsetof(page_record, pgscan_kswapd) == 40);
static_assert(offsetof(page_record, pgscan_kswapd_hi) == 44);
static_assert(offsetof(page_record, pgscan_direct) == 48);
static_assert(offsetof(page_record, pgscan_direct_hi) == 52);
static_assert(offsetof(page_record, pgsteal) == 56);
static_assert(offsetof(page_record, pgsteal_hi) == 60);
static_assert(std::is_standard_layout_v<page_record>);
static_assert(std::has_unique_object_representations_v<page_record>);

inline constexpr field_desc page_fields[] = {
	memory_long_slot("pgpgin", offsetof(page_record, pgpgin), field_role::counter, "kb"),
	memory_long_slot("pgpgout", offsetof(page_record, pgpgout), field_role::counter, "kb"),
	memory_long_slot("pgfault", offsetof(page_record, pgfault), field_role::counter, ""),
	memory_long_slot("pgmajfault", offsetof(page_record, pgmajfault), field_role::counter, ""),
	memory_long_slot("pgfree", offsetof(page_record, pgfree), field_role::counter, "pages"),
	memory_long_slot("pgscan_kswapd", offsetof(page_record, pgscan_kswapd), field_role::counter,
			 "pages"),
	memory_long_slot("pgscan_direct", offsetof(page_record, pgscan_direct), field_role::counter,
			 "pages"),
	memory_long_slot("pgsteal", offsetof(page_record, pgsteal), field_role::counter, "pages"),
};
inline constexpr record_layout page_layout{"page_record", sizeof(page_record), page_fields};

// The A_HUGE record: huge-page pool amounts in kilobytes (page counts of
// /proc/meminfo times "Hugepagesize:").
struct huge_record {
	uint64_t huge_free_kb;     // "HugePages_Free:"
	uint64_t huge_total_kb;    // "HugePages_Total:"
	uint64_t huge_reserved_kb; // "HugePages_Rsvd:"
	uint64_t huge_surplus_kb;  // "HugePages_Surp:"
};
static_assert(sizeof(huge_record) == 32);
static_assert(offsetof(huge_record, huge_free_kb) == 0);
static_assert(offsetof(huge_record, huge_total_kb) == 8);
static_assert(offsetof(huge_record, huge_reserved_kb) == 16);
static_assert(offsetof(huge_record, huge_surplus_kb) == 24);
static_assert(std::is_standard_layout_v<huge_record>);
static_assert(std::has_unique_object_representations_v<huge_record>);

inline constexpr field_desc huge_fields[] = {
	LORV_FIELD(huge_record, huge_free_kb, u64, gauge, "kb"),
	LORV_FIELD(huge_record, huge_total_kb, u64, gauge, "kb"),
	LORV_FIELD(huge_record, huge_reserved_kb, u64, gauge, "kb"),
	LORV_FIELD(huge_record, huge_surplus_kb, u64, gauge, "kb"),
};
inline constexpr record_layout huge_layout{"huge_record", sizeof(huge_record), huge_fields};

// The collectors: each fills the first item of its activity's buffer,
// which the sampling loop has zeroed.  Nothing is reported.
void collect_swap(activity_desc *a);
void collect_page(activity_desc *a);
void collect_memory(activity_desc *a);
void collect_huge(activity_desc *a);

// The parsers behind them, over the bytes of /proc/meminfo (memory, huge)
// and /proc/vmstat (swap, page): each fills r as its collector does from a
// file holding text.
void parse_meminfo(std::string_view text, memory_record &r);
void parse_swap(std::string_view text, swap_record &r);
void parse_page(std::string_view text, page_record &r);
void parse_huge(std::string_view text, huge_record &r);
