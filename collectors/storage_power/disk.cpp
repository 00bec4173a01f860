#include "collectors/storage_power/disk.h"

void collect_io(activity_desc *)
{
}

void collect_disk(activity_desc *)
{
}

int32_t count_disks(activity_desc *)
{
	return 0;
}
