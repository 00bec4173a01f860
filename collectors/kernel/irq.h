// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct irq_record {
	uint8_t raw[12];
};
static_assert(sizeof(irq_record) == 12);
inline constexpr record_layout irq_layout{"irq_record", sizeof(irq_record), {}};

void collect_irq(activity_desc *a);
int32_t count_irqs(activity_desc *a);
