#include "collectors/net/sockets.h"

void collect_net_sock(activity_desc *)
{
}

void collect_net_sock6(activity_desc *)
{
}
