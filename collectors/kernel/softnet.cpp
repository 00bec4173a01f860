#include "collectors/kernel/softnet.h"

void collect_net_soft(activity_desc *)
{
}
