// Every family the export makes of a recording of every activity, against
// a table written here from the kernel's documentation and the Prometheus
// conventions (base units in the value, _total only on counters):
//
//   /proc/stat (Documentation/filesystems/proc.rst): times in USER_HZ
//       ticks since boot, so counters of seconds = ticks / tick rate;
//       ctxt and processes are totals since boot; intr counts too
//   /proc/meminfo: kB now, gauges of bytes = kB x 1024
//   statvfs(3): the filesystem now, already in bytes and inodes
//   /proc/diskstats (Documentation/admin-guide/iostats.rst): totals since
//       boot; sectors are 512 bytes whatever the device, times are ms
//   /proc/net/dev: totals; /sys/class/net/<if>/speed is Mbit/s now, a
//       gauge of bytes a second = Mbit/s x 10^6 / 8
//   /proc/vmstat: totals since boot; pgpgin/pgpgout in kB
//   /proc/net/snmp, snmp6 (the MIB-II and IP-MIB objects): counters
//   /proc/pressure/* (Documentation/accounting/psi.rst): total= in
//       microseconds since boot, avgN= percentages now
//   hwmon (Documentation/hwmon/sysfs-interface.rst) through the sensors
//       library: rpm, degrees Celsius, volts now
//
// The recording's raw values are known: the value of field k (counted
// from 1 in its record) of record i in sample s of activity a is
// a x 100000 + s x 1000 + i x 20 + k.  Each family is checked in the
// OpenMetrics output (type, unit, value) and in the remote-write samples
// (the name with _total for a counter, the value).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/lorvdump/export_support.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_endpoint.h"
#include "tests/support/fixture.h"
#include "tools/remote_write/rw_batch.h"

using namespace dft;
using namespace export_support;

