#include "tests/support/kernel_roles.h"

#include <vector>

namespace {

// Per activity: the counters, the gauges and the key fields, blank-separated.
struct activity_roles {
	const char *activity;
	const char *counters;
	const char *gauges;
	const char *keys;
};

// clang-format off
const activity_roles table[] = {
	// /proc/stat: "The amount of time, measured in units of USER_HZ ...
	// that the system spent in various states" since boot.
	{"A_CPU", "user nice system idle iowait steal irq softirq guest guest_nice", "", ""},
	// ctxt: "total number of context switches across all CPUs";
	// processes: "number of processes and threads created".
	{"A_PCSW", "context_switches processes_created", "", ""},
	// intr: "counts of interrupts serviced since boot time".
	{"A_IRQ", "irq_count", "", "irq_name"},
	// vmstat event counters.
	{"A_SWAP", "pswpin pswpout", "", ""},
	{"A_PAGE", "pgpgin pgpgout pgfault pgmajfault pgfree pgscan_kswapd pgscan_direct pgsteal", "", ""},
	// diskstats fields 1 to 8, 12 and 15 summed over disks.
	{"A_IO", "total_ios read_ios write_ios sectors_read sectors_written discard_ios sectors_discarded", "", ""},
	// meminfo: the amount of memory in each state now.
	{"A_MEMORY", "",
	 "mem_free buffers cached mem_total swap_free swap_total swap_cached committed_as active inactive "
	 "dirty anon_pages slab kernel_stack page_tables vmalloc_used mem_available", ""},
	{"A_HUGE", "", "huge_free_kb huge_total_kb huge_reserved_kb huge_surplus_kb", ""},
	// file-nr "allocated file handles", inode-state, dentry-state "unused",
	// pty/nr "number of pseudo-terminals currently in use".
	{"A_KTABLES", "", "files_in_use inodes_in_use idle_dentries pty_count", ""},
	// loadavg and procs_blocked: "currently" runnable / blocked.
	{"A_QUEUE", "", "runnable_tasks blocked_tasks task_count load_avg_1 load_avg_5 load_avg_15", ""},
	{"A_SERIAL", "rx_count tx_count frame_errors parity_errors break_count overrun_errors", "", "line_nr"},
	// iostats: reads completed, sectors, milliseconds spent (fields 4, 8,
	// 10, 11 and 15 are times accumulated since boot).
	{"A_DISK",
	 "total_ios sectors_read sectors_written sectors_discarded read_ms write_ms busy_ms queue_ms discard_ms", "",
	 "wwn_id[0] wwn_id[1] dev_major dev_minor partition_nr"},
	// /proc/net/dev and sysfs-class-net-statistics: totals since the
	// interface came up; speed and duplex: the link's state now.
	{"A_NET_DEV", "rx_packets tx_packets rx_bytes tx_bytes rx_compressed tx_compressed rx_multicast",
	 "speed duplex", "interface"},
	{"A_NET_EDEV", "tx_colls rx_errs tx_errs rx_drop tx_drop rx_fifo tx_fifo rx_frame tx_carrier", "",
	 "interface"},
	{"A_NET_NFS", "rpc_calls rpc_retrans read_calls write_calls access_calls getattr_calls", "", ""},
	{"A_NET_NFSD",
	 "rpc_calls rpc_bad_calls net_packets net_udp net_tcp cache_hits cache_misses read_calls write_calls "
	 "access_calls getattr_calls", "", ""},
	// sockstat: sockets "inuse", "tw" now.
	{"A_NET_SOCK", "", "sockets_used tcp_in_use tcp_time_wait udp_in_use raw_in_use frag_in_use", ""},
	// The IP, ICMP, TCP and UDP MIBs: Counter32 objects (the recorded
	// TCP ones are Counter32 as well; CurrEstab, a gauge, is not recorded).
	{"A_NET_IP", "InReceives ForwDatagrams InDelivers OutRequests ReasmReqds ReasmOKs FragOKs FragCreates", "", ""},
	{"A_NET_EIP",
	 "InHdrErrors InAddrErrors InUnknownProtos InDiscards OutDiscards OutNoRoutes ReasmFails FragFails", "", ""},
	{"A_NET_ICMP",
	 "InMsgs OutMsgs InEchos InEchoReps OutEchos OutEchoReps InTimestamps InTimestampReps OutTimestamps "
	 "OutTimestampReps InAddrMasks InAddrMaskReps OutAddrMasks OutAddrMaskReps", "", ""},
	{"A_NET_EICMP",
	 "InErrors OutErrors InDestUnreachs OutDestUnreachs InTimeExcds OutTimeExcds InParmProbs OutParmProbs "
	 "InSrcQuenchs OutSrcQuenchs InRedirects OutRedirects", "", ""},
	{"A_NET_TCP", "ActiveOpens PassiveOpens InSegs OutSegs", "", ""},
	{"A_NET_ETCP", "AttemptFails EstabResets RetransSegs InErrs OutRsts", "", ""},
	{"A_NET_UDP", "InDatagrams OutDatagrams NoPorts InErrors", "", ""},
	{"A_NET_SOCK6", "", "tcp6_in_use udp6_in_use raw6_in_use frag6_in_use", ""},
	{"A_NET_IP6",
	 "Ip6InReceives Ip6OutForwDatagrams Ip6InDelivers Ip6OutRequests Ip6ReasmReqds Ip6ReasmOKs "
	 "Ip6InMcastPkts Ip6OutMcastPkts Ip6FragOKs Ip6FragCreates", "", ""},
	{"A_NET_EIP6",
	 "Ip6InHdrErrors Ip6InAddrErrors Ip6InUnknownProtos Ip6InTooBigErrors Ip6InDiscards Ip6OutDiscards "
	 "Ip6InNoRoutes Ip6OutNoRoutes Ip6ReasmFails Ip6FragFails Ip6InTruncatedPkts", "", ""},
	{"A_NET_ICMP6",
	 "Icmp6InMsgs Icmp6OutMsgs Icmp6InEchos Icmp6InEchoReplies Icmp6OutEchoReplies Icmp6InGroupMembQueries "
	 "Icmp6InGroupMembResponses Icmp6OutGroupMembResponses Icmp6InGroupMembReductions "
	 "Icmp6OutGroupMembReductions Icmp6InRouterSolicits Icmp6OutRouterSolicits Icmp6InRouterAdvertisements "
	 "Icmp6InNeighborSolicits Icmp6OutNeighborSolicits Icmp6InNeighborAdvertisements "
	 "Icmp6OutNeighborAdvertisements", "", ""},
	{"A_NET_EICMP6",
	 "Icmp6InErrors Icmp6InDestUnreachs Icmp6OutDestUnreachs Icmp6InTimeExcds Icmp6OutTimeExcds "
	 "Icmp6InParmProblems Icmp6OutParmProblems Icmp6InRedirects Icmp6OutRedirects Icmp6InPktTooBigs "
	 "Icmp6OutPktTooBigs", "", ""},
	{"A_NET_UDP6", "Udp6InDatagrams Udp6OutDatagrams Udp6NoPorts Udp6InErrors", "", ""},
	{"A_NET_FC", "rx_frames tx_frames rx_words tx_words", "", "host_name"},
	// softnet_stat: processed, dropped, time_squeeze, received_rps and
	// flow_limit_count are totals; the backlog is the queue length now.
	{"A_NET_SOFT", "packets_processed packets_dropped squeeze_count rps_received flow_limit_hits",
	 "backlog_length", ""},
	{"A_PWR_CPU", "", "cpu_clock", ""},
	{"A_PWR_FAN", "", "fan_speed fan_min", "chip_name"},
	{"A_PWR_TEMP", "", "degrees degrees_min degrees_max", "chip_name"},
	{"A_PWR_IN", "", "volts volts_min volts_max", "chip_name"},
	{"A_PWR_FREQ", "state_time", "", "state_freq"},
	{"A_PWR_USB", "", "bMaxPower", "bus_number idVendor idProduct manufacturer product"},
	{"A_FS", "", "size_bytes free_bytes avail_bytes inode_count free_inodes", "device_name mount_dir"},
	// psi: total stall time in microseconds; averages over 10, 60 and
	// 300 seconds.
	{"A_PSI_CPU", "some_stall_us", "some_avg10 some_avg60 some_avg300", ""},
	{"A_PSI_IO", "some_stall_us full_stall_us",
	 "some_avg10 some_avg60 some_avg300 full_avg10 full_avg60 full_avg300", ""},
	{"A_PSI_MEM", "some_stall_us full_stall_us",
	 "some_avg10 some_avg60 some_avg300 full_avg10 full_avg60 full_avg300", ""},
};
// clang-format on

// Per activity: the long slots and the 4-byte fields of its record, as the
// file format lays them out; every other numeric field has 8 bytes of its
// own kind (or is a byte).
struct activity_widths {
	const char *activity;
	const char *long_slots;
	const char *four_bytes;
};

// clang-format off
const activity_widths widths[] = {
	{"A_PCSW", "processes_created", ""},
	{"A_IRQ", "", "irq_count"},
	{"A_SWAP", "pswpin pswpout", ""},
	{"A_PAGE", "pgpgin pgpgout pgfault pgmajfault pgfree pgscan_kswapd pgscan_direct pgsteal", ""},
	{"A_QUEUE", "", "load_avg_1 load_avg_5 load_avg_15"},
	{"A_SERIAL", "", "rx_count tx_count frame_errors parity_errors break_count overrun_errors line_nr"},
	{"A_DISK", "sectors_read sectors_written sectors_discarded",
	 "read_ms write_ms busy_ms queue_ms dev_major dev_minor discard_ms partition_nr"},
	{"A_NET_DEV", "", "speed"},
	{"A_NET_NFS", "", "rpc_calls rpc_retrans read_calls write_calls access_calls getattr_calls"},
	{"A_NET_NFSD", "",
	 "rpc_calls rpc_bad_calls net_packets net_udp net_tcp cache_hits cache_misses read_calls write_calls "
	 "access_calls getattr_calls"},
	{"A_NET_SOCK", "", "sockets_used tcp_in_use tcp_time_wait udp_in_use raw_in_use frag_in_use"},
	{"A_NET_ICMP",
	 "InMsgs OutMsgs InEchos InEchoReps OutEchos OutEchoReps InTimestamps InTimestampReps OutTimestamps "
	 "OutTimestampReps InAddrMasks InAddrMaskReps OutAddrMasks OutAddrMaskReps", ""},
	{"A_NET_EICMP",
	 "InErrors OutErrors InDestUnreachs OutDestUnreachs InTimeExcds OutTimeExcds InParmProbs OutParmProbs "
	 "InSrcQuenchs OutSrcQuenchs InRedirects OutRedirects", ""},
	{"A_NET_TCP", "ActiveOpens PassiveOpens InSegs OutSegs", ""},
	{"A_NET_ETCP", "AttemptFails EstabResets RetransSegs InErrs OutRsts", ""},
	{"A_NET_UDP", "InDatagrams OutDatagrams NoPorts InErrors", ""},
	{"A_NET_SOCK6", "", "tcp6_in_use udp6_in_use raw6_in_use frag6_in_use"},
	{"A_NET_ICMP6",
	 "Icmp6InMsgs Icmp6OutMsgs Icmp6InEchos Icmp6InEchoReplies Icmp6OutEchoReplies Icmp6InGroupMembQueries "
	 "Icmp6InGroupMembResponses Icmp6OutGroupMembResponses Icmp6InGroupMembReductions "
	 "Icmp6OutGroupMembReductions Icmp6InRouterSolicits Icmp6OutRouterSolicits Icmp6InRouterAdvertisements "
	 "Icmp6InNeighborSolicits Icmp6OutNeighborSolicits Icmp6InNeighborAdvertisements "
	 "Icmp6OutNeighborAdvertisements", ""},
	{"A_NET_EICMP6",
	 "Icmp6InErrors Icmp6InDestUnreachs Icmp6OutDestUnreachs Icmp6InTimeExcds Icmp6OutTimeExcds "
	 "Icmp6InParmProblems Icmp6OutParmProblems Icmp6InRedirects Icmp6OutRedirects Icmp6InPktTooBigs "
	 "Icmp6OutPktTooBigs", ""},
	{"A_NET_UDP6", "Udp6InDatagrams Udp6OutDatagrams Udp6NoPorts Udp6InErrors", ""},
	{"A_NET_FC", "rx_frames tx_frames rx_words tx_words", ""},
	{"A_NET_SOFT", "",
	 "packets_processed packets_dropped squeeze_count rps_received flow_limit_hits backlog_length"},
	{"A_PWR_CPU", "cpu_clock", ""},
	{"A_PWR_FREQ", "state_freq", ""},
	{"A_PWR_USB", "", "bus_number idVendor idProduct bMaxPower"},
	{"A_PSI_CPU", "some_avg10 some_avg60 some_avg300", ""},
	{"A_PSI_IO", "some_avg10 some_avg60 some_avg300 full_avg10 full_avg60 full_avg300", ""},
	{"A_PSI_MEM", "some_avg10 some_avg60 some_avg300 full_avg10 full_avg60 full_avg300", ""},
};
// clang-format on

bool listed(std::string_view names, std::string_view field)
{
	while (!names.empty()) {
		size_t b = names.find(' ');
		if (names.substr(0, b) == field)
			return true;
		names = b == std::string_view::npos ? std::string_view() : names.substr(b + 1);
	}
	return false;
}

const std::vector<documented_field> &all_fields()
{
	static const std::vector<documented_field> fields = [] {
		std::vector<documented_field> v;
		for (const activity_roles &a : table) {
			const struct {
				const char *names;
				field_role role;
			} lists[] = {{a.counters, field_role::counter},
				     {a.gauges, field_role::gauge},
				     {a.keys, field_role::key}};
			for (const auto &l : lists) {
				std::string_view s = l.names;
				while (!s.empty()) {
					size_t b = s.find(' ');
					std::string_view word = s.substr(0, b);
					if (!word.empty())
						v.push_back({a.activity, word, l.role});
					s = b == std::string_view::npos ? std::string_view() : s.substr(b + 1);
				}
			}
		}
		return v;
	}();
	return fields;
}

} // namespace

bool documented_role(std::string_view activity, std::string_view field, field_role *role)
{
	for (const documented_field &f : all_fields())
		if (f.activity == activity && f.field == field) {
			*role = f.role;
			return true;
		}
	return false;
}

const documented_field *documented_fields(size_t *count)
{
	*count = all_fields().size();
	return all_fields().data();
}

bool documented_activity(std::string_view activity)
{
	for (const activity_roles &a : table)
		if (a.activity == activity)
			return true;
	return false;
}

field_class documented_class(std::string_view activity, std::string_view field)
{
	for (const activity_widths &w : widths) {
		if (w.activity != activity)
			continue;
		if (listed(w.long_slots, field))
			return field_class::long_slot;
		field_role role;
		if (listed(w.four_bytes, field) && documented_role(activity, field, &role))
			return role == field_role::counter ? field_class::counter32 : field_class::gauge32;
	}
	return field_class::wide;
}
