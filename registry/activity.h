// The activity table: one descriptor for each kind of statistics.
//
// Everything that differs from one activity to another is a value in its
// descriptor: how it is counted, which function collects it, how large its
// records are.  The driver, the registry and the writer loop over the table
// and call through those values; there are no types per activity.  Each
// description stands in its collector's header, beside its record.
//
// The table order is the order of collection and of a new file's activity
// list.  Ids are written into files and never change.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>

#include "base/activity.h"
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

// The descriptions in table order, one line each.  A new activity is its
// collector's files and one line here.
// clang-format off
inline constexpr activity_desc activity_descriptions[] = {
	cpu_activity,
	pcsw_activity,
	irq_activity,
	swap_activity,
	page_activity,
	io_activity,
	memory_activity,
	huge_activity,
	ktables_activity,
	queue_activity,
	serial_activity,
	disk_activity,
	net_dev_activity,
	net_edev_activity,
	net_nfs_activity,
	net_nfsd_activity,
	net_sock_activity,
	net_ip_activity,
	net_eip_activity,
	net_icmp_activity,
	net_eicmp_activity,
	net_tcp_activity,
	net_etcp_activity,
	net_udp_activity,
	net_sock6_activity,
	net_ip6_activity,
	net_eip6_activity,
	net_icmp6_activity,
	net_eicmp6_activity,
	net_udp6_activity,
	net_fc_activity,
	net_soft_activity,
	pwr_cpu_activity,
	pwr_fan_activity,
	pwr_temp_activity,
	pwr_in_activity,
	pwr_freq_activity,
	pwr_usb_activity,
	fs_activity,
	psi_cpu_activity,
	psi_io_activity,
	psi_mem_activity,
};
// clang-format on

// The number of activities (42).
inline constexpr int NR_ACT = static_cast<int>(std::size(activity_descriptions));

// The table: the descriptions with their run-time state.
extern std::array<activity_desc, NR_ACT> activity_table;

// Index of the count functions, as named by count_index and count2_index
// (the constants beside each count function).
inline constexpr int NR_COUNT_FUNCTIONS = 13;
extern const std::array<count_function, NR_COUNT_FUNCTIONS> count_function_table;

// Position of the first activity with this id; -1 when there is none, or,
// with must_exist, the internal-error exit.
int get_activity_position(uint32_t id, bool must_exist);

// The descriptor of an activity that is known to be in the table.
activity_desc &activity(uint32_t id);

// Puts the table back as it was at start-up (selection, counts), freeing
// every buffer.  For tests.
void reset_activity_table();
