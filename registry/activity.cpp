// The 42 activity descriptors, in table order.
#include "registry/activity.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "collectors/kernel/cpu.h"
#include "collectors/kernel/irq.h"
#include "collectors/kernel/ktables.h"
#include "collectors/kernel/memory.h"
#include "collectors/kernel/pressure.h"
#include "collectors/kernel/softnet.h"
#include "collectors/net/fc_host.h"
#include "collectors/net/net_dev.h"
#include "collectors/net/nfs.h"
#include "collectors/net/snmp.h"
#include "collectors/net/snmp6.h"
#include "collectors/net/sockets.h"
#include "collectors/storage_power/cpufreq.h"
#include "collectors/storage_power/disk.h"
#include "collectors/storage_power/fs.h"
#include "collectors/storage_power/sensors.h"
#include "collectors/storage_power/usb.h"
#include "base/fatal.h"

const cpu_bitmap_desc cpu_bitmap = {NR_CPUS};

const count_function count_function_table[NR_COUNT_FUNCTIONS] = {
	count_cpus,            // 0
	count_irqs,            // 1
	count_serial_lines,    // 2
	count_disks,           // 3
	count_net_interfaces,  // 4
	count_fan_sensors,     // 5
	count_temp_sensors,    // 6
	count_in_sensors,      // 7
	count_usb_devices,     // 8
	count_filesystems,     // 9
	count_fc_hosts,        // 10
	probe_pressure,        // 11
	count_cpu_frequencies, // 12
};

