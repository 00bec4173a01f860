#include "collectors/net/snmp.h"

void collect_net_ip(activity_desc *)
{
}

void collect_net_eip(activity_desc *)
{
}

void collect_net_icmp(activity_desc *)
{
}

void collect_net_eicmp(activity_desc *)
{
}

void collect_net_tcp(activity_desc *)
{
}

void collect_net_etcp(activity_desc *)
{
}

void collect_net_udp(activity_desc *)
{
}
