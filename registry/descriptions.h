// The activities as readers see them: one description for each kind of
// statistics, in table order.
//
// The table order is the order of collection and of a new file's activity
// list.  Ids are written into files and never change.  The readers link
// this table and the framer; the collector's run-time table
// (registry/activity.h) is built from it, each description joined with
// its collector's part.
#pragma once

#include <cstdint>
#include <iterator>

#include "base/description.h"
#include "collectors/kernel/cpu_record.h"
#include "collectors/kernel/irq_record.h"
#include "collectors/kernel/ktables_record.h"
#include "collectors/kernel/memory_record.h"
#include "collectors/kernel/pressure_record.h"
#include "collectors/kernel/softnet_record.h"
#include "collectors/net/fc_host_record.h"
#include "collectors/net/net_dev_record.h"
#include "collectors/net/nfs_record.h"
#include "collectors/net/snmp6_record.h"
#include "collectors/net/snmp_record.h"
#include "collectors/net/sockets_record.h"
#include "collectors/storage_power/cpufreq_record.h"
#include "collectors/storage_power/disk_record.h"
#include "collectors/storage_power/fs_record.h"
#include "collectors/storage_power/sensors_record.h"
#include "collectors/storage_power/usb_record.h"

// The descriptions in table order, one line each.  A new activity is its
// collector's files and one line here.
// clang-format off
inline constexpr activity_description activity_descriptions[] = {
	cpu_description,
	pcsw_description,
	irq_description,
	swap_description,
	page_description,
	io_description,
	memory_description,
	huge_description,
	ktables_description,
	queue_description,
	serial_description,
	disk_description,
	net_dev_description,
	net_edev_description,
	net_nfs_description,
	net_nfsd_description,
	net_sock_description,
	net_ip_description,
	net_eip_description,
	net_icmp_description,
	net_eicmp_description,
	net_tcp_description,
	net_etcp_description,
	net_udp_description,
	net_sock6_description,
	net_ip6_description,
	net_eip6_description,
	net_icmp6_description,
	net_eicmp6_description,
	net_udp6_description,
	net_fc_description,
	net_soft_description,
	pwr_cpu_description,
	pwr_fan_description,
	pwr_temp_description,
	pwr_in_description,
	pwr_freq_description,
	pwr_usb_description,
	fs_description,
	psi_cpu_description,
	psi_io_description,
	psi_mem_description,
};
// clang-format on

// The number of activities.
inline constexpr int NR_ACT = static_cast<int>(std::size(activity_descriptions));

// Position of the description with this id in the table; -1 when there is
// none.
int description_position(uint32_t id);

// The description with this id; none when this build does not know it.
const activity_description *description_of(uint32_t id);
