#include "collectors/kernel/irq.h"

void collect_irq(activity_desc *)
{
}

int32_t count_irqs(activity_desc *)
{
	return 0;
}
