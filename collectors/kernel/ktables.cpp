#include "collectors/kernel/ktables.h"

void collect_ktables(activity_desc *)
{
}

void collect_queue(activity_desc *)
{
}

void collect_serial(activity_desc *)
{
}

int32_t count_serial_lines(activity_desc *)
{
	return 0;
}