namespace {

using labels = std::map<std::string, std::string>;

struct family_row {
	const char *family;
	const char *type; // "counter" or "gauge"
	const char *unit; // "" without one
	uint32_t activity;
	const char *field;
	double factor;  // exported value = raw x factor
	labels which;   // the series checked, besides host
	int record;     // its record in the sample
};

constexpr double TICK = 1.0 / 100; // the recording's tick rate is 100
constexpr double KB = 1024, SECTOR = 512, MS = 1.0 / 1000, US = 1e-6, MBIT = 1e6 / 8;
constexpr double PCT100 = 1e-4; // a percentage x 100 as a ratio

const labels CPU0 = {{"cpu", "0"}};
const labels W10 = {{"window", "10s"}}, W60 = {{"window", "60s"}}, W300 = {{"window", "300s"}};
labels mode(const char *m)
{
	return {{"cpu", "0"}, {"mode", m}};
}

const std::vector<family_row> &hand_table()
{
	static const std::vector<family_row> t = {
		// Record 0 is the total of the processors, record 1 cpu 0.
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "user", TICK, mode("user"), 1},
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "nice", TICK, mode("nice"), 1},
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "system", TICK, mode("system"), 1},
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "idle", TICK, mode("idle"), 1},
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "iowait", TICK, mode("iowait"), 1},
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "steal", TICK, mode("steal"), 1},
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "irq", TICK, mode("irq"), 1},
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "softirq", TICK, mode("softirq"), 1},
		{"lorv_cpu_guest_seconds", "counter", "seconds", A_CPU, "guest", TICK, mode("user"), 1},
		{"lorv_cpu_guest_seconds", "counter", "seconds", A_CPU, "guest_nice", TICK, mode("nice"), 1},
		{"lorv_context_switches", "counter", "", A_PCSW, "context_switches", 1, {}, 0},
		{"lorv_forks", "counter", "", A_PCSW, "processes_created", 1, {}, 0},
		// Item 1 (cpu 0), sub-item 1 (timer) of 3: record 4.
		{"lorv_interrupts", "counter", "", A_IRQ, "irq_count", 1, {{"cpu", "0"}, {"interrupt", "timer"}}, 4},
		{"lorv_memory_free_bytes", "gauge", "bytes", A_MEMORY, "mem_free", KB, {}, 0},
		{"lorv_memory_buffers_bytes", "gauge", "bytes", A_MEMORY, "buffers", KB, {}, 0},
		{"lorv_memory_cached_bytes", "gauge", "bytes", A_MEMORY, "cached", KB, {}, 0},
		{"lorv_memory_size_bytes", "gauge", "bytes", A_MEMORY, "mem_total", KB, {}, 0},
		{"lorv_memory_swap_free_bytes", "gauge", "bytes", A_MEMORY, "swap_free", KB, {}, 0},
		{"lorv_memory_swap_size_bytes", "gauge", "bytes", A_MEMORY, "swap_total", KB, {}, 0},
		{"lorv_memory_swap_cached_bytes", "gauge", "bytes", A_MEMORY, "swap_cached", KB, {}, 0},
		{"lorv_memory_committed_bytes", "gauge", "bytes", A_MEMORY, "committed_as", KB, {}, 0},
		{"lorv_memory_active_bytes", "gauge", "bytes", A_MEMORY, "active", KB, {}, 0},
		{"lorv_memory_inactive_bytes", "gauge", "bytes", A_MEMORY, "inactive", KB, {}, 0},
		{"lorv_memory_dirty_bytes", "gauge", "bytes", A_MEMORY, "dirty", KB, {}, 0},
		{"lorv_memory_anon_pages_bytes", "gauge", "bytes", A_MEMORY, "anon_pages", KB, {}, 0},
		{"lorv_memory_slab_bytes", "gauge", "bytes", A_MEMORY, "slab", KB, {}, 0},
		{"lorv_memory_kernel_stack_bytes", "gauge", "bytes", A_MEMORY, "kernel_stack", KB, {}, 0},
		{"lorv_memory_page_tables_bytes", "gauge", "bytes", A_MEMORY, "page_tables", KB, {}, 0},
		{"lorv_memory_vmalloc_used_bytes", "gauge", "bytes", A_MEMORY, "vmalloc_used", KB, {}, 0},
		{"lorv_memory_available_bytes", "gauge", "bytes", A_MEMORY, "mem_available", KB, {}, 0},
		{"lorv_filesystem_size_bytes", "gauge", "bytes", A_FS, "size_bytes", 1, {{"mountpoint", "/"}}, 0},
		{"lorv_filesystem_free_bytes", "gauge", "bytes", A_FS, "free_bytes", 1, {{"mountpoint", "/"}}, 0},
		{"lorv_filesystem_avail_bytes", "gauge", "bytes", A_FS, "avail_bytes", 1, {{"mountpoint", "/"}}, 0},
		{"lorv_filesystem_files", "gauge", "", A_FS, "inode_count", 1, {{"mountpoint", "/"}}, 0},
		{"lorv_filesystem_files_free", "gauge", "", A_FS, "free_inodes", 1, {{"mountpoint", "/"}}, 0},
		{"lorv_disk_io_requests", "counter", "", A_DISK, "total_ios", 1, {}, 0},
		{"lorv_disk_read_bytes", "counter", "bytes", A_DISK, "sectors_read", SECTOR, {}, 0},
		{"lorv_disk_written_bytes", "counter", "bytes", A_DISK, "sectors_written", SECTOR, {}, 0},
		{"lorv_disk_discarded_bytes", "counter", "bytes", A_DISK, "sectors_discarded", SECTOR, {}, 0},
		{"lorv_disk_read_time_seconds", "counter", "seconds", A_DISK, "read_ms", MS, {}, 0},
		{"lorv_disk_write_time_seconds", "counter", "seconds", A_DISK, "write_ms", MS, {}, 0},
		{"lorv_disk_io_time_seconds", "counter", "seconds", A_DISK, "busy_ms", MS, {}, 0},
		{"lorv_disk_io_time_weighted_seconds", "counter", "seconds", A_DISK, "queue_ms", MS, {}, 0},
		{"lorv_disk_discard_time_seconds", "counter", "seconds", A_DISK, "discard_ms", MS, {}, 0},
		{"lorv_network_receive_packets", "counter", "", A_NET_DEV, "rx_packets", 1, {}, 0},
		{"lorv_network_transmit_packets", "counter", "", A_NET_DEV, "tx_packets", 1, {}, 0},
		{"lorv_network_receive_bytes", "counter", "bytes", A_NET_DEV, "rx_bytes", 1, {}, 0},
		{"lorv_network_transmit_bytes", "counter", "bytes", A_NET_DEV, "tx_bytes", 1, {}, 0},
		{"lorv_network_receive_compressed", "counter", "", A_NET_DEV, "rx_compressed", 1, {}, 0},
		{"lorv_network_transmit_compressed", "counter", "", A_NET_DEV, "tx_compressed", 1, {}, 0},
		{"lorv_network_receive_multicast", "counter", "", A_NET_DEV, "rx_multicast", 1, {}, 0},
		{"lorv_network_speed_bytes", "gauge", "bytes", A_NET_DEV, "speed", MBIT, {}, 0},
		// /proc/vmstat: pswpin/pswpout count pages; pgpgin/pgpgout
		// count kilobytes; the rest count pages or events.
		{"lorv_swap_in_pages", "counter", "", A_SWAP, "pswpin", 1, {}, 0},
		{"lorv_swap_out_pages", "counter", "", A_SWAP, "pswpout", 1, {}, 0},
		{"lorv_paging_in_bytes", "counter", "bytes", A_PAGE, "pgpgin", KB, {}, 0},
		{"lorv_paging_out_bytes", "counter", "bytes", A_PAGE, "pgpgout", KB, {}, 0},
		{"lorv_page_faults", "counter", "", A_PAGE, "pgfault", 1, {}, 0},
		{"lorv_page_major_faults", "counter", "", A_PAGE, "pgmajfault", 1, {}, 0},
		{"lorv_pages_freed", "counter", "", A_PAGE, "pgfree", 1, {}, 0},
		{"lorv_pages_scanned_kswapd", "counter", "", A_PAGE, "pgscan_kswapd", 1, {}, 0},
		{"lorv_pages_scanned_direct", "counter", "", A_PAGE, "pgscan_direct", 1, {}, 0},
		{"lorv_pages_reclaimed", "counter", "", A_PAGE, "pgsteal", 1, {}, 0},
		// The sums of /proc/diskstats over the disks.
		{"lorv_io_requests", "counter", "", A_IO, "total_ios", 1, {}, 0},
		{"lorv_io_reads", "counter", "", A_IO, "read_ios", 1, {}, 0},
		{"lorv_io_writes", "counter", "", A_IO, "write_ios", 1, {}, 0},
		{"lorv_io_discards", "counter", "", A_IO, "discard_ios", 1, {}, 0},
		{"lorv_io_read_bytes", "counter", "bytes", A_IO, "sectors_read", SECTOR, {}, 0},
		{"lorv_io_written_bytes", "counter", "bytes", A_IO, "sectors_written", SECTOR, {}, 0},
		{"lorv_io_discarded_bytes", "counter", "bytes", A_IO, "sectors_discarded", SECTOR, {}, 0},
		// The huge-page pool, recorded in kB.
		{"lorv_memory_huge_pages_free_bytes", "gauge", "bytes", A_HUGE, "huge_free_kb", KB, {}, 0},
		{"lorv_memory_huge_pages_size_bytes", "gauge", "bytes", A_HUGE, "huge_total_kb", KB, {}, 0},
		{"lorv_memory_huge_pages_reserved_bytes", "gauge", "bytes", A_HUGE, "huge_reserved_kb", KB, {}, 0},
		{"lorv_memory_huge_pages_surplus_bytes", "gauge", "bytes", A_HUGE, "huge_surplus_kb", KB, {}, 0},
		// /proc/sys/fs (file-nr, inode-state, dentry-state), pty/nr:
		// counts now.
		{"lorv_kernel_files_open", "gauge", "", A_KTABLES, "files_in_use", 1, {}, 0},
		{"lorv_kernel_inodes_used", "gauge", "", A_KTABLES, "inodes_in_use", 1, {}, 0},
		{"lorv_kernel_dentries_unused", "gauge", "", A_KTABLES, "idle_dentries", 1, {}, 0},
		{"lorv_kernel_ptys", "gauge", "", A_KTABLES, "pty_count", 1, {}, 0},
		// /proc/loadavg and procs_blocked: counts now; the load
		// averages are recorded in hundredths.
		{"lorv_procs_running", "gauge", "", A_QUEUE, "runnable_tasks", 1, {}, 0},
		{"lorv_procs_blocked", "gauge", "", A_QUEUE, "blocked_tasks", 1, {}, 0},
		{"lorv_tasks", "gauge", "", A_QUEUE, "task_count", 1, {}, 0},
		{"lorv_load1", "gauge", "", A_QUEUE, "load_avg_1", 0.01, {}, 0},
		{"lorv_load5", "gauge", "", A_QUEUE, "load_avg_5", 0.01, {}, 0},
		{"lorv_load15", "gauge", "", A_QUEUE, "load_avg_15", 0.01, {}, 0},
		// /proc/tty/driver/serial: characters and errors since boot.
		{"lorv_serial_receive_bytes", "counter", "bytes", A_SERIAL, "rx_count", 1, {{"line", "0"}}, 0},
		{"lorv_serial_transmit_bytes", "counter", "bytes", A_SERIAL, "tx_count", 1, {{"line", "0"}}, 0},
		{"lorv_serial_frame_errors", "counter", "", A_SERIAL, "frame_errors", 1, {{"line", "0"}}, 0},
		{"lorv_serial_parity_errors", "counter", "", A_SERIAL, "parity_errors", 1, {{"line", "0"}}, 0},
		{"lorv_serial_breaks", "counter", "", A_SERIAL, "break_count", 1, {{"line", "0"}}, 0},
		{"lorv_serial_overrun_errors", "counter", "", A_SERIAL, "overrun_errors", 1, {{"line", "0"}}, 0},
		// /proc/net/dev's error columns: packets and events since boot.
		{"lorv_network_receive_errs", "counter", "", A_NET_EDEV, "rx_errs", 1, {}, 0},
		{"lorv_network_transmit_errs", "counter", "", A_NET_EDEV, "tx_errs", 1, {}, 0},
		{"lorv_network_receive_drop", "counter", "", A_NET_EDEV, "rx_drop", 1, {}, 0},
		{"lorv_network_transmit_drop", "counter", "", A_NET_EDEV, "tx_drop", 1, {}, 0},
		{"lorv_network_receive_fifo", "counter", "", A_NET_EDEV, "rx_fifo", 1, {}, 0},
		{"lorv_network_transmit_fifo", "counter", "", A_NET_EDEV, "tx_fifo", 1, {}, 0},
		{"lorv_network_receive_frame", "counter", "", A_NET_EDEV, "rx_frame", 1, {}, 0},
		{"lorv_network_transmit_carrier", "counter", "", A_NET_EDEV, "tx_carrier", 1, {}, 0},
		{"lorv_network_transmit_colls", "counter", "", A_NET_EDEV, "tx_colls", 1, {}, 0},
		// /proc/net/rpc/nfs and nfsd: calls, packets and cache lookups
		// since boot.
		{"lorv_nfs_rpcs", "counter", "", A_NET_NFS, "rpc_calls", 1, {}, 0},
		{"lorv_nfs_rpc_retransmissions", "counter", "", A_NET_NFS, "rpc_retrans", 1, {}, 0},
		{"lorv_nfs_requests", "counter", "", A_NET_NFS, "read_calls", 1, {{"method", "read"}}, 0},
		{"lorv_nfs_requests", "counter", "", A_NET_NFS, "write_calls", 1, {{"method", "write"}}, 0},
		{"lorv_nfs_requests", "counter", "", A_NET_NFS, "access_calls", 1, {{"method", "access"}}, 0},
		{"lorv_nfs_requests", "counter", "", A_NET_NFS, "getattr_calls", 1, {{"method", "getattr"}}, 0},
		{"lorv_nfsd_server_rpcs", "counter", "", A_NET_NFSD, "rpc_calls", 1, {}, 0},
		{"lorv_nfsd_rpc_errors", "counter", "", A_NET_NFSD, "rpc_bad_calls", 1, {}, 0},
		{"lorv_nfsd_packets", "counter", "", A_NET_NFSD, "net_packets", 1, {}, 0},
		{"lorv_nfsd_transport_packets", "counter", "", A_NET_NFSD, "net_udp", 1, {{"proto", "udp"}}, 0},
		{"lorv_nfsd_transport_packets", "counter", "", A_NET_NFSD, "net_tcp", 1, {{"proto", "tcp"}}, 0},
		{"lorv_nfsd_reply_cache_hits", "counter", "", A_NET_NFSD, "cache_hits", 1, {}, 0},
		{"lorv_nfsd_reply_cache_misses", "counter", "", A_NET_NFSD, "cache_misses", 1, {}, 0},
		{"lorv_nfsd_requests", "counter", "", A_NET_NFSD, "read_calls", 1, {{"method", "read"}}, 0},
		{"lorv_nfsd_requests", "counter", "", A_NET_NFSD, "write_calls", 1, {{"method", "write"}}, 0},
		{"lorv_nfsd_requests", "counter", "", A_NET_NFSD, "access_calls", 1, {{"method", "access"}}, 0},
		{"lorv_nfsd_requests", "counter", "", A_NET_NFSD, "getattr_calls", 1, {{"method", "getattr"}}, 0},
		// /proc/net/sockstat and sockstat6: sockets in use now.
		{"lorv_sockstat_sockets_used", "gauge", "", A_NET_SOCK, "sockets_used", 1, {}, 0},
		{"lorv_sockstat_tcp_inuse", "gauge", "", A_NET_SOCK, "tcp_in_use", 1, {}, 0},
		{"lorv_sockstat_tcp_tw", "gauge", "", A_NET_SOCK, "tcp_time_wait", 1, {}, 0},
		{"lorv_sockstat_udp_inuse", "gauge", "", A_NET_SOCK, "udp_in_use", 1, {}, 0},
		{"lorv_sockstat_raw_inuse", "gauge", "", A_NET_SOCK, "raw_in_use", 1, {}, 0},
		{"lorv_sockstat_frag_inuse", "gauge", "", A_NET_SOCK, "frag_in_use", 1, {}, 0},
		{"lorv_sockstat_tcp6_inuse", "gauge", "", A_NET_SOCK6, "tcp6_in_use", 1, {}, 0},
		{"lorv_sockstat_udp6_inuse", "gauge", "", A_NET_SOCK6, "udp6_in_use", 1, {}, 0},
		{"lorv_sockstat_raw6_inuse", "gauge", "", A_NET_SOCK6, "raw6_in_use", 1, {}, 0},
		{"lorv_sockstat_frag6_inuse", "gauge", "", A_NET_SOCK6, "frag6_in_use", 1, {}, 0},
		// fc_host statistics: frames and 4-byte words since reset.
		{"lorv_fibrechannel_rx_frames", "counter", "", A_NET_FC, "rx_frames", 1, {}, 0},
		{"lorv_fibrechannel_tx_frames", "counter", "", A_NET_FC, "tx_frames", 1, {}, 0},
		{"lorv_fibrechannel_rx_words", "counter", "", A_NET_FC, "rx_words", 1, {}, 0},
		{"lorv_fibrechannel_tx_words", "counter", "", A_NET_FC, "tx_words", 1, {}, 0},
		// /proc/net/softnet_stat, one line a processor: record 1 is
		// cpu 0; all counters but the backlog's length now.
		{"lorv_softnet_processed", "counter", "", A_NET_SOFT, "packets_processed", 1, CPU0, 1},
		{"lorv_softnet_dropped", "counter", "", A_NET_SOFT, "packets_dropped", 1, CPU0, 1},
		{"lorv_softnet_times_squeezed", "counter", "", A_NET_SOFT, "squeeze_count", 1, CPU0, 1},
		{"lorv_softnet_received_rps", "counter", "", A_NET_SOFT, "rps_received", 1, CPU0, 1},
		{"lorv_softnet_flow_limit_count", "counter", "", A_NET_SOFT, "flow_limit_hits", 1, CPU0, 1},
		{"lorv_softnet_backlog_len", "gauge", "", A_NET_SOFT, "backlog_length", 1, CPU0, 1},
		// The clock now, recorded in hundredths of MHz (10^4 Hz), and
		// the cpufreq time_in_state totals, in 10 ms units.
		{"lorv_cpu_frequency_hertz", "gauge", "hertz", A_PWR_CPU, "cpu_clock", 1e4, CPU0, 1},
		{"lorv_cpu_frequency_state_seconds", "counter", "seconds", A_PWR_FREQ, "state_time", 0.01, CPU0, 1},
		// hwmon, as recorded: rpm, degrees Celsius and volts now.  The
		// units OpenMetrics declares are base units, which rpm is not:
		// the fans' names say it, without a unit.
		{"lorv_hwmon_fan_rpm", "gauge", "", A_PWR_FAN, "fan_speed", 1, {}, 0},
		{"lorv_hwmon_fan_min_rpm", "gauge", "", A_PWR_FAN, "fan_min", 1, {}, 0},
		{"lorv_hwmon_temp_celsius", "gauge", "celsius", A_PWR_TEMP, "degrees", 1, {}, 0},
		{"lorv_hwmon_temp_min_celsius", "gauge", "celsius", A_PWR_TEMP, "degrees_min", 1, {}, 0},
		{"lorv_hwmon_temp_max_celsius", "gauge", "celsius", A_PWR_TEMP, "degrees_max", 1, {}, 0},
		{"lorv_hwmon_in_volts", "gauge", "volts", A_PWR_IN, "volts", 1, {}, 0},
		{"lorv_hwmon_in_min_volts", "gauge", "volts", A_PWR_IN, "volts_min", 1, {}, 0},
		{"lorv_hwmon_in_max_volts", "gauge", "volts", A_PWR_IN, "volts_max", 1, {}, 0},
		// bMaxPower, recorded in mA.
		{"lorv_usb_max_power_amperes", "gauge", "amperes", A_PWR_USB, "bMaxPower", MS, {}, 0},
		// Documentation/accounting/psi.rst: total= is microseconds of
		// stall since boot; avgN= percentages now, recorded x 100, a
		// ratio of 0 to 1 = raw / 10^4.  "some" is waiting, "full"
		// stalled.
		{"lorv_pressure_cpu_waiting_seconds", "counter", "seconds", A_PSI_CPU, "some_stall_us", US, {}, 0},
		{"lorv_pressure_cpu_waiting_ratio", "gauge", "ratio", A_PSI_CPU, "some_avg10", PCT100, W10, 0},
		{"lorv_pressure_cpu_waiting_ratio", "gauge", "ratio", A_PSI_CPU, "some_avg60", PCT100, W60, 0},
		{"lorv_pressure_cpu_waiting_ratio", "gauge", "ratio", A_PSI_CPU, "some_avg300", PCT100, W300, 0},
		{"lorv_pressure_io_waiting_seconds", "counter", "seconds", A_PSI_IO, "some_stall_us", US, {}, 0},
		{"lorv_pressure_io_stalled_seconds", "counter", "seconds", A_PSI_IO, "full_stall_us", US, {}, 0},
		{"lorv_pressure_io_waiting_ratio", "gauge", "ratio", A_PSI_IO, "some_avg10", PCT100, W10, 0},
		{"lorv_pressure_io_waiting_ratio", "gauge", "ratio", A_PSI_IO, "some_avg60", PCT100, W60, 0},
		{"lorv_pressure_io_waiting_ratio", "gauge", "ratio", A_PSI_IO, "some_avg300", PCT100, W300, 0},
		{"lorv_pressure_io_stalled_ratio", "gauge", "ratio", A_PSI_IO, "full_avg10", PCT100, W10, 0},
		{"lorv_pressure_io_stalled_ratio", "gauge", "ratio", A_PSI_IO, "full_avg60", PCT100, W60, 0},
		{"lorv_pressure_io_stalled_ratio", "gauge", "ratio", A_PSI_IO, "full_avg300", PCT100, W300, 0},
		{"lorv_pressure_memory_waiting_seconds", "counter", "seconds", A_PSI_MEM, "some_stall_us", US, {}, 0},
		{"lorv_pressure_memory_stalled_seconds", "counter", "seconds", A_PSI_MEM, "full_stall_us", US, {}, 0},
		{"lorv_pressure_memory_waiting_ratio", "gauge", "ratio", A_PSI_MEM, "some_avg10", PCT100, W10, 0},
		{"lorv_pressure_memory_waiting_ratio", "gauge", "ratio", A_PSI_MEM, "some_avg60", PCT100, W60, 0},
		{"lorv_pressure_memory_waiting_ratio", "gauge", "ratio", A_PSI_MEM, "some_avg300", PCT100, W300, 0},
		{"lorv_pressure_memory_stalled_ratio", "gauge", "ratio", A_PSI_MEM, "full_avg10", PCT100, W10, 0},
		{"lorv_pressure_memory_stalled_ratio", "gauge", "ratio", A_PSI_MEM, "full_avg60", PCT100, W60, 0},
		{"lorv_pressure_memory_stalled_ratio", "gauge", "ratio", A_PSI_MEM, "full_avg300", PCT100, W300, 0},
		// /proc/net/snmp and snmp6 (RFC 1213, RFC 4293, RFC 4022, RFC 4113,
		// RFC 4884): every object a Counter32 of packets or events.
		// A_NET_IP
		{"lorv_netstat_ip_in_receives", "counter", "", A_NET_IP, "InReceives", 1, {}, 0},
		{"lorv_netstat_ip_forw_datagrams", "counter", "", A_NET_IP, "ForwDatagrams", 1, {}, 0},
		{"lorv_netstat_ip_in_delivers", "counter", "", A_NET_IP, "InDelivers", 1, {}, 0},
		{"lorv_netstat_ip_out_requests", "counter", "", A_NET_IP, "OutRequests", 1, {}, 0},
		{"lorv_netstat_ip_reasm_reqds", "counter", "", A_NET_IP, "ReasmReqds", 1, {}, 0},
		{"lorv_netstat_ip_reasm_oks", "counter", "", A_NET_IP, "ReasmOKs", 1, {}, 0},
		{"lorv_netstat_ip_frag_oks", "counter", "", A_NET_IP, "FragOKs", 1, {}, 0},
		{"lorv_netstat_ip_frag_creates", "counter", "", A_NET_IP, "FragCreates", 1, {}, 0},
		// A_NET_EIP
		{"lorv_netstat_ip_in_hdr_errors", "counter", "", A_NET_EIP, "InHdrErrors", 1, {}, 0},
		{"lorv_netstat_ip_in_addr_errors", "counter", "", A_NET_EIP, "InAddrErrors", 1, {}, 0},
		{"lorv_netstat_ip_in_unknown_protos", "counter", "", A_NET_EIP, "InUnknownProtos", 1, {}, 0},
		{"lorv_netstat_ip_in_discards", "counter", "", A_NET_EIP, "InDiscards", 1, {}, 0},
		{"lorv_netstat_ip_out_discards", "counter", "", A_NET_EIP, "OutDiscards", 1, {}, 0},
		{"lorv_netstat_ip_out_no_routes", "counter", "", A_NET_EIP, "OutNoRoutes", 1, {}, 0},
		{"lorv_netstat_ip_reasm_fails", "counter", "", A_NET_EIP, "ReasmFails", 1, {}, 0},
		{"lorv_netstat_ip_frag_fails", "counter", "", A_NET_EIP, "FragFails", 1, {}, 0},
		// A_NET_ICMP
		{"lorv_netstat_icmp_in_msgs", "counter", "", A_NET_ICMP, "InMsgs", 1, {}, 0},
		{"lorv_netstat_icmp_out_msgs", "counter", "", A_NET_ICMP, "OutMsgs", 1, {}, 0},
		{"lorv_netstat_icmp_in_echos", "counter", "", A_NET_ICMP, "InEchos", 1, {}, 0},
		{"lorv_netstat_icmp_in_echo_reps", "counter", "", A_NET_ICMP, "InEchoReps", 1, {}, 0},
		{"lorv_netstat_icmp_out_echos", "counter", "", A_NET_ICMP, "OutEchos", 1, {}, 0},
		{"lorv_netstat_icmp_out_echo_reps", "counter", "", A_NET_ICMP, "OutEchoReps", 1, {}, 0},
		{"lorv_netstat_icmp_in_timestamps", "counter", "", A_NET_ICMP, "InTimestamps", 1, {}, 0},
		{"lorv_netstat_icmp_in_timestamp_reps", "counter", "", A_NET_ICMP, "InTimestampReps", 1, {}, 0},
		{"lorv_netstat_icmp_out_timestamps", "counter", "", A_NET_ICMP, "OutTimestamps", 1, {}, 0},
		{"lorv_netstat_icmp_out_timestamp_reps", "counter", "", A_NET_ICMP, "OutTimestampReps", 1, {}, 0},
		{"lorv_netstat_icmp_in_addr_masks", "counter", "", A_NET_ICMP, "InAddrMasks", 1, {}, 0},
		{"lorv_netstat_icmp_in_addr_mask_reps", "counter", "", A_NET_ICMP, "InAddrMaskReps", 1, {}, 0},
		{"lorv_netstat_icmp_out_addr_masks", "counter", "", A_NET_ICMP, "OutAddrMasks", 1, {}, 0},
		{"lorv_netstat_icmp_out_addr_mask_reps", "counter", "", A_NET_ICMP, "OutAddrMaskReps", 1, {}, 0},
		// A_NET_EICMP
		{"lorv_netstat_icmp_in_errors", "counter", "", A_NET_EICMP, "InErrors", 1, {}, 0},
		{"lorv_netstat_icmp_out_errors", "counter", "", A_NET_EICMP, "OutErrors", 1, {}, 0},
		{"lorv_netstat_icmp_in_dest_unreachs", "counter", "", A_NET_EICMP, "InDestUnreachs", 1, {}, 0},
		{"lorv_netstat_icmp_out_dest_unreachs", "counter", "", A_NET_EICMP, "OutDestUnreachs", 1, {}, 0},
		{"lorv_netstat_icmp_in_time_excds", "counter", "", A_NET_EICMP, "InTimeExcds", 1, {}, 0},
		{"lorv_netstat_icmp_out_time_excds", "counter", "", A_NET_EICMP, "OutTimeExcds", 1, {}, 0},
		{"lorv_netstat_icmp_in_parm_probs", "counter", "", A_NET_EICMP, "InParmProbs", 1, {}, 0},
		{"lorv_netstat_icmp_out_parm_probs", "counter", "", A_NET_EICMP, "OutParmProbs", 1, {}, 0},
		{"lorv_netstat_icmp_in_src_quenchs", "counter", "", A_NET_EICMP, "InSrcQuenchs", 1, {}, 0},
		{"lorv_netstat_icmp_out_src_quenchs", "counter", "", A_NET_EICMP, "OutSrcQuenchs", 1, {}, 0},
		{"lorv_netstat_icmp_in_redirects", "counter", "", A_NET_EICMP, "InRedirects", 1, {}, 0},
		{"lorv_netstat_icmp_out_redirects", "counter", "", A_NET_EICMP, "OutRedirects", 1, {}, 0},
		// A_NET_TCP
		{"lorv_netstat_tcp_active_opens", "counter", "", A_NET_TCP, "ActiveOpens", 1, {}, 0},
		{"lorv_netstat_tcp_passive_opens", "counter", "", A_NET_TCP, "PassiveOpens", 1, {}, 0},
		{"lorv_netstat_tcp_in_segs", "counter", "", A_NET_TCP, "InSegs", 1, {}, 0},
		{"lorv_netstat_tcp_out_segs", "counter", "", A_NET_TCP, "OutSegs", 1, {}, 0},
		// A_NET_ETCP
		{"lorv_netstat_tcp_attempt_fails", "counter", "", A_NET_ETCP, "AttemptFails", 1, {}, 0},
		{"lorv_netstat_tcp_estab_resets", "counter", "", A_NET_ETCP, "EstabResets", 1, {}, 0},
		{"lorv_netstat_tcp_retrans_segs", "counter", "", A_NET_ETCP, "RetransSegs", 1, {}, 0},
		{"lorv_netstat_tcp_in_errs", "counter", "", A_NET_ETCP, "InErrs", 1, {}, 0},
		{"lorv_netstat_tcp_out_rsts", "counter", "", A_NET_ETCP, "OutRsts", 1, {}, 0},
		// A_NET_UDP
		{"lorv_netstat_udp_in_datagrams", "counter", "", A_NET_UDP, "InDatagrams", 1, {}, 0},
		{"lorv_netstat_udp_out_datagrams", "counter", "", A_NET_UDP, "OutDatagrams", 1, {}, 0},
		{"lorv_netstat_udp_no_ports", "counter", "", A_NET_UDP, "NoPorts", 1, {}, 0},
		{"lorv_netstat_udp_in_errors", "counter", "", A_NET_UDP, "InErrors", 1, {}, 0},
		// A_NET_IP6
		{"lorv_netstat_ip6_in_receives", "counter", "", A_NET_IP6, "Ip6InReceives", 1, {}, 0},
		{"lorv_netstat_ip6_out_forw_datagrams", "counter", "", A_NET_IP6, "Ip6OutForwDatagrams", 1, {}, 0},
		{"lorv_netstat_ip6_in_delivers", "counter", "", A_NET_IP6, "Ip6InDelivers", 1, {}, 0},
		{"lorv_netstat_ip6_out_requests", "counter", "", A_NET_IP6, "Ip6OutRequests", 1, {}, 0},
		{"lorv_netstat_ip6_reasm_reqds", "counter", "", A_NET_IP6, "Ip6ReasmReqds", 1, {}, 0},
		{"lorv_netstat_ip6_reasm_oks", "counter", "", A_NET_IP6, "Ip6ReasmOKs", 1, {}, 0},
		{"lorv_netstat_ip6_in_mcast_pkts", "counter", "", A_NET_IP6, "Ip6InMcastPkts", 1, {}, 0},
		{"lorv_netstat_ip6_out_mcast_pkts", "counter", "", A_NET_IP6, "Ip6OutMcastPkts", 1, {}, 0},
		{"lorv_netstat_ip6_frag_oks", "counter", "", A_NET_IP6, "Ip6FragOKs", 1, {}, 0},
		{"lorv_netstat_ip6_frag_creates", "counter", "", A_NET_IP6, "Ip6FragCreates", 1, {}, 0},
		// A_NET_EIP6
		{"lorv_netstat_ip6_in_hdr_errors", "counter", "", A_NET_EIP6, "Ip6InHdrErrors", 1, {}, 0},
		{"lorv_netstat_ip6_in_addr_errors", "counter", "", A_NET_EIP6, "Ip6InAddrErrors", 1, {}, 0},
		{"lorv_netstat_ip6_in_unknown_protos", "counter", "", A_NET_EIP6, "Ip6InUnknownProtos", 1, {}, 0},
		{"lorv_netstat_ip6_in_too_big_errors", "counter", "", A_NET_EIP6, "Ip6InTooBigErrors", 1, {}, 0},
		{"lorv_netstat_ip6_in_discards", "counter", "", A_NET_EIP6, "Ip6InDiscards", 1, {}, 0},
		{"lorv_netstat_ip6_out_discards", "counter", "", A_NET_EIP6, "Ip6OutDiscards", 1, {}, 0},
		{"lorv_netstat_ip6_in_no_routes", "counter", "", A_NET_EIP6, "Ip6InNoRoutes", 1, {}, 0},
		{"lorv_netstat_ip6_out_no_routes", "counter", "", A_NET_EIP6, "Ip6OutNoRoutes", 1, {}, 0},
		{"lorv_netstat_ip6_reasm_fails", "counter", "", A_NET_EIP6, "Ip6ReasmFails", 1, {}, 0},
		{"lorv_netstat_ip6_frag_fails", "counter", "", A_NET_EIP6, "Ip6FragFails", 1, {}, 0},
		{"lorv_netstat_ip6_in_truncated_pkts", "counter", "", A_NET_EIP6, "Ip6InTruncatedPkts", 1, {}, 0},
		// A_NET_ICMP6
		{"lorv_netstat_icmp6_in_msgs", "counter", "", A_NET_ICMP6, "Icmp6InMsgs", 1, {}, 0},
		{"lorv_netstat_icmp6_out_msgs", "counter", "", A_NET_ICMP6, "Icmp6OutMsgs", 1, {}, 0},
		{"lorv_netstat_icmp6_in_echos", "counter", "", A_NET_ICMP6, "Icmp6InEchos", 1, {}, 0},
		{"lorv_netstat_icmp6_in_echo_replies", "counter", "", A_NET_ICMP6, "Icmp6InEchoReplies", 1, {}, 0},
		{"lorv_netstat_icmp6_out_echo_replies", "counter", "", A_NET_ICMP6, "Icmp6OutEchoReplies", 1, {}, 0},
		{"lorv_netstat_icmp6_in_group_memb_queries", "counter", "", A_NET_ICMP6, "Icmp6InGroupMembQueries", 1, {}, 0},
		{"lorv_netstat_icmp6_in_group_memb_responses", "counter", "", A_NET_ICMP6, "Icmp6InGroupMembResponses", 1, {}, 0},
		{"lorv_netstat_icmp6_out_group_memb_responses", "counter", "", A_NET_ICMP6, "Icmp6OutGroupMembResponses", 1, {}, 0},
		{"lorv_netstat_icmp6_in_group_memb_reductions", "counter", "", A_NET_ICMP6, "Icmp6InGroupMembReductions", 1, {}, 0},
		{"lorv_netstat_icmp6_out_group_memb_reductions", "counter", "", A_NET_ICMP6, "Icmp6OutGroupMembReductions", 1, {}, 0},
		{"lorv_netstat_icmp6_in_router_solicits", "counter", "", A_NET_ICMP6, "Icmp6InRouterSolicits", 1, {}, 0},
		{"lorv_netstat_icmp6_out_router_solicits", "counter", "", A_NET_ICMP6, "Icmp6OutRouterSolicits", 1, {}, 0},
		{"lorv_netstat_icmp6_in_router_advertisements", "counter", "", A_NET_ICMP6, "Icmp6InRouterAdvertisements", 1, {}, 0},
		{"lorv_netstat_icmp6_in_neighbor_solicits", "counter", "", A_NET_ICMP6, "Icmp6InNeighborSolicits", 1, {}, 0},
		{"lorv_netstat_icmp6_out_neighbor_solicits", "counter", "", A_NET_ICMP6, "Icmp6OutNeighborSolicits", 1, {}, 0},
		{"lorv_netstat_icmp6_in_neighbor_advertisements", "counter", "", A_NET_ICMP6, "Icmp6InNeighborAdvertisements", 1, {}, 0},
		{"lorv_netstat_icmp6_out_neighbor_advertisements", "counter", "", A_NET_ICMP6, "Icmp6OutNeighborAdvertisements", 1, {}, 0},
		// A_NET_EICMP6
		{"lorv_netstat_icmp6_in_errors", "counter", "", A_NET_EICMP6, "Icmp6InErrors", 1, {}, 0},
		{"lorv_netstat_icmp6_in_dest_unreachs", "counter", "", A_NET_EICMP6, "Icmp6InDestUnreachs", 1, {}, 0},
		{"lorv_netstat_icmp6_out_dest_unreachs", "counter", "", A_NET_EICMP6, "Icmp6OutDestUnreachs", 1, {}, 0},
		{"lorv_netstat_icmp6_in_time_excds", "counter", "", A_NET_EICMP6, "Icmp6InTimeExcds", 1, {}, 0},
		{"lorv_netstat_icmp6_out_time_excds", "counter", "", A_NET_EICMP6, "Icmp6OutTimeExcds", 1, {}, 0},
		{"lorv_netstat_icmp6_in_parm_problems", "counter", "", A_NET_EICMP6, "Icmp6InParmProblems", 1, {}, 0},
		{"lorv_netstat_icmp6_out_parm_problems", "counter", "", A_NET_EICMP6, "Icmp6OutParmProblems", 1, {}, 0},
		{"lorv_netstat_icmp6_in_redirects", "counter", "", A_NET_EICMP6, "Icmp6InRedirects", 1, {}, 0},
		{"lorv_netstat_icmp6_out_redirects", "counter", "", A_NET_EICMP6, "Icmp6OutRedirects", 1, {}, 0},
		{"lorv_netstat_icmp6_in_pkt_too_bigs", "counter", "", A_NET_EICMP6, "Icmp6InPktTooBigs", 1, {}, 0},
		{"lorv_netstat_icmp6_out_pkt_too_bigs", "counter", "", A_NET_EICMP6, "Icmp6OutPktTooBigs", 1, {}, 0},
		// A_NET_UDP6
		{"lorv_netstat_udp6_in_datagrams", "counter", "", A_NET_UDP6, "Udp6InDatagrams", 1, {}, 0},
		{"lorv_netstat_udp6_out_datagrams", "counter", "", A_NET_UDP6, "Udp6OutDatagrams", 1, {}, 0},
		{"lorv_netstat_udp6_no_ports", "counter", "", A_NET_UDP6, "Udp6NoPorts", 1, {}, 0},
		{"lorv_netstat_udp6_in_errors", "counter", "", A_NET_UDP6, "Udp6InErrors", 1, {}, 0},
	};
	return t;
}

