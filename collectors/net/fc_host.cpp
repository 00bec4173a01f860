#include "collectors/net/fc_host.h"

void collect_net_fc(activity_desc *)
{
}

int32_t count_fc_hosts(activity_desc *)
{
	return 0;
}
