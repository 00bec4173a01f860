// Which recorded fields are cumulative counters, current values (gauges)
// or names of the item, written down from the kernel's documentation of
// each source and not from the collectors' field lists:
//
//   Documentation/filesystems/proc.rst  /proc/stat (cpu times, ctxt,
//       processes, intr), meminfo, vmstat, loadavg, file-nr, dentry-state,
//       inode-state, pty/nr, /proc/net/dev, sockstat, softnet_stat
//   Documentation/admin-guide/iostats.rst  /proc/diskstats: every field a
//       running total but "I/Os currently in progress" (not recorded)
//   Documentation/admin-guide/mm/hugetlbpage.rst  HugePages_* are counts of
//       pages now
//   Documentation/ABI/testing/sysfs-class-net-statistics and
//       sysfs-class-net (speed, duplex: the link now)
//   Documentation/ABI/testing/sysfs-class-fc_host (statistics: counters)
//   Documentation/accounting/psi.rst  "total" is the absolute stall time in
//       microseconds; avg10/60/300 are running averages
//   RFC 4293 / RFC 4022 / RFC 4113 / RFC 2465 / RFC 4292 (the MIB objects
//       of /proc/net/snmp and snmp6, all Counter32/Counter64)
//   Documentation/admin-guide/pm/cpufreq.rst  time_in_state: time spent at
//       each frequency since boot; the frequency names the row
//   Documentation/hwmon/sysfs-interface.rst  readings and limits now
//   drivers/tty/serial/serial_core.c  the icount totals of each port
//   NFS: /proc/net/rpc/nfs and nfsd hold call and packet totals
//   statvfs(3): the state of the filesystem now
//   USB: bMaxPower is the configured draw, bus and ids name the device
//
// Used by the test of every activity's field list and by the export test,
// so that a field given the wrong role in the product fails both.
#pragma once

#include <string_view>

#include "base/layout.h"

// Whether the tables below have a line for the activity: a new activity
// needs one, written from its source's documentation.
bool documented_activity(std::string_view activity);

// The documented role of field `field` of activity `activity` ("A_CPU"),
// false when the table does not list the field.
bool documented_role(std::string_view activity, std::string_view field, field_role *role);

// Every (activity, field) the table lists, for the check that nothing in
// it is stale.
struct documented_field {
	std::string_view activity;
	std::string_view field;
	field_role role;
};
const documented_field *documented_fields(size_t *count);

// What a field does at the limit of its bytes, written down from the
// record layouts of the file format (which fields are long slots, which
// have 4 bytes) and the roles above: a long slot, a 4-byte counter (it
// wraps), a 4-byte gauge or key (it saturates), or none of these.
field_class documented_class(std::string_view activity, std::string_view field);
