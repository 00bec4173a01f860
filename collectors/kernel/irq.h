// Interrupt counts per processor, from /proc/interrupts.
//
// The collector; its records and their descriptions are in irq_record.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/activity.h"
#include "collectors/kernel/cpu.h"
#include "collectors/kernel/irq_record.h"

// Fills the items x items2 records of a sample and sets items.
void collect_irq(activity_desc *a);

// Interrupt rows plus one (the sum), 0 without rows (count function 1).
int32_t count_irqs(activity_desc *a);
inline constexpr int32_t COUNT_IRQS = 1; // its index in count_function_table

template <>
struct collector_of<A_IRQ> {
	static constexpr collector_part part{
		.group = GROUP_INT,
		.count_index = COUNT_CPUS,
		.count2_index = COUNT_IRQS,
		.collect = collect_irq,
		.bitmap = &cpu_bitmap,
	};
};
