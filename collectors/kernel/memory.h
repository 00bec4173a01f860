// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct swap_record {
	uint8_t raw[16];
};
static_assert(sizeof(swap_record) == 16);
inline constexpr record_layout swap_layout{"swap_record", sizeof(swap_record), {}};

struct page_record {
	uint8_t raw[64];
};
static_assert(sizeof(page_record) == 64);
inline constexpr record_layout page_layout{"page_record", sizeof(page_record), {}};

struct memory_record {
	uint8_t raw[136];
};
static_assert(sizeof(memory_record) == 136);
inline constexpr record_layout memory_layout{"memory_record", sizeof(memory_record), {}};

struct huge_record {
	uint8_t raw[32];
};
static_assert(sizeof(huge_record) == 32);
inline constexpr record_layout huge_layout{"huge_record", sizeof(huge_record), {}};

void collect_swap(activity_desc *a);
void collect_page(activity_desc *a);
void collect_memory(activity_desc *a);
void collect_huge(activity_desc *a);
