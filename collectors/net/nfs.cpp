#include "collectors/net/nfs.h"

void collect_net_nfs(activity_desc *)
{
}

void collect_net_nfsd(activity_desc *)
{
}
