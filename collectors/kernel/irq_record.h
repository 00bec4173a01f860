// Interrupt counts per processor, from /proc/interrupts.
//
// The records and their descriptions, which the readers see; the
// collector is in irq.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/description.h"
#include "base/layout.h"

// One sub-item of A_IRQ.  Item r, sub-item k lies at r x items2 + k.
// Item 0 is all processors together, item c + 1 processor c; sub-item 0
// is the sum over all interrupt rows, sub-item k the k-th row of the file.
// Only the records of item 0 carry a name ("sum" for (0, 0)).
struct irq_record {
	uint32_t irq_count; // count; sums wrap modulo 2^32
	char irq_name[8];   // at most 7 characters, NUL-terminated
};

inline constexpr field_desc irq_fields[] = {
	LORV_AT(irq_record, irq_count, 0, u32, counter, "",
		metric("lorv_interrupts", "", export_conv::none,
		       "Interrupts of each line of /proc/interrupts, per processor.")),
	LORV_AT(irq_record, irq_name, 4, text, key, "", labelled("interrupt")),
};
inline constexpr record_layout irq_layout{"irq_record", sizeof(irq_record), irq_fields};
static_assert(record_layout_matches<irq_record>(irq_layout));

// The activity of this header, as the table lists it.
inline constexpr uint32_t A_IRQ = 3;
inline constexpr activity_description irq_description{
	.id = A_IRQ,
	.name = "A_IRQ",
	.magic = 140,
	.counted = true,
	.sub_items = true,
	.items_max = NR_CPUS + 1, // processors and their total
	.layout = &irq_layout,
	.naming = {.item = item_numbering::processor,
		   .item_label = "cpu",
		   .keys_in_first_item = true,
		   .first_sub_is_sum = true},
};