// The families that carry no measured value: the host's and the
// interfaces' info.
const std::set<std::string> INFO = {"lorv_host", "lorv_network"};

// The raw value the recording holds (see the head of the file).
double raw(uint32_t activity_id, const char *field, int sample, int record)
{
	const record_layout &l = *activity(activity_id).layout;
	uint64_t k = 0;
	for (const field_desc &f : l.fields) {
		++k;
		if (std::string_view(f.name) == field)
			return static_cast<double>(activity_id * 100000ull + sample * 1000ull + record * 20ull + k);
	}
	ADD_FAILURE() << "no field " << field;
	return NAN;
}

constexpr int SAMPLES = 2;

std::string record_file(const std::string &path)
{
	for (activity_desc &a : activity_table)
		a.items2 = a.items2 < 1 ? 1 : a.items2;
	activity(A_IRQ).items2 = 3;
	// Every activity of the table, one item each but two processors (the
	// total and cpu 0) and, for interrupts, cpu 0 of the total and cpu 0.
	std::vector<pick> every;
	for (const activity_description &d : activity_descriptions)
		every.push_back({d.id, item_naming_of(d).item == item_numbering::processor ? 2 : 1});
	select_only(every);
	ticks_per_second = 100;
	int fd = create_output_file(path.c_str());
	for (int s = 0; s < SAMPLES; ++s) {
		fill(s);
		// The sensors' doubles hold the field's value itself.
		for (uint32_t id : {A_PWR_FAN, A_PWR_TEMP, A_PWR_IN}) {
			activity_desc &a = activity(id);
			for (const field_desc &f : a.layout->fields)
				if (f.kind == field_kind::f64)
					set_field_f64(*a.layout, a.buffer, f.name, raw(id, f.name, s, 0));
		}
		for (uint32_t id : {A_NET_DEV, A_NET_EDEV}) {
			activity_desc &net = activity(id);
			put_text(*net.layout, net.buffer, "interface", "eth0");
		}
		// The keys that name a series keep their values from sample to
		// sample: the serial line, the frequency of the state, the USB
		// device.
		activity_desc &serial = activity(A_SERIAL);
		set_field_int(*serial.layout, serial.buffer, "line_nr", 0);
		activity_desc &freq = activity(A_PWR_FREQ);
		for (int r = 0; r < 2; ++r)
			set_field_int(*freq.layout, static_cast<char *>(freq.buffer) + r * freq.item_size, "state_freq",
				      2000000);
		activity_desc &usb = activity(A_PWR_USB);
		set_field_int(*usb.layout, usb.buffer, "bus_number", 1);
		set_field_int(*usb.layout, usb.buffer, "idVendor", 0x1d6b);
		set_field_int(*usb.layout, usb.buffer, "idProduct", 2);
		// The disk keeps its device numbers from sample to sample.
		activity_desc &disk = activity(A_DISK);
		set_field_int(*disk.layout, disk.buffer, "dev_major", 8);
		set_field_int(*disk.layout, disk.buffer, "dev_minor", 0);
		fill_sample_header(REC_SAMPLE, 5000 + static_cast<uint64_t>(s) * 6000);
		current_sample_header.timestamp = T0 + 60 * s;
		write_sample(fd);
	}
	close(fd);
	return read_file(path);
}

