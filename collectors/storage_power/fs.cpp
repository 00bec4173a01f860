#include "collectors/storage_power/fs.h"

void collect_fs(activity_desc *)
{
}

int32_t count_filesystems(activity_desc *)
{
	return 0;
}
