#include "collectors/net/snmp6.h"

void collect_net_ip6(activity_desc *)
{
}

void collect_net_eip6(activity_desc *)
{
}

void collect_net_icmp6(activity_desc *)
{
}

void collect_net_eicmp6(activity_desc *)
{
}

void collect_net_udp6(activity_desc *)
{
}