struct om_series {
	labels l;
	std::vector<double> values;
};
struct om_family {
	std::string type, unit;
	std::vector<om_series> series;
};

// The exposition's families by name; samples of a counter must end in
// _total, others not.
std::map<std::string, om_family> parse(const std::string &text)
{
	std::map<std::string, om_family> fams;
	std::string current;
	size_t at = 0;
	while (at < text.size()) {
		size_t nl = text.find('\n', at);
		std::string line = text.substr(at, nl - at);
		at = nl == std::string::npos ? text.size() : nl + 1;
		if (line.rfind("# TYPE ", 0) == 0 || line.rfind("# UNIT ", 0) == 0) {
			size_t sp = line.find(' ', 7);
			current = line.substr(7, sp - 7);
			(line[2] == 'T' ? fams[current].type : fams[current].unit) = line.substr(sp + 1);
			continue;
		}
		if (line.empty() || line[0] == '#')
			continue;
		size_t brace = line.find('{');
		std::string name = line.substr(0, std::min(brace, line.find(' ')));
		om_family &f = fams[current];
		std::string want = f.type == "counter" ? current + "_total" : f.type == "info" ? current + "_info" : current;
		EXPECT_EQ(name, want) << line;
		labels l;
		size_t i = brace == std::string::npos ? name.size() : brace + 1;
		if (brace != std::string::npos) {
			while (i < line.size() && line[i] != '}') {
				size_t eq = line.find('=', i);
				std::string key = line.substr(i, eq - i);
				std::string value;
				for (i = eq + 2; i < line.size() && line[i] != '"'; ++i) {
					if (line[i] == '\\' && i + 1 < line.size())
						++i;
					value += line[i];
				}
				l[key] = value;
				i += 1;
				if (i < line.size() && line[i] == ',')
					++i;
			}
			++i;
		}
		double v = std::strtod(line.c_str() + i + 1, nullptr);
		l.erase("host");
		bool found = false;
		for (om_series &s : f.series)
			if (s.l == l) {
				s.values.push_back(v);
				found = true;
			}
		if (!found)
			f.series.push_back({l, {v}});
	}
	return fams;
}

