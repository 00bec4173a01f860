#include "collectors/storage_power/cpufreq.h"

void collect_pwr_cpu(activity_desc *)
{
}

void collect_pwr_freq(activity_desc *)
{
}

int32_t count_cpu_frequencies(activity_desc *)
{
	return 0;
}
