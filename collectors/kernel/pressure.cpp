#include "collectors/kernel/pressure.h"

void collect_psi_cpu(activity_desc *)
{
}

void collect_psi_io(activity_desc *)
{
}

void collect_psi_mem(activity_desc *)
{
}

int32_t probe_pressure(activity_desc *)
{
	return 0;
}
