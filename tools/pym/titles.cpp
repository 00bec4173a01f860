// One line per activity of the table, in table order.  A new activity is
// one more line here; tests/pym/titles_test.cpp checks that none lacks one.
#include "tools/pym/titles.h"

#include <iterator>

#include "registry/activity.h"

namespace pym {

namespace {

struct section_title_row {
	uint32_t id;
	const char *title;
};

// clang-format off
constexpr section_title_row section_titles[] = {
	{A_CPU, "CPU utilisation"},
	{A_PCSW, "Context switches and forks"},
	{A_IRQ, "Interrupts"},
	{A_SWAP, "Swapping"},
	{A_PAGE, "Paging"},
	{A_IO, "I/O totals"},
	{A_MEMORY, "Memory"},
	{A_HUGE, "Huge pages"},
	{A_KTABLES, "Kernel tables"},
	{A_QUEUE, "Load and run queue"},
	{A_SERIAL, "Serial lines"},
	{A_DISK, "Disks"},
	{A_NET_DEV, "Network interfaces"},
	{A_NET_EDEV, "Network interface errors"},
	{A_NET_NFS, "NFS client"},
	{A_NET_NFSD, "NFS server"},
	{A_NET_SOCK, "Sockets"},
	{A_NET_IP, "IPv4"},
	{A_NET_EIP, "IPv4 errors"},
	{A_NET_ICMP, "ICMP"},
	{A_NET_EICMP, "ICMP errors"},
	{A_NET_TCP, "TCP"},
	{A_NET_ETCP, "TCP errors"},
	{A_NET_UDP, "UDP"},
	{A_NET_SOCK6, "IPv6 sockets"},
	{A_NET_IP6, "IPv6"},
	{A_NET_EIP6, "IPv6 errors"},
	{A_NET_ICMP6, "ICMPv6"},
	{A_NET_EICMP6, "ICMPv6 errors"},
	{A_NET_UDP6, "UDPv6"},
	{A_NET_FC, "Fibre Channel hosts"},
	{A_NET_SOFT, "Network softirq processing"},
	{A_PWR_CPU, "CPU frequency"},
	{A_PWR_FAN, "Fans"},
	{A_PWR_TEMP, "Temperatures"},
	{A_PWR_IN, "Voltage inputs"},
	{A_PWR_FREQ, "CPU frequency residency"},
	{A_PWR_USB, "USB devices"},
	{A_FS, "Filesystems"},
	{A_PSI_CPU, "CPU pressure"},
	{A_PSI_IO, "I/O pressure"},
	{A_PSI_MEM, "Memory pressure"},
};
// clang-format on
static_assert(std::size(section_titles) == NR_ACT, "a title for every activity of the table");

} // namespace

const char *section_title(uint32_t activity_id)
{
	for (const section_title_row &row : section_titles)
		if (row.id == activity_id)
			return row.title;
	return nullptr;
}

} // namespace pym
