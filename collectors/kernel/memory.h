// Memory, swapping, paging and huge pages: the records of A_MEMORY, A_SWAP,
// A_PAGE and A_HUGE, each one item per sample.
//
// The collector; its records and their descriptions are in memory_record.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/activity.h"
#include "collectors/kernel/memory_record.h"

// The collectors: each fills the first item of its activity's buffer,
// which the sampling loop has zeroed.  Nothing is reported.
void collect_swap(activity_desc *a);
void collect_page(activity_desc *a);
void collect_memory(activity_desc *a);
void collect_huge(activity_desc *a);

template <>
struct collector_of<A_SWAP> {
	static constexpr collector_part part{
		.options = ACT_SELECTED,
		.collect = collect_swap,
	};
};

template <>
struct collector_of<A_PAGE> {
	static constexpr collector_part part{
		.options = ACT_SELECTED,
		.collect = collect_page,
	};
};

template <>
struct collector_of<A_MEMORY> {
	static constexpr collector_part part{
		.options = ACT_SELECTED,
		.collect = collect_memory,
	};
};

template <>
struct collector_of<A_HUGE> {
	static constexpr collector_part part{
		.options = ACT_SELECTED,
		.collect = collect_huge,
	};
};

// The parsers behind them, over the bytes of /proc/meminfo (memory, huge)
// and /proc/vmstat (swap, page): each fills r as its collector does from a
// file holding text.
void parse_meminfo(std::string_view text, memory_record &r);
void parse_swap(std::string_view text, swap_record &r);
void parse_page(std::string_view text, page_record &r);
void parse_huge(std::string_view text, huge_record &r);