bool has_labels(const labels &have, const labels &want)
{
	for (const auto &[k, v] : want)
		if (!have.count(k) || have.at(k) != v)
			return false;
	return true;
}

void expect_close(double got, double want, const std::string &what)
{
	EXPECT_NEAR(got, want, 1e-12 * std::fabs(want)) << what;
}

TEST(ExportUnits, EveryFamilyAgainstTheHandTable)
{
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	record_file(path);

	run_result om = run_isolated({"lorvdump", "--openmetrics", path});
	ASSERT_EQ(om.status, 0) << om.err;
	std::map<std::string, om_family> fams = parse(om.out);

	std::set<std::string> listed;
	for (const family_row &row : hand_table()) {
		SCOPED_TRACE(std::string(row.family) + " from " + row.field);
		listed.insert(row.family);
		auto it = fams.find(row.family);
		ASSERT_NE(it, fams.end()) << "no such family";
		EXPECT_EQ(it->second.type, row.type);
		EXPECT_EQ(it->second.unit, row.unit);
		if (row.which.empty()) {
			EXPECT_EQ(it->second.series.size(), 1u);
		}
		const om_series *s = nullptr;
		for (const om_series &x : it->second.series)
			if (has_labels(x.l, row.which))
				s = s ? s : &x;
		ASSERT_NE(s, nullptr) << "no series of these labels";
		ASSERT_EQ(s->values.size(), static_cast<size_t>(SAMPLES));
		for (int k = 0; k < SAMPLES; ++k)
			expect_close(s->values[k], raw(row.activity, row.field, k, row.record) * row.factor,
				     "OpenMetrics sample " + std::to_string(k));
	}
	// Nothing exported that the table does not know.
	for (const auto &[name, f] : fams) {
		if (!INFO.count(name)) {
			EXPECT_TRUE(listed.count(name)) << name << " is exported but not in the table";
		}
	}

	fake_endpoint ep({}, {204, ""});
	run_result rw = run_isolated({"lorvdump", "--remote-write", ep.url(), path});
	ASSERT_EQ(rw.status, 0) << rw.err;
	std::map<std::string, std::vector<std::pair<labels, std::vector<double>>>> by_name;
	for (const fake_request &q : ep.requests()) {
		std::vector<rw_decoded_series> series;
		ASSERT_TRUE(rw_decode(q.body, series));
		for (const rw_decoded_series &s : series) {
			labels l(s.labels.begin(), s.labels.end());
			std::string name = l["__name__"];
			l.erase("__name__");
			l.erase("host");
			std::vector<double> values;
			for (const auto &[ms, v] : s.samples)
				values.push_back(v);
			by_name[name].push_back({l, values});
		}
	}
	for (const family_row &row : hand_table()) {
		std::string name = std::string(row.family) + (std::string(row.type) == "counter" ? "_total" : "");
		SCOPED_TRACE("remote write " + name + " from " + row.field);
		auto it = by_name.find(name);
		ASSERT_NE(it, by_name.end()) << "no such series name";
		const std::vector<double> *values = nullptr;
		for (const auto &[l, v] : it->second)
			if (has_labels(l, row.which))
				values = values ? values : &v;
		ASSERT_NE(values, nullptr);
		ASSERT_EQ(values->size(), static_cast<size_t>(SAMPLES));
		for (int k = 0; k < SAMPLES; ++k)
			expect_close((*values)[k], raw(row.activity, row.field, k, row.record) * row.factor,
				     "remote-write sample " + std::to_string(k));
	}
	for (const auto &[name, series] : by_name) {
		std::string family = name.size() > 6 && name.ends_with("_total") ? name.substr(0, name.size() - 6) : name;
		bool known = listed.count(family) || INFO.count(name.ends_with("_info") ? name.substr(0, name.size() - 5) : name);
		EXPECT_TRUE(known) << name << " is sent but not in the table";
	}
}

} // namespace
