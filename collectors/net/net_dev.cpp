#include "collectors/net/net_dev.h"

void collect_net_dev(activity_desc *)
{
}

void collect_net_edev(activity_desc *)
{
}

int32_t count_net_interfaces(activity_desc *)
{
	return 0;
}
