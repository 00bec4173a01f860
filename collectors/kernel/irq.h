// Interrupt counts per processor, from /proc/interrupts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/layout.h"
#include "registry/activity.h"

// One sub-item of A_IRQ.  Item r, sub-item k lies at r x items2 + k.
// Item 0 is all processors together, item c + 1 processor c; sub-item 0
// is the sum over all interrupt rows, sub-item k the k-th row of the file.
// Only the records of item 0 carry a name ("sum" for (0, 0)).
struct irq_record {
	uint32_t irq_count; // count; sums wrap modulo 2^32
	char irq_name[8];   // at most 7 characters, NUL-terminated
};
static_assert(sizeof(irq_record) == 12);
static_assert(offsetof(irq_record, irq_count) == 0);
static_assert(offsetof(irq_record, irq_name) == 4);
static_assert(std::is_standard_layout_v<irq_record>);
static_assert(std::has_unique_object_representations_v<irq_record>);

inline constexpr field_desc irq_fields[] = {
	LORV_FIELD(irq_record, irq_count, u32, counter, ""),
	LORV_FIELD(irq_record, irq_name, text, key, ""),
};
inline constexpr record_layout irq_layout{"irq_record", sizeof(irq_record), irq_fields};

// Fills the items x items2 records of a sample and sets items.
void collect_irq(activity_desc *a);

// Interrupt rows plus one (the sum), 0 without rows (count function 1).
int32_t count_irqs(activity_desc *a);
