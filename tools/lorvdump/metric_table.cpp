#include "metric_table.h"

#include <iterator>

#include "registry/descriptions.h"

namespace metric_table {

namespace {

// clang-format off
#define C(field, name, unit, c, help) field_map{field, {name, metric_type::counter, unit, help}, conv::c}
// The gauge twin of C, for levels that can fall as well as rise. The argument c is pasted behind
// conv::, so a row writes just the enumerator: kib becomes conv::kib.
#define G(field, name, unit, c, help) field_map{field, {name, metric_type::gauge, unit, help}, conv::c}
// A counter row with a fixed label. Rows that break one quantity down repeat the family's name,
// unit and help and differ in the label value; type, unit and help have to agree between them,
// since an exposition describes a family once. Two rows of an activity with the same name and the
// same label value would yield the same series twice.
#define CL(field, name, unit, c, label, value, help)                                                       \
	field_map{field, {name, metric_type::counter, unit, help}, conv::c, label, value}
// The gauge form of CL; the pressure averages use it through PSI_AVG.
#define GL(field, name, unit, c, label, value, help)                                                       \
	field_map{field, {name, metric_type::gauge, unit, help}, conv::c, label, value}
// The help text is built by joining adjacent string literals, so field must be a literal and not a
// constant. SNMP("InSegs", ...) gets the help "The counter InSegs of /proc/net/snmp." These rows
// are plain counts: no unit and no conversion.
#define SNMP(field, name) C(field, name, "", none, "The counter " field " of /proc/net/snmp.")
// Same as SNMP for the IPv6 file, whose counter names already carry their protocol (Ip6, Icmp6,
// Udp6).
#define SNMP6(field, name) C(field, name, "", none, "The counter " field " of /proc/net/snmp6.")
// clang-format on


constexpr const char *CPU_HELP =
	"Time the processors spent in each mode, guest time included in user and nice.";
// Values are clock ticks, so the conversion needs the tick rate from the head: 250 ticks at 100
// ticks per second are 2.5 seconds. The guest times have a family of their own because user and
// nice already contain them; as further modes of lorv_cpu_seconds they would be counted twice in a
// sum over mode.
constexpr field_map cpu_fields[] = {
	CL("user", "lorv_cpu_seconds", "seconds", ticks, "mode", "user", CPU_HELP),
	CL("nice", "lorv_cpu_seconds", "seconds", ticks, "mode", "nice", CPU_HELP),
	CL("system", "lorv_cpu_seconds", "seconds", ticks, "mode", "system", CPU_HELP),
	CL("idle", "lorv_cpu_seconds", "seconds", ticks, "mode", "idle", CPU_HELP),
	CL("iowait", "lorv_cpu_seconds", "seconds", ticks, "mode", "iowait", CPU_HELP),
	CL("steal", "lorv_cpu_seconds", "seconds", ticks, "mode", "steal", CPU_HELP),
	CL("irq", "lorv_cpu_seconds", "seconds", ticks, "mode", "irq", CPU_HELP),
	CL("softirq", "lorv_cpu_seconds", "seconds", ticks, "mode", "softirq", CPU_HELP),
	CL("guest", "lorv_cpu_guest_seconds", "seconds", ticks, "mode", "user",
	   "Time the processors spent running guests, also counted in lorv_cpu_seconds_total."),
	CL("guest_nice", "lorv_cpu_guest_seconds", "seconds", ticks, "mode", "nice",
	   "Time the processors spent running guests, also counted in lorv_cpu_seconds_total."),
};

// The recorded fields are totals since boot, so both are counters and a rate is left to the query.
constexpr field_map pcsw_fields[] = {
	C("context_switches", "lorv_context_switches", "", none, "Context switches since boot."),
	C("processes_created", "lorv_forks", "", none, "Processes (and threads) created since boot."),
};

// One row serves all the interrupts: which line and which processor a sample belongs to comes from
// the item's labels, not from the row.
constexpr field_map irq_fields[] = {
	C("irq_count", "lorv_interrupts", "", none,
	  "Interrupts of each line of /proc/interrupts, per processor."),
};

// Counted in pages and exported unconverted, hence the _pages in the name and the empty unit;
// bytes would need the page size.
constexpr field_map swap_fields[] = {
	C("pswpin", "lorv_swap_in_pages", "", none, "Pages swapped in."),
	C("pswpout", "lorv_swap_out_pages", "", none, "Pages swapped out."),
};

// Just the first two rows are amounts of data: the kernel counts them in KiB, so 3 becomes 3072
// bytes. The others count faults or pages and pass through unchanged.
constexpr field_map page_fields[] = {
	C("pgpgin", "lorv_paging_in_bytes", "bytes", kib, "Bytes paged in from disk."),
	C("pgpgout", "lorv_paging_out_bytes", "bytes", kib, "Bytes paged out to disk."),
	C("pgfault", "lorv_page_faults", "", none, "Page faults, minor and major."),
	C("pgmajfault", "lorv_page_major_faults", "", none, "Major page faults (that read from disk)."),
	C("pgfree", "lorv_pages_freed", "", none, "Pages put on the free lists."),
	C("pgscan_kswapd", "lorv_pages_scanned_kswapd", "", none, "Pages scanned by kswapd."),
	C("pgscan_direct", "lorv_pages_scanned_direct", "", none, "Pages scanned in direct reclaim."),
	C("pgsteal", "lorv_pages_reclaimed", "", none, "Pages reclaimed from the page cache and swap cache."),
};

// Totals over all disks, without a device label. total_ios keeps a name of its own beside the
// reads, writes and discards, since it already contains them and must not be added to them. The
// kernel's disk statistics use sectors of 512 bytes whatever the device's own sector size, so 8
// sectors are 4096 bytes.
constexpr field_map io_fields[] = {
	C("total_ios", "lorv_io_requests", "", none, "I/O requests to the disks, all kinds together."),
	C("read_ios", "lorv_io_reads", "", none, "Read requests to the disks."),
	C("write_ios", "lorv_io_writes", "", none, "Write requests to the disks."),
	C("sectors_read", "lorv_io_read_bytes", "bytes", sectors, "Bytes read from the disks."),
	C("sectors_written", "lorv_io_written_bytes", "bytes", sectors, "Bytes written to the disks."),
	C("discard_ios", "lorv_io_discards", "", none, "Discard requests to the disks."),
	C("sectors_discarded", "lorv_io_discarded_bytes", "bytes", sectors, "Bytes discarded on the disks."),
};

// The values are KiB, as /proc/meminfo gives them: 1024 becomes 1048576 bytes. The totals are
// named size (mem_total becomes lorv_memory_size_bytes) because _total is kept for counters and
// these are gauges. The families overlap, dirty pages being part of the cache for example, so they
// don't add up to the memory size.
constexpr field_map memory_fields[] = {
	G("mem_free", "lorv_memory_free_bytes", "bytes", kib, "MemFree of /proc/meminfo."),
	G("buffers", "lorv_memory_buffers_bytes", "bytes", kib, "Buffers of /proc/meminfo."),
	G("cached", "lorv_memory_cached_bytes", "bytes", kib, "Cached of /proc/meminfo."),
	G("mem_total", "lorv_memory_size_bytes", "bytes", kib, "MemTotal of /proc/meminfo."),
	G("swap_free", "lorv_memory_swap_free_bytes", "bytes", kib, "SwapFree of /proc/meminfo."),
	G("swap_total", "lorv_memory_swap_size_bytes", "bytes", kib, "SwapTotal of /proc/meminfo."),
	G("swap_cached", "lorv_memory_swap_cached_bytes", "bytes", kib, "SwapCached of /proc/meminfo."),
	G("committed_as", "lorv_memory_committed_bytes", "bytes", kib, "Committed_AS of /proc/meminfo."),
	G("active", "lorv_memory_active_bytes", "bytes", kib, "Active of /proc/meminfo."),
	G("inactive", "lorv_memory_inactive_bytes", "bytes", kib, "Inactive of /proc/meminfo."),
	G("dirty", "lorv_memory_dirty_bytes", "bytes", kib, "Dirty of /proc/meminfo."),
	G("anon_pages", "lorv_memory_anon_pages_bytes", "bytes", kib, "AnonPages of /proc/meminfo."),
	G("slab", "lorv_memory_slab_bytes", "bytes", kib, "Slab of /proc/meminfo."),
	G("kernel_stack", "lorv_memory_kernel_stack_bytes", "bytes", kib, "KernelStack of /proc/meminfo."),
	G("page_tables", "lorv_memory_page_tables_bytes", "bytes", kib, "PageTables of /proc/meminfo."),
	G("vmalloc_used", "lorv_memory_vmalloc_used_bytes", "bytes", kib, "VmallocUsed of /proc/meminfo."),
	G("mem_available", "lorv_memory_available_bytes", "bytes", kib, "MemAvailable of /proc/meminfo."),
};

// The _kb fields hold amounts of memory, not numbers of pages, so no huge page size is needed
// here: one free page of 2 MiB is recorded as 2048 and exported as 2097152. As with the memory
// rows, the total is named size.
constexpr field_map huge_fields[] = {
	G("huge_free_kb", "lorv_memory_huge_pages_free_bytes", "bytes", kib, "Free huge pages, in bytes."),
	G("huge_total_kb", "lorv_memory_huge_pages_size_bytes", "bytes", kib, "All huge pages, in bytes."),
	G("huge_reserved_kb", "lorv_memory_huge_pages_reserved_bytes", "bytes", kib,
	  "Reserved huge pages, in bytes."),
	G("huge_surplus_kb", "lorv_memory_huge_pages_surplus_bytes", "bytes", kib,
	  "Surplus huge pages, in bytes."),
};

// Current numbers of kernel objects, which rise and fall, so gauges without a conversion.
constexpr field_map ktables_fields[] = {
	G("files_in_use", "lorv_kernel_files_open", "", none,
	  "File handles allocated (/proc/sys/fs/file-nr)."),
	G("inodes_in_use", "lorv_kernel_inodes_used", "", none, "Inodes in use (/proc/sys/fs/inode-state)."),
	G("idle_dentries", "lorv_kernel_dentries_unused", "", none, "Unused directory cache entries."),
	G("pty_count", "lorv_kernel_ptys", "", none, "Pseudo-terminals in use."),
};

// The load averages are recorded as integers in hundredths: 157 is exported as 1.57. Their windows
// are part of the name, as in node_exporter's load1, load5 and load15, unlike the pressure
// averages, which carry the window as a label.
constexpr field_map queue_fields[] = {
	G("runnable_tasks", "lorv_procs_running", "", none, "Tasks running or ready to run."),
	G("blocked_tasks", "lorv_procs_blocked", "", none, "Tasks blocked on I/O."),
	G("task_count", "lorv_tasks", "", none, "Tasks (processes and threads) in the system."),
	G("load_avg_1", "lorv_load1", "", hundredths, "Load average over 1 minute."),
	G("load_avg_5", "lorv_load5", "", hundredths, "Load average over 5 minutes."),
	G("load_avg_15", "lorv_load15", "", hundredths, "Load average over 15 minutes."),
};

// A character on the line counts as one byte, so the first two rows carry the unit bytes with no
// conversion. The line number comes from serial_keys.
constexpr field_map serial_fields[] = {
	C("rx_count", "lorv_serial_receive_bytes", "bytes", none, "Characters received on the serial line."),
	C("tx_count", "lorv_serial_transmit_bytes", "bytes", none, "Characters sent on the serial line."),
	C("frame_errors", "lorv_serial_frame_errors", "", none, "Framing errors of the serial line."),
	C("parity_errors", "lorv_serial_parity_errors", "", none, "Parity errors of the serial line."),
	C("break_count", "lorv_serial_breaks", "", none, "Breaks received on the serial line."),
	C("overrun_errors", "lorv_serial_overrun_errors", "", none, "Overrun errors of the serial line."),
};

// The fields share names with those of io_fields but belong to single devices, so the families are
// named lorv_disk_ and labelled by device. The times are milliseconds: 1500 becomes 1.5 seconds.
// busy_ms grows no faster than the clock, while queue_ms grows with the queue: two requests in
// flight for 3 seconds add 3 seconds to the first and 6 to the second.
constexpr field_map disk_fields[] = {
	C("total_ios", "lorv_disk_io_requests", "", none,
	  "Requests completed: reads, writes and discards together."),
	C("sectors_read", "lorv_disk_read_bytes", "bytes", sectors, "Bytes read."),
	C("sectors_written", "lorv_disk_written_bytes", "bytes", sectors, "Bytes written."),
	C("sectors_discarded", "lorv_disk_discarded_bytes", "bytes", sectors, "Bytes discarded."),
	C("read_ms", "lorv_disk_read_time_seconds", "seconds", ms, "Time spent reading."),
	C("write_ms", "lorv_disk_write_time_seconds", "seconds", ms, "Time spent writing."),
	C("busy_ms", "lorv_disk_io_time_seconds", "seconds", ms, "Time the device had requests in flight."),
	C("queue_ms", "lorv_disk_io_time_weighted_seconds", "seconds", ms,
	  "Time spent on requests, weighted by the requests in flight."),
	C("discard_ms", "lorv_disk_discard_time_seconds", "seconds", ms, "Time spent discarding."),
};

// The speed is recorded in megabits per second and exported in bytes per second: 1000 becomes
// 125000000. Its unit is plain bytes, which is why the name ends with _bytes, and it is a gauge
// because a link can renegotiate. The duplex row is written out as a field_map since C and G cover
// just counters and gauges; as an info metric its samples are named lorv_network_info.
constexpr field_map net_dev_fields[] = {
	C("rx_packets", "lorv_network_receive_packets", "", none, "Packets received."),
	C("tx_packets", "lorv_network_transmit_packets", "", none, "Packets sent."),
	C("rx_bytes", "lorv_network_receive_bytes", "bytes", none, "Bytes received."),
	C("tx_bytes", "lorv_network_transmit_bytes", "bytes", none, "Bytes sent."),
	C("rx_compressed", "lorv_network_receive_compressed", "", none, "Compressed packets received."),
	C("tx_compressed", "lorv_network_transmit_compressed", "", none, "Compressed packets sent."),
	C("rx_multicast", "lorv_network_receive_multicast", "", none, "Multicast packets received."),
	G("speed", "lorv_network_speed_bytes", "bytes", mbps, "Link speed in bytes per second."),
	field_map{"duplex",
		  {"lorv_network", metric_type::info, "", "The duplex mode of the link."},
		  conv::duplex},
};

// These families share the prefix lorv_network_ and the interface label with those of
// net_dev_fields, though they come from another activity. A name must therefore be unique across
// both arrays.
constexpr field_map net_edev_fields[] = {
	C("tx_colls", "lorv_network_transmit_colls", "", none, "Collisions while sending."),
	C("rx_errs", "lorv_network_receive_errs", "", none, "Bad packets received."),
	C("tx_errs", "lorv_network_transmit_errs", "", none, "Errors while sending."),
	C("rx_drop", "lorv_network_receive_drop", "", none, "Received packets dropped."),
	C("tx_drop", "lorv_network_transmit_drop", "", none, "Packets dropped before sending."),
	C("rx_fifo", "lorv_network_receive_fifo", "", none, "FIFO overruns while receiving."),
	C("tx_fifo", "lorv_network_transmit_fifo", "", none, "FIFO overruns while sending."),
	C("rx_frame", "lorv_network_receive_frame", "", none, "Frame alignment errors."),
	C("tx_carrier", "lorv_network_transmit_carrier", "", none, "Carrier errors while sending."),
};

constexpr const char *NFS_HELP = "NFS client calls by method.";
// The four methods are a selection, so their sum stays below rpc_calls whenever the client makes
// other calls. That is why rpc_calls is a separate family and not one more value of the method
// label.
constexpr field_map net_nfs_fields[] = {
	C("rpc_calls", "lorv_nfs_rpcs", "", none, "RPC calls of the NFS client."),
	C("rpc_retrans", "lorv_nfs_rpc_retransmissions", "", none, "RPC calls the NFS client sent again."),
	CL("read_calls", "lorv_nfs_requests", "", none, "method", "read", NFS_HELP),
	CL("write_calls", "lorv_nfs_requests", "", none, "method", "write", NFS_HELP),
	CL("access_calls", "lorv_nfs_requests", "", none, "method", "access", NFS_HELP),
	CL("getattr_calls", "lorv_nfs_requests", "", none, "method", "getattr", NFS_HELP),
};

constexpr const char *NFSD_HELP = "NFS server calls by method.";
// net_packets covers the transports together and has its own family; under
// lorv_nfsd_transport_packets it would double a sum over proto. The method rows share one help
// text, as those of the client do, but their family is named nfsd so that a host that is both
// client and server keeps the two apart.
constexpr field_map net_nfsd_fields[] = {
	C("rpc_calls", "lorv_nfsd_server_rpcs", "", none, "RPC calls to the NFS server."),
	C("rpc_bad_calls", "lorv_nfsd_rpc_errors", "", none, "Bad RPC calls to the NFS server."),
	C("net_packets", "lorv_nfsd_packets", "", none, "Packets the NFS server received, every transport."),
	CL("net_udp", "lorv_nfsd_transport_packets", "", none, "proto", "udp",
	   "Packets the NFS server received by transport."),
	CL("net_tcp", "lorv_nfsd_transport_packets", "", none, "proto", "tcp",
	   "Packets the NFS server received by transport."),
	C("cache_hits", "lorv_nfsd_reply_cache_hits", "", none, "Replies of the NFS server from its cache."),
	C("cache_misses", "lorv_nfsd_reply_cache_misses", "", none,
	  "Requests the NFS server's reply cache missed."),
	CL("read_calls", "lorv_nfsd_requests", "", none, "method", "read", NFSD_HELP),
	CL("write_calls", "lorv_nfsd_requests", "", none, "method", "write", NFSD_HELP),
	CL("access_calls", "lorv_nfsd_requests", "", none, "method", "access", NFSD_HELP),
	CL("getattr_calls", "lorv_nfsd_requests", "", none, "method", "getattr", NFSD_HELP),
};

// Numbers of sockets at the time of the record. The suffixes inuse and tw follow node_exporter's
// sockstat names.
constexpr field_map net_sock_fields[] = {
	G("sockets_used", "lorv_sockstat_sockets_used", "", none, "Sockets in use."),
	G("tcp_in_use", "lorv_sockstat_tcp_inuse", "", none, "TCP sockets in use."),
	G("tcp_time_wait", "lorv_sockstat_tcp_tw", "", none, "TCP sockets in TIME_WAIT."),
	G("udp_in_use", "lorv_sockstat_udp_inuse", "", none, "UDP sockets in use."),
	G("raw_in_use", "lorv_sockstat_raw_inuse", "", none, "Raw sockets in use."),
	G("frag_in_use", "lorv_sockstat_frag_inuse", "", none, "IP fragment queues in use."),
};

// The IPv6 counts have names of their own (tcp6 beside tcp) rather than a label for the protocol
// version.
constexpr field_map net_sock6_fields[] = {
	G("tcp6_in_use", "lorv_sockstat_tcp6_inuse", "", none, "TCP sockets of IPv6 in use."),
	G("udp6_in_use", "lorv_sockstat_udp6_inuse", "", none, "UDP sockets of IPv6 in use."),
	G("raw6_in_use", "lorv_sockstat_raw6_inuse", "", none, "Raw sockets of IPv6 in use."),
	G("frag6_in_use", "lorv_sockstat_frag6_inuse", "", none, "IPv6 fragment queues in use."),
};

// The field names are the kernel's own spelling and have to match the activity's layout to the
// letter; the metric names are the same words in snake_case behind the protocol, as ReasmOKs
// becomes ip_reasm_oks.
constexpr field_map net_ip_fields[] = {
	SNMP("InReceives", "lorv_netstat_ip_in_receives"),
	SNMP("ForwDatagrams", "lorv_netstat_ip_forw_datagrams"),
	SNMP("InDelivers", "lorv_netstat_ip_in_delivers"),
	SNMP("OutRequests", "lorv_netstat_ip_out_requests"),
	SNMP("ReasmReqds", "lorv_netstat_ip_reasm_reqds"),
	SNMP("ReasmOKs", "lorv_netstat_ip_reasm_oks"),
	SNMP("FragOKs", "lorv_netstat_ip_frag_oks"),
	SNMP("FragCreates", "lorv_netstat_ip_frag_creates"),
};
// The error counters are a separate activity but keep the prefix lorv_netstat_ip_ of
// net_ip_fields, so the two arrays must not use the same metric name. The same holds for the ICMP,
// TCP and IPv6 pairs below.
constexpr field_map net_eip_fields[] = {
	SNMP("InHdrErrors", "lorv_netstat_ip_in_hdr_errors"),
	SNMP("InAddrErrors", "lorv_netstat_ip_in_addr_errors"),
	SNMP("InUnknownProtos", "lorv_netstat_ip_in_unknown_protos"),
	SNMP("InDiscards", "lorv_netstat_ip_in_discards"),
	SNMP("OutDiscards", "lorv_netstat_ip_out_discards"),
	SNMP("OutNoRoutes", "lorv_netstat_ip_out_no_routes"),
	SNMP("ReasmFails", "lorv_netstat_ip_reasm_fails"),
	SNMP("FragFails", "lorv_netstat_ip_frag_fails"),
};
// Message counts by type. InMsgs and OutMsgs are totals that include the types listed after them,
// so they must not be summed with those.
constexpr field_map net_icmp_fields[] = {
	SNMP("InMsgs", "lorv_netstat_icmp_in_msgs"),
	SNMP("OutMsgs", "lorv_netstat_icmp_out_msgs"),
	SNMP("InEchos", "lorv_netstat_icmp_in_echos"),
	SNMP("InEchoReps", "lorv_netstat_icmp_in_echo_reps"),
	SNMP("OutEchos", "lorv_netstat_icmp_out_echos"),
	SNMP("OutEchoReps", "lorv_netstat_icmp_out_echo_reps"),
	SNMP("InTimestamps", "lorv_netstat_icmp_in_timestamps"),
	SNMP("InTimestampReps", "lorv_netstat_icmp_in_timestamp_reps"),
	SNMP("OutTimestamps", "lorv_netstat_icmp_out_timestamps"),
	SNMP("OutTimestampReps", "lorv_netstat_icmp_out_timestamp_reps"),
	SNMP("InAddrMasks", "lorv_netstat_icmp_in_addr_masks"),
	SNMP("InAddrMaskReps", "lorv_netstat_icmp_in_addr_mask_reps"),
	SNMP("OutAddrMasks", "lorv_netstat_icmp_out_addr_masks"),
	SNMP("OutAddrMaskReps", "lorv_netstat_icmp_out_addr_mask_reps"),
};
// InErrors is also a field of net_udp_fields. The same field name in two activities is no
// conflict, since a row is looked up within its own activity, but the metric names need the
// protocol to stay distinct.
constexpr field_map net_eicmp_fields[] = {
	SNMP("InErrors", "lorv_netstat_icmp_in_errors"),
	SNMP("OutErrors", "lorv_netstat_icmp_out_errors"),
	SNMP("InDestUnreachs", "lorv_netstat_icmp_in_dest_unreachs"),
	SNMP("OutDestUnreachs", "lorv_netstat_icmp_out_dest_unreachs"),
	SNMP("InTimeExcds", "lorv_netstat_icmp_in_time_excds"),
	SNMP("OutTimeExcds", "lorv_netstat_icmp_out_time_excds"),
	SNMP("InParmProbs", "lorv_netstat_icmp_in_parm_probs"),
	SNMP("OutParmProbs", "lorv_netstat_icmp_out_parm_probs"),
	SNMP("InSrcQuenchs", "lorv_netstat_icmp_in_src_quenchs"),
	SNMP("OutSrcQuenchs", "lorv_netstat_icmp_out_src_quenchs"),
	SNMP("InRedirects", "lorv_netstat_icmp_in_redirects"),
	SNMP("OutRedirects", "lorv_netstat_icmp_out_redirects"),
};
// Only counters here: opens and segments since boot. The number of TCP sockets in use is a gauge
// in net_sock_fields.
constexpr field_map net_tcp_fields[] = {
	SNMP("ActiveOpens", "lorv_netstat_tcp_active_opens"),
	SNMP("PassiveOpens", "lorv_netstat_tcp_passive_opens"),
	SNMP("InSegs", "lorv_netstat_tcp_in_segs"),
	SNMP("OutSegs", "lorv_netstat_tcp_out_segs"),
};
// RetransSegs is kept apart from OutSegs of net_tcp_fields; the share of segments sent again is a
// query over the two activities, which carry the same host label.
constexpr field_map net_etcp_fields[] = {
	SNMP("AttemptFails", "lorv_netstat_tcp_attempt_fails"),
	SNMP("EstabResets", "lorv_netstat_tcp_estab_resets"),
	SNMP("RetransSegs", "lorv_netstat_tcp_retrans_segs"),
	SNMP("InErrs", "lorv_netstat_tcp_in_errs"),
	SNMP("OutRsts", "lorv_netstat_tcp_out_rsts"),
};
// NoPorts and InErrors count datagrams that were not delivered, and InDatagrams those that were,
// so the three don't overlap in meaning the way a total and its parts would.
constexpr field_map net_udp_fields[] = {
	SNMP("InDatagrams", "lorv_netstat_udp_in_datagrams"),
	SNMP("OutDatagrams", "lorv_netstat_udp_out_datagrams"),
	SNMP("NoPorts", "lorv_netstat_udp_no_ports"),
	SNMP("InErrors", "lorv_netstat_udp_in_errors"),
};
// The field names start with Ip6, as in /proc/net/snmp6, and the metric names turn that into ip6_,
// which keeps them clear of the IPv4 families.
constexpr field_map net_ip6_fields[] = {
	SNMP6("Ip6InReceives", "lorv_netstat_ip6_in_receives"),
	SNMP6("Ip6OutForwDatagrams", "lorv_netstat_ip6_out_forw_datagrams"),
	SNMP6("Ip6InDelivers", "lorv_netstat_ip6_in_delivers"),
	SNMP6("Ip6OutRequests", "lorv_netstat_ip6_out_requests"),
	SNMP6("Ip6ReasmReqds", "lorv_netstat_ip6_reasm_reqds"),
	SNMP6("Ip6ReasmOKs", "lorv_netstat_ip6_reasm_oks"),
	SNMP6("Ip6InMcastPkts", "lorv_netstat_ip6_in_mcast_pkts"),
	SNMP6("Ip6OutMcastPkts", "lorv_netstat_ip6_out_mcast_pkts"),
	SNMP6("Ip6FragOKs", "lorv_netstat_ip6_frag_oks"),
	SNMP6("Ip6FragCreates", "lorv_netstat_ip6_frag_creates"),
};
// InTooBigErrors and InTruncatedPkts have no counterpart among the IPv4 rows; the rest mirror
// net_eip_fields.
constexpr field_map net_eip6_fields[] = {
	SNMP6("Ip6InHdrErrors", "lorv_netstat_ip6_in_hdr_errors"),
	SNMP6("Ip6InAddrErrors", "lorv_netstat_ip6_in_addr_errors"),
	SNMP6("Ip6InUnknownProtos", "lorv_netstat_ip6_in_unknown_protos"),
	SNMP6("Ip6InTooBigErrors", "lorv_netstat_ip6_in_too_big_errors"),
	SNMP6("Ip6InDiscards", "lorv_netstat_ip6_in_discards"),
	SNMP6("Ip6OutDiscards", "lorv_netstat_ip6_out_discards"),
	SNMP6("Ip6InNoRoutes", "lorv_netstat_ip6_in_no_routes"),
	SNMP6("Ip6OutNoRoutes", "lorv_netstat_ip6_out_no_routes"),
	SNMP6("Ip6ReasmFails", "lorv_netstat_ip6_reasm_fails"),
	SNMP6("Ip6FragFails", "lorv_netstat_ip6_frag_fails"),
	SNMP6("Ip6InTruncatedPkts", "lorv_netstat_ip6_in_truncated_pkts"),
};
// The rows are not symmetric: echo requests, for example, appear for the received direction alone.
// A row for a field that the layout lacks would be reported by metric_table_problems.
constexpr field_map net_icmp6_fields[] = {
	SNMP6("Icmp6InMsgs", "lorv_netstat_icmp6_in_msgs"),
	SNMP6("Icmp6OutMsgs", "lorv_netstat_icmp6_out_msgs"),
	SNMP6("Icmp6InEchos", "lorv_netstat_icmp6_in_echos"),
	SNMP6("Icmp6InEchoReplies", "lorv_netstat_icmp6_in_echo_replies"),
	SNMP6("Icmp6OutEchoReplies", "lorv_netstat_icmp6_out_echo_replies"),
	SNMP6("Icmp6InGroupMembQueries", "lorv_netstat_icmp6_in_group_memb_queries"),
	SNMP6("Icmp6InGroupMembResponses", "lorv_netstat_icmp6_in_group_memb_responses"),
	SNMP6("Icmp6OutGroupMembResponses", "lorv_netstat_icmp6_out_group_memb_responses"),
	SNMP6("Icmp6InGroupMembReductions", "lorv_netstat_icmp6_in_group_memb_reductions"),
	SNMP6("Icmp6OutGroupMembReductions", "lorv_netstat_icmp6_out_group_memb_reductions"),
	SNMP6("Icmp6InRouterSolicits", "lorv_netstat_icmp6_in_router_solicits"),
	SNMP6("Icmp6OutRouterSolicits", "lorv_netstat_icmp6_out_router_solicits"),
	SNMP6("Icmp6InRouterAdvertisements", "lorv_netstat_icmp6_in_router_advertisements"),
	SNMP6("Icmp6InNeighborSolicits", "lorv_netstat_icmp6_in_neighbor_solicits"),
	SNMP6("Icmp6OutNeighborSolicits", "lorv_netstat_icmp6_out_neighbor_solicits"),
	SNMP6("Icmp6InNeighborAdvertisements", "lorv_netstat_icmp6_in_neighbor_advertisements"),
	SNMP6("Icmp6OutNeighborAdvertisements", "lorv_netstat_icmp6_out_neighbor_advertisements"),
};
// Shares the prefix lorv_netstat_icmp6_ with net_icmp6_fields, so a new name has to be checked
// against both arrays.
constexpr field_map net_eicmp6_fields[] = {
	SNMP6("Icmp6InErrors", "lorv_netstat_icmp6_in_errors"),
	SNMP6("Icmp6InDestUnreachs", "lorv_netstat_icmp6_in_dest_unreachs"),
	SNMP6("Icmp6OutDestUnreachs", "lorv_netstat_icmp6_out_dest_unreachs"),
	SNMP6("Icmp6InTimeExcds", "lorv_netstat_icmp6_in_time_excds"),
	SNMP6("Icmp6OutTimeExcds", "lorv_netstat_icmp6_out_time_excds"),
	SNMP6("Icmp6InParmProblems", "lorv_netstat_icmp6_in_parm_problems"),
	SNMP6("Icmp6OutParmProblems", "lorv_netstat_icmp6_out_parm_problems"),
	SNMP6("Icmp6InRedirects", "lorv_netstat_icmp6_in_redirects"),
	SNMP6("Icmp6OutRedirects", "lorv_netstat_icmp6_out_redirects"),
	SNMP6("Icmp6InPktTooBigs", "lorv_netstat_icmp6_in_pkt_too_bigs"),
	SNMP6("Icmp6OutPktTooBigs", "lorv_netstat_icmp6_out_pkt_too_bigs"),
};
// The same four counters as net_udp_fields, under udp6.
constexpr field_map net_udp6_fields[] = {
	SNMP6("Udp6InDatagrams", "lorv_netstat_udp6_in_datagrams"),
	SNMP6("Udp6OutDatagrams", "lorv_netstat_udp6_out_datagrams"),
	SNMP6("Udp6NoPorts", "lorv_netstat_udp6_no_ports"),
	SNMP6("Udp6InErrors", "lorv_netstat_udp6_in_errors"),
};

// The traffic is left in Fibre Channel words, with no unit, so these values can't be compared with
// the byte counters of the network interfaces without a conversion in the query.
constexpr field_map net_fc_fields[] = {
	C("rx_frames", "lorv_fibrechannel_rx_frames", "", none, "Frames received by the Fibre Channel host."),
	C("tx_frames", "lorv_fibrechannel_tx_frames", "", none, "Frames sent by the Fibre Channel host."),
	C("rx_words", "lorv_fibrechannel_rx_words", "", none, "Words received by the Fibre Channel host."),
	C("tx_words", "lorv_fibrechannel_tx_words", "", none, "Words sent by the Fibre Channel host."),
};

// Five running counts and one level: the backlog length shrinks when the processor catches up, so
// it alone is a gauge. As a counter, each drop would look like a restart to a rate query.
constexpr field_map net_soft_fields[] = {
	C("packets_processed", "lorv_softnet_processed", "", none,
	  "Packets processed by the processor's softnet."),
	C("packets_dropped", "lorv_softnet_dropped", "", none, "Packets dropped: the backlog was full."),
	C("squeeze_count", "lorv_softnet_times_squeezed", "", none,
	  "Times the softnet budget ran out with work left."),
	C("rps_received", "lorv_softnet_received_rps", "", none,
	  "Inter-processor interrupts of packet steering."),
	C("flow_limit_hits", "lorv_softnet_flow_limit_count", "", none, "Times the flow limit was reached."),
	G("backlog_length", "lorv_softnet_backlog_len", "", none, "Packets in the backlog queue."),
};

// The clock is recorded in hundredths of a megahertz: 240000 stands for 2400.00 MHz and is
// exported as 2400000000 hertz.
constexpr field_map pwr_cpu_fields[] = {
	G("cpu_clock", "lorv_cpu_frequency_hertz", "hertz", centimhz,
	  "Clock of the processor (/proc/cpuinfo)."),
};

// The unit is left empty and the rpm stays in the name alone. The alarm limit is a family of its
// own and not a label value, because a limit is no part of the measured speed and must not enter a
// sum or an average with it.
constexpr field_map pwr_fan_fields[] = {
	G("fan_speed", "lorv_hwmon_fan_rpm", "", none, "Speed of the fan in revolutions per minute."),
	G("fan_min", "lorv_hwmon_fan_min_rpm", "", none, "Lowest speed of the fan before an alarm."),
};

// Already in degrees Celsius, so nothing is converted. The limits are separate families for the
// same reason as the fan's.
constexpr field_map pwr_temp_fields[] = {
	G("degrees", "lorv_hwmon_temp_celsius", "celsius", none, "Temperature of the sensor."),
	G("degrees_min", "lorv_hwmon_temp_min_celsius", "celsius", none,
	  "Lowest temperature before an alarm."),
	G("degrees_max", "lorv_hwmon_temp_max_celsius", "celsius", none,
	  "Highest temperature before an alarm."),
};

// Volts as recorded, with the limits apart as for the other sensors.
constexpr field_map pwr_in_fields[] = {
	G("volts", "lorv_hwmon_in_volts", "volts", none, "Voltage of the input."),
	G("volts_min", "lorv_hwmon_in_min_volts", "volts", none, "Lowest voltage before an alarm."),
	G("volts_max", "lorv_hwmon_in_max_volts", "volts", none, "Highest voltage before an alarm."),
};

// The cpufreq statistics count in hundredths of a second: 250 becomes 2.5 seconds. Each item is
// one frequency of one processor, and freq_keys supplies the frequency label that tells the series
// apart.
constexpr field_map pwr_freq_fields[] = {
	C("state_time", "lorv_cpu_frequency_state_seconds", "seconds", cs,
	  "Time the processor ran at each frequency of its cpufreq statistics."),
};

// Recorded in milliamperes: 500 becomes 0.5 amperes. It is the most the device declares, not a
// measured current.
constexpr field_map pwr_usb_fields[] = {
	G("bMaxPower", "lorv_usb_max_power_amperes", "amperes", milli,
	  "Most current the USB device may draw."),
};

// Free and available space differ by the blocks reserved for privileged users, so avail is at most
// free on such filesystems. The inode families are called files, after node_exporter's filesystem
// metrics.
constexpr field_map fs_fields[] = {
	G("size_bytes", "lorv_filesystem_size_bytes", "bytes", none, "Size of the filesystem."),
	G("free_bytes", "lorv_filesystem_free_bytes", "bytes", none, "Free space of the filesystem."),
	G("avail_bytes", "lorv_filesystem_avail_bytes", "bytes", none,
	  "Space available to unprivileged users."),
	G("inode_count", "lorv_filesystem_files", "", none, "Inodes of the filesystem."),
	G("free_inodes", "lorv_filesystem_files_free", "", none, "Free inodes of the filesystem."),
};

// Pressure: the totals in seconds; the averages (hundredths of a percent)
// as ratios, the window as a label.
// clang-format off
#define PSI_TOTAL(field, name, what) C(field, name, "seconds", us, "Total time " what ".")
// The value is in hundredths of a percent, so 1234 means 12.34 % and is exported as 0.1234. The
// quoted "window" is the label's name and stays as it is, since macro arguments are not replaced
// inside string literals; the bare window becomes the label's value.
#define PSI_AVG(field, name, window, what) GL(field, name, "ratio", hundredth_pct, "window", window, "Share of time " what ", averaged over the window.")
// These phrases are macros and not constants because PSI_TOTAL and PSI_AVG join them with the
// surrounding literals. Each must read on from "Total time" as well as from "Share of time".
#define PSI_CPU_SOME "some tasks waited for a processor"
#define PSI_IO_SOME "some tasks waited for I/O"
#define PSI_IO_FULL "all non-idle tasks were stalled on I/O"
#define PSI_MEM_SOME "some tasks waited for memory"
#define PSI_MEM_FULL "all non-idle tasks were stalled on memory"
// clang-format on
constexpr field_map psi_cpu_fields[] = {
	PSI_TOTAL("some_stall_us", "lorv_pressure_cpu_waiting_seconds", PSI_CPU_SOME),
	PSI_AVG("some_avg10", "lorv_pressure_cpu_waiting_ratio", "10s", PSI_CPU_SOME),
	PSI_AVG("some_avg60", "lorv_pressure_cpu_waiting_ratio", "60s", PSI_CPU_SOME),
	PSI_AVG("some_avg300", "lorv_pressure_cpu_waiting_ratio", "300s", PSI_CPU_SOME),
};
// Both kinds of stall are exported here, whereas the CPU rows have the some figures alone. Time in
// which all tasks were stalled is also time in which some were, so waiting includes stalled and
// the two families must not be added. The totals are microseconds: 1500000 becomes 1.5 seconds.
constexpr field_map psi_io_fields[] = {
	PSI_TOTAL("some_stall_us", "lorv_pressure_io_waiting_seconds", PSI_IO_SOME),
	PSI_TOTAL("full_stall_us", "lorv_pressure_io_stalled_seconds", PSI_IO_FULL),
	PSI_AVG("some_avg10", "lorv_pressure_io_waiting_ratio", "10s", PSI_IO_SOME),
	PSI_AVG("some_avg60", "lorv_pressure_io_waiting_ratio", "60s", PSI_IO_SOME),
	PSI_AVG("some_avg300", "lorv_pressure_io_waiting_ratio", "300s", PSI_IO_SOME),
	PSI_AVG("full_avg10", "lorv_pressure_io_stalled_ratio", "10s", PSI_IO_FULL),
	PSI_AVG("full_avg60", "lorv_pressure_io_stalled_ratio", "60s", PSI_IO_FULL),
	PSI_AVG("full_avg300", "lorv_pressure_io_stalled_ratio", "300s", PSI_IO_FULL),
};
// The same eight rows as for I/O with the memory names. The three windows of an average are one
// family, so its rows have to keep the same help text.
constexpr field_map psi_mem_fields[] = {
	PSI_TOTAL("some_stall_us", "lorv_pressure_memory_waiting_seconds", PSI_MEM_SOME),
	PSI_TOTAL("full_stall_us", "lorv_pressure_memory_stalled_seconds", PSI_MEM_FULL),
	PSI_AVG("some_avg10", "lorv_pressure_memory_waiting_ratio", "10s", PSI_MEM_SOME),
	PSI_AVG("some_avg60", "lorv_pressure_memory_waiting_ratio", "60s", PSI_MEM_SOME),
	PSI_AVG("some_avg300", "lorv_pressure_memory_waiting_ratio", "300s", PSI_MEM_SOME),
	PSI_AVG("full_avg10", "lorv_pressure_memory_stalled_ratio", "10s", PSI_MEM_FULL),
	PSI_AVG("full_avg60", "lorv_pressure_memory_stalled_ratio", "60s", PSI_MEM_FULL),
	PSI_AVG("full_avg300", "lorv_pressure_memory_stalled_ratio", "300s", PSI_MEM_FULL),
};

// Exists to give NONE something to point at: an array can't have zero elements, so it holds one
// empty entry that is never read through NONE.
constexpr key_label no_keys[] = {{nullptr, nullptr, key_format::text}};
// Each entry names the item's field, the label it becomes and how its value is written. Interrupt
// names are text, since lines of /proc/interrupts such as NMI have no number.
constexpr key_label irq_keys[] = {{"irq_name", "interrupt", key_format::text}};
constexpr key_label serial_keys[] = {{"line_nr", "line", key_format::decimal}};
// The entry names the major number, but a disk is one label, device, built by its own format.
// Whether the numbers can be turned into device names depends on the head's facts.
constexpr key_label disk_keys[] = {{"dev_major", "device", key_format::disk}};
// Shared by the two interface activities, so that traffic and errors of an interface carry the
// same label and can be joined in a query.
constexpr key_label interface_keys[] = {{"interface", "interface", key_format::text}};
constexpr key_label fc_keys[] = {{"host_name", "fc_host", key_format::text}};
// The chip alone does not identify an item, since a chip may have several sensors of one kind; the
// activities that use it add the label sensor in activity_maps.
constexpr key_label chip_keys[] = {{"chip_name", "chip", key_format::text}};
// The state is recorded in kilohertz and written in hertz, the base unit: 2400000 gives the label
// 2400000000.
constexpr key_label freq_keys[] = {{"state_freq", "frequency", key_format::khz_hz}};
// The ids are written as four hexadecimal digits, the usual form for USB: 0x1a2 gives 01a2. Two
// equal devices on one bus would have all five labels in common, so the activity adds the label
// instance.
constexpr key_label usb_keys[] = {
	{"bus_number", "bus", key_format::decimal},    {"idVendor", "vendor_id", key_format::hex4},
	{"idProduct", "product_id", key_format::hex4}, {"manufacturer", "manufacturer", key_format::text},
	{"product", "product", key_format::text},
};
// Both labels are needed: a device can be mounted in more than one directory, and several
// filesystems can share a device name such as tmpfs.
constexpr key_label fs_keys[] = {{"device_name", "device", key_format::text},
				 {"mount_dir", "mountpoint", key_format::text}};

// The empty key list, for activities without key fields: no item at all, or items that are
// processors.
constexpr std::span<const key_label> NONE = std::span(no_keys).first(0);

// Activities in table order; one not listed here is not exported.
constexpr activity_map activity_maps[] = {
	{A_CPU, true, false, false, NONE, cpu_fields},
	{A_PCSW, false, false, false, NONE, pcsw_fields},
	{A_IRQ, true, true, true, irq_keys, irq_fields},
	{A_SWAP, false, false, false, NONE, swap_fields},
	{A_PAGE, false, false, false, NONE, page_fields},
	{A_IO, false, false, false, NONE, io_fields},
	{A_MEMORY, false, false, false, NONE, memory_fields},
	{A_HUGE, false, false, false, NONE, huge_fields},
	{A_KTABLES, false, false, false, NONE, ktables_fields},
	{A_QUEUE, false, false, false, NONE, queue_fields},
	{A_SERIAL, false, false, false, serial_keys, serial_fields},
	{A_DISK, false, false, false, disk_keys, disk_fields},
	{A_NET_DEV, false, false, false, interface_keys, net_dev_fields},
	{A_NET_EDEV, false, false, false, interface_keys, net_edev_fields},
	{A_NET_NFS, false, false, false, NONE, net_nfs_fields},
	{A_NET_NFSD, false, false, false, NONE, net_nfsd_fields},
	{A_NET_SOCK, false, false, false, NONE, net_sock_fields},
	{A_NET_IP, false, false, false, NONE, net_ip_fields},
	{A_NET_EIP, false, false, false, NONE, net_eip_fields},
	{A_NET_ICMP, false, false, false, NONE, net_icmp_fields},
	{A_NET_EICMP, false, false, false, NONE, net_eicmp_fields},
	{A_NET_TCP, false, false, false, NONE, net_tcp_fields},
	{A_NET_ETCP, false, false, false, NONE, net_etcp_fields},
	{A_NET_UDP, false, false, false, NONE, net_udp_fields},
	{A_NET_SOCK6, false, false, false, NONE, net_sock6_fields},
	{A_NET_IP6, false, false, false, NONE, net_ip6_fields},
	{A_NET_EIP6, false, false, false, NONE, net_eip6_fields},
	{A_NET_ICMP6, false, false, false, NONE, net_icmp6_fields},
	{A_NET_EICMP6, false, false, false, NONE, net_eicmp6_fields},
	{A_NET_UDP6, false, false, false, NONE, net_udp6_fields},
	{A_NET_FC, false, false, false, fc_keys, net_fc_fields},
	{A_NET_SOFT, true, false, false, NONE, net_soft_fields},
	{A_PWR_CPU, true, false, false, NONE, pwr_cpu_fields},
	{A_PWR_FAN, false, false, false, chip_keys, pwr_fan_fields},
	{A_PWR_TEMP, false, false, false, chip_keys, pwr_temp_fields},
	{A_PWR_IN, false, false, false, chip_keys, pwr_in_fields},
	{A_PWR_FREQ, true, false, false, freq_keys, pwr_freq_fields},
	{A_PWR_USB, false, false, false, usb_keys, pwr_usb_fields},
	{A_FS, false, false, false, fs_keys, fs_fields},
	{A_PSI_CPU, false, false, false, NONE, psi_cpu_fields},
	{A_PSI_IO, false, false, false, NONE, psi_io_fields},
	{A_PSI_MEM, false, false, false, NONE, psi_mem_fields},
};
// Adding an activity to the registry stops the build until it gets a line above. The check
// compares numbers alone, so each id must also stand just once: map_of returns the first match and
// a second line for the same id would never be found by it.
static_assert(std::size(activity_maps) == NR_ACT, "every activity has its line");

} // namespace

// Stands outside activity_maps because its facts come from the head and not from a field of a
// record. Being an info metric, its sample is named lorv_host_info.
const metric_family host_info{
	"lorv_host", metric_type::info, "",
	"The host of the records: node name, kernel clock tick rate and processor count."};

// The lines in table order, for code that has to visit every activity.
std::span<const activity_map> all_activity_maps()
{
	// The span refers to the static array and copies nothing.
	return activity_maps;
}

// Finds the line of an activity by a linear search, which is enough for a table of this size. The
// result points into the table and is not the caller's to free.
const activity_map *map_of(uint32_t id)
{
	for (const activity_map &a : activity_maps)
		if (a.id == id)
			return &a;
	// An id without a line gives null, so a caller has to test the result before using it.
	return nullptr;
}

} // namespace metric_table