namespace {

#define LORV_ACTIVITY_TABLE { \
	{ \
		.id = A_CPU, \
		.options = ACT_SELECTED | ACT_COUNTED | ACT_ALWAYS_COUNTED, \
		.magic = 139, \
		.group = 0, \
		.count_index = 0, \
		.count2_index = -1, \
		.collect = collect_cpu, \
		.name = "A_CPU", \
		.type_counts = {10, 0, 0}, \
		.items_initial = -1, \
		.items2 = 1, \
		.items_max = 8193, \
		.items = -1, \
		.items_allocated = 0, \
		.item_size = 80, \
		.item_mem_size = 80, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = &cpu_bitmap, \
		.layout = &cpu_layout, \
	}, \
	{ \
		.id = A_PCSW, \
		.options = ACT_SELECTED, \
		.magic = 139, \
		.group = 0, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_pcsw, \
		.name = "A_PCSW", \
		.type_counts = {1, 1, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 16, \
		.item_mem_size = 16, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &pcsw_layout, \
	}, \
	{ \
		.id = A_IRQ, \
		.options = ACT_COUNTED, \
		.magic = 140, \
		.group = GROUP_INT, \
		.count_index = 0, \
		.count2_index = 1, \
		.collect = collect_irq, \
		.name = "A_IRQ", \
		.type_counts = {0, 0, 1}, \
		.items_initial = -1, \
		.items2 = -1, \
		.items_max = 8193, \
		.items = -1, \
		.items_allocated = 0, \
		.item_size = 12, \
		.item_mem_size = 12, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = &cpu_bitmap, \
		.layout = &irq_layout, \
	}, \
	{ \
		.id = A_SWAP, \
		.options = ACT_SELECTED, \
		.magic = 138, \
		.group = 0, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_swap, \
		.name = "A_SWAP", \
		.type_counts = {0, 2, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 16, \
		.item_mem_size = 16, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &swap_layout, \
	}, \
	{ \
		.id = A_PAGE, \
		.options = ACT_SELECTED, \
		.magic = 138, \
		.group = 0, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_page, \
		.name = "A_PAGE", \
		.type_counts = {0, 8, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 64, \
		.item_mem_size = 64, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &page_layout, \
	}, \
	{ \
		.id = A_IO, \
		.options = ACT_SELECTED, \
		.magic = 139, \
		.group = 0, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_io, \
		.name = "A_IO", \
		.type_counts = {7, 0, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 56, \
		.item_mem_size = 56, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &io_layout, \
	}, \
	{ \
		.id = A_MEMORY, \
		.options = ACT_SELECTED, \
		.magic = 139, \
		.group = 0, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_memory, \
		.name = "A_MEMORY", \
		.type_counts = {17, 0, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 136, \
		.item_mem_size = 136, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &memory_layout, \
	}, \
	{ \
		.id = A_HUGE, \
		.options = ACT_SELECTED, \
		.magic = 139, \
		.group = 0, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_huge, \
		.name = "A_HUGE", \
		.type_counts = {4, 0, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 32, \
		.item_mem_size = 32, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &huge_layout, \
	}, \
	{ \
		.id = A_KTABLES, \
		.options = ACT_SELECTED, \
		.magic = 139, \
		.group = 0, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_ktables, \
		.name = "A_KTABLES", \
		.type_counts = {4, 0, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 32, \
		.item_mem_size = 32, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &ktables_layout, \
	}, \
	{ \
		.id = A_QUEUE, \
		.options = ACT_SELECTED, \
		.magic = 140, \
		.group = 0, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_queue, \
		.name = "A_QUEUE", \
		.type_counts = {3, 0, 3}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 36, \
		.item_mem_size = 36, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &queue_layout, \
	}, \
	{ \
		.id = A_SERIAL, \
		.options = ACT_SELECTED | ACT_COUNTED, \
		.magic = 139, \
		.group = 0, \
		.count_index = 2, \
		.count2_index = -1, \
		.collect = collect_serial, \
		.name = "A_SERIAL", \
		.type_counts = {0, 0, 7}, \
		.items_initial = -1, \
		.items2 = 1, \
		.items_max = 65536, \
		.items = -1, \
		.items_allocated = 0, \
		.item_size = 28, \
		.item_mem_size = 28, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &serial_layout, \
	}, \
	{ \
		.id = A_DISK, \
		.options = ACT_COUNTED, \
		.magic = 140, \
		.group = GROUP_DISK, \
		.count_index = 3, \
		.count2_index = -1, \
		.collect = collect_disk, \
		.name = "A_DISK", \
		.type_counts = {3, 3, 8}, \
		.items_initial = -1, \
		.items2 = 1, \
		.items_max = 268435456, \
		.items = -1, \
		.items_allocated = 0, \
		.item_size = 80, \
		.item_mem_size = 80, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &disk_layout, \
	}, \
	{ \
		.id = A_NET_DEV, \
		.options = ACT_SELECTED | ACT_COUNTED, \
		.magic = 141, \
		.group = 0, \
		.count_index = 4, \
		.count2_index = -1, \
		.collect = collect_net_dev, \
		.name = "A_NET_DEV", \
		.type_counts = {7, 0, 1}, \
		.items_initial = -1, \
		.items2 = 1, \
		.items_max = 65536, \
		.items = -1, \
		.items_allocated = 0, \
		.item_size = 80, \
		.item_mem_size = 80, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_dev_layout, \
	}, \
	{ \
		.id = A_NET_EDEV, \
		.options = ACT_SELECTED | ACT_COUNTED, \
		.magic = 140, \
		.group = 0, \
		.count_index = 4, \
		.count2_index = -1, \
		.collect = collect_net_edev, \
		.name = "A_NET_EDEV", \
		.type_counts = {9, 0, 0}, \
		.items_initial = -1, \
		.items2 = 1, \
		.items_max = 65536, \
		.items = -1, \
		.items_allocated = 0, \
		.item_size = 88, \
		.item_mem_size = 88, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_edev_layout, \
	}, \
	{ \
		.id = A_NET_NFS, \
		.options = ACT_SELECTED, \
		.magic = 138, \
		.group = 0, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_nfs, \
		.name = "A_NET_NFS", \
		.type_counts = {0, 0, 6}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 24, \
		.item_mem_size = 24, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_nfs_layout, \
	}, \
	{ \
		.id = A_NET_NFSD, \
		.options = ACT_SELECTED, \
		.magic = 138, \
		.group = 0, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_nfsd, \
		.name = "A_NET_NFSD", \
		.type_counts = {0, 0, 11}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 44, \
		.item_mem_size = 44, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_nfsd_layout, \
	}, \
	{ \
		.id = A_NET_SOCK, \
		.options = ACT_SELECTED, \
		.magic = 138, \
		.group = 0, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_sock, \
		.name = "A_NET_SOCK", \
		.type_counts = {0, 0, 6}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 24, \
		.item_mem_size = 24, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_sock_layout, \
	}, \
	{ \
		.id = A_NET_IP, \
		.options = 0, \
		.magic = 140, \
		.group = GROUP_SNMP, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_ip, \
		.name = "A_NET_IP", \
		.type_counts = {8, 0, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 64, \
		.item_mem_size = 64, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_ip_layout, \
	}, \
	{ \
		.id = A_NET_EIP, \
		.options = 0, \
		.magic = 140, \
		.group = GROUP_SNMP, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_eip, \
		.name = "A_NET_EIP", \
		.type_counts = {8, 0, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 64, \
		.item_mem_size = 64, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_eip_layout, \
	}, \
	{ \
		.id = A_NET_ICMP, \
		.options = 0, \
		.magic = 138, \
		.group = GROUP_SNMP, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_icmp, \
		.name = "A_NET_ICMP", \
		.type_counts = {0, 14, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 112, \
		.item_mem_size = 112, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_icmp_layout, \
	}, \
	{ \
		.id = A_NET_EICMP, \
		.options = 0, \
		.magic = 138, \
		.group = GROUP_SNMP, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_eicmp, \
		.name = "A_NET_EICMP", \
		.type_counts = {0, 12, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 96, \
		.item_mem_size = 96, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_eicmp_layout, \
	}, \
	{ \
		.id = A_NET_TCP, \
		.options = 0, \
		.magic = 138, \
		.group = GROUP_SNMP, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_tcp, \
		.name = "A_NET_TCP", \
		.type_counts = {0, 4, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 32, \
		.item_mem_size = 32, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_tcp_layout, \
	}, \
	{ \
		.id = A_NET_ETCP, \
		.options = 0, \
		.magic = 138, \
		.group = GROUP_SNMP, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_etcp, \
		.name = "A_NET_ETCP", \
		.type_counts = {0, 5, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 40, \
		.item_mem_size = 40, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_etcp_layout, \
	}, \
	{ \
		.id = A_NET_UDP, \
		.options = 0, \
		.magic = 138, \
		.group = GROUP_SNMP, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_udp, \
		.name = "A_NET_UDP", \
		.type_counts = {0, 4, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 32, \
		.item_mem_size = 32, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_udp_layout, \
	}, \
	{ \
		.id = A_NET_SOCK6, \
		.options = 0, \
		.magic = 138, \
		.group = GROUP_IPV6, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_sock6, \
		.name = "A_NET_SOCK6", \
		.type_counts = {0, 0, 4}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 16, \
		.item_mem_size = 16, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_sock6_layout, \
	}, \
	{ \
		.id = A_NET_IP6, \
		.options = 0, \
		.magic = 140, \
		.group = GROUP_IPV6, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_ip6, \
		.name = "A_NET_IP6", \
		.type_counts = {10, 0, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 80, \
		.item_mem_size = 80, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_ip6_layout, \
	}, \
	{ \
		.id = A_NET_EIP6, \
		.options = 0, \
		.magic = 140, \
		.group = GROUP_IPV6, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_eip6, \
		.name = "A_NET_EIP6", \
		.type_counts = {11, 0, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 88, \
		.item_mem_size = 88, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_eip6_layout, \
	}, \
	{ \
		.id = A_NET_ICMP6, \
		.options = 0, \
		.magic = 138, \
		.group = GROUP_IPV6, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_icmp6, \
		.name = "A_NET_ICMP6", \
		.type_counts = {0, 17, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 136, \
		.item_mem_size = 136, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_icmp6_layout, \
	}, \
	{ \
		.id = A_NET_EICMP6, \
		.options = 0, \
		.magic = 138, \
		.group = GROUP_IPV6, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_eicmp6, \
		.name = "A_NET_EICMP6", \
		.type_counts = {0, 11, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 88, \
		.item_mem_size = 88, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_eicmp6_layout, \
	}, \
	{ \
		.id = A_NET_UDP6, \
		.options = 0, \
		.magic = 138, \
		.group = GROUP_IPV6, \
		.count_index = -1, \
		.count2_index = -1, \
		.collect = collect_net_udp6, \
		.name = "A_NET_UDP6", \
		.type_counts = {0, 4, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 32, \
		.item_mem_size = 32, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_udp6_layout, \
	}, \
	{ \
		.id = A_NET_FC, \
		.options = ACT_COUNTED, \
		.magic = 138, \
		.group = GROUP_DISK, \
		.count_index = 10, \
		.count2_index = -1, \
		.collect = collect_net_fc, \
		.name = "A_NET_FC", \
		.type_counts = {0, 4, 0}, \
		.items_initial = -1, \
		.items2 = 1, \
		.items_max = 65536, \
		.items = -1, \
		.items_allocated = 0, \
		.item_size = 48, \
		.item_mem_size = 48, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &net_fc_layout, \
	}, \
	{ \
		.id = A_NET_SOFT, \
		.options = ACT_SELECTED | ACT_COUNTED, \
		.magic = 138, \
		.group = 0, \
		.count_index = 0, \
		.count2_index = -1, \
		.collect = collect_net_soft, \
		.name = "A_NET_SOFT", \
		.type_counts = {0, 0, 6}, \
		.items_initial = -1, \
		.items2 = 1, \
		.items_max = 8193, \
		.items = -1, \
		.items_allocated = 0, \
		.item_size = 24, \
		.item_mem_size = 24, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = &cpu_bitmap, \
		.layout = &softnet_layout, \
	}, \
	{ \
		.id = A_PWR_CPU, \
		.options = ACT_COUNTED, \
		.magic = 138, \
		.group = GROUP_POWER, \
		.count_index = 0, \
		.count2_index = -1, \
		.collect = collect_pwr_cpu, \
		.name = "A_PWR_CPU", \
		.type_counts = {0, 1, 0}, \
		.items_initial = -1, \
		.items2 = 1, \
		.items_max = 8193, \
		.items = -1, \
		.items_allocated = 0, \
		.item_size = 8, \
		.item_mem_size = 8, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = &cpu_bitmap, \
		.layout = &cpu_clock_layout, \
	}, \
	{ \
		.id = A_PWR_FAN, \
		.options = ACT_COUNTED, \
		.magic = 138, \
		.group = GROUP_POWER, \
		.count_index = 5, \
		.count2_index = -1, \
		.collect = collect_pwr_fan, \
		.name = "A_PWR_FAN", \
		.type_counts = {2, 0, 0}, \
		.items_initial = -1, \
		.items2 = 1, \
		.items_max = 4096, \
		.items = -1, \
		.items_allocated = 0, \
		.item_size = 40, \
		.item_mem_size = 40, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &fan_layout, \
	}, \
	{ \
		.id = A_PWR_TEMP, \
		.options = ACT_COUNTED, \
		.magic = 138, \
		.group = GROUP_POWER, \
		.count_index = 6, \
		.count2_index = -1, \
		.collect = collect_pwr_temp, \
		.name = "A_PWR_TEMP", \
		.type_counts = {3, 0, 0}, \
		.items_initial = -1, \
		.items2 = 1, \
		.items_max = 4096, \
		.items = -1, \
		.items_allocated = 0, \
		.item_size = 48, \
		.item_mem_size = 48, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &temp_layout, \
	}, \
	{ \
		.id = A_PWR_IN, \
		.options = ACT_COUNTED, \
		.magic = 138, \
		.group = GROUP_POWER, \
		.count_index = 7, \
		.count2_index = -1, \
		.collect = collect_pwr_in, \
		.name = "A_PWR_IN", \
		.type_counts = {3, 0, 0}, \
		.items_initial = -1, \
		.items2 = 1, \
		.items_max = 4096, \
		.items = -1, \
		.items_allocated = 0, \
		.item_size = 48, \
		.item_mem_size = 48, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &in_layout, \
	}, \
	{ \
		.id = A_PWR_FREQ, \
		.options = ACT_COUNTED, \
		.magic = 139, \
		.group = GROUP_POWER, \
		.count_index = 0, \
		.count2_index = 12, \
		.collect = collect_pwr_freq, \
		.name = "A_PWR_FREQ", \
		.type_counts = {1, 1, 0}, \
		.items_initial = -1, \
		.items2 = -1, \
		.items_max = 8193, \
		.items = -1, \
		.items_allocated = 0, \
		.item_size = 16, \
		.item_mem_size = 16, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = &cpu_bitmap, \
		.layout = &freq_state_layout, \
	}, \
	{ \
		.id = A_PWR_USB, \
		.options = ACT_COUNTED, \
		.magic = 138, \
		.group = GROUP_POWER, \
		.count_index = 8, \
		.count2_index = -1, \
		.collect = collect_pwr_usb, \
		.name = "A_PWR_USB", \
		.type_counts = {0, 0, 4}, \
		.items_initial = -1, \
		.items2 = 1, \
		.items_max = 65536, \
		.items = -1, \
		.items_allocated = 0, \
		.item_size = 88, \
		.item_mem_size = 88, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &usb_layout, \
	}, \
	{ \
		.id = A_FS, \
		.options = ACT_COUNTED, \
		.magic = 139, \
		.group = GROUP_XDISK, \
		.count_index = 9, \
		.count2_index = -1, \
		.collect = collect_fs, \
		.name = "A_FS", \
		.type_counts = {5, 0, 0}, \
		.items_initial = -1, \
		.items2 = 1, \
		.items_max = 268435456, \
		.items = -1, \
		.items_allocated = 0, \
		.item_size = 296, \
		.item_mem_size = 296, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &fs_layout, \
	}, \
	{ \
		.id = A_PSI_CPU, \
		.options = ACT_SELECTED | ACT_PROBED, \
		.magic = 138, \
		.group = 0, \
		.count_index = 11, \
		.count2_index = -1, \
		.collect = collect_psi_cpu, \
		.name = "A_PSI_CPU", \
		.type_counts = {1, 3, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 32, \
		.item_mem_size = 32, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &psi_cpu_layout, \
	}, \
	{ \
		.id = A_PSI_IO, \
		.options = ACT_SELECTED | ACT_PROBED, \
		.magic = 138, \
		.group = 0, \
		.count_index = 11, \
		.count2_index = -1, \
		.collect = collect_psi_io, \
		.name = "A_PSI_IO", \
		.type_counts = {2, 6, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 64, \
		.item_mem_size = 64, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &psi_io_layout, \
	}, \
	{ \
		.id = A_PSI_MEM, \
		.options = ACT_SELECTED | ACT_PROBED, \
		.magic = 138, \
		.group = 0, \
		.count_index = 11, \
		.count2_index = -1, \
		.collect = collect_psi_mem, \
		.name = "A_PSI_MEM", \
		.type_counts = {2, 6, 0}, \
		.items_initial = 1, \
		.items2 = 1, \
		.items_max = 1, \
		.items = 1, \
		.items_allocated = 0, \
		.item_size = 64, \
		.item_mem_size = 64, \
		.collect_flags = 0, \
		.buffer = nullptr, \
		.bitmap = nullptr, \
		.layout = &psi_mem_layout, \
	}, \
}

constexpr activity_desc initial_table[NR_ACT] = LORV_ACTIVITY_TABLE;

// Each descriptor agrees with its record's field list.
constexpr bool table_is_consistent()
{
	for (const activity_desc &a : initial_table) {
		const record_layout &l = *a.layout;
		if (l.size != a.item_size || a.item_mem_size != a.item_size)
			return false;
		if (!layout_is_consistent(l))
			return false;
		if (a.item_size < 8 * (a.type_counts[0] + a.type_counts[1]) + 4 * a.type_counts[2])
			return false;
		if ((a.options & (ACT_COUNTED | ACT_ALWAYS_COUNTED | ACT_PROBED)) && a.count_index < 0)
			return false;
		if (a.count_index >= NR_COUNT_FUNCTIONS || a.count2_index >= NR_COUNT_FUNCTIONS)
			return false;
		if (a.items_initial == -1 && !(a.options & ACT_COUNTED))
			return false;
		// A list still being written has no fields yet.
		if (!l.fields.empty())
			for (int k = 0; k < 3; ++k)
				if (layout_count(l, k) != a.type_counts[k])
					return false;
	}
	for (int i = 0; i < NR_ACT; ++i)
		for (int j = i + 1; j < NR_ACT; ++j)
			if (initial_table[i].id == initial_table[j].id)
				return false;
	return true;
}
static_assert(table_is_consistent());

} // namespace

activity_desc activity_table[NR_ACT] = LORV_ACTIVITY_TABLE;

int get_activity_position(uint32_t id, bool must_exist)
{
	for (int i = 0; i < NR_ACT; ++i)
		if (activity_table[i].id == id)
			return i;
	if (must_exist)
		fatal(1, "vantrel: %s[%d]: Internal error...\n", "get_activity_position", static_cast<int>(id));
	return -1;
}

activity_desc &activity(uint32_t id)
{
	return activity_table[get_activity_position(id, true)];
}

void reset_activity_table()
{
	for (activity_desc &a : activity_table)
		std::free(a.buffer);
	std::memcpy(activity_table, initial_table, sizeof activity_table);
}
