/*
 * Builds a throwaway directory tree that imitates the /proc, /sys, /dev and /etc entries of a
 * machine with a chosen number of processors, disks, interfaces and interrupt lines. The
 * constructor does all the work: it composes each text, often in a string stream, and hands it to
 * put. The destructor deletes the tree, so the path from root() is usable only while the object
 * lives. Figures are constants or simple functions of an index, so the same shape gives the same
 * text, except for four network counter files copied from the running machine.
 */
#include "bench/machine_tree.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The path starts with a slash and is joined as a string: the / operator of fs::path would drop
// root in front of an absolute path and aim at the real /proc. An existing file is truncated.
void put(const std::string &root, const std::string &path, const std::string &text)
{
	fs::path p = root + path;
	fs::create_directories(p.parent_path());
	std::ofstream(p, std::ios::binary) << text;
}

// Fixed sources whose size does not depend on the machine's shape, written
// as a small live machine shows them.
const char MEMINFO[] =
	"MemTotal:       263857664 kB\nMemFree:        201330184 kB\n"
	"MemAvailable:   240112344 kB\nBuffers:          1183200 kB\n"
	"Cached:         34877048 kB\nSwapCached:            0 kB\n"
	"Active:         21458104 kB\nInactive:       32981352 kB\n"
	"Active(anon):   18101364 kB\nInactive(anon):        0 kB\n"
	"Active(file):    3356740 kB\nInactive(file): 32981352 kB\n"
	"Unevictable:       30824 kB\nMlocked:           27752 kB\n"
	"SwapTotal:       8388604 kB\nSwapFree:        8388604 kB\n"
	"Zswap:                 0 kB\nZswapped:              0 kB\n"
	"Dirty:               884 kB\nWriteback:             0 kB\n"
	"AnonPages:      18404676 kB\nMapped:          2451356 kB\n"
	"Shmem:             47164 kB\nKReclaimable:    2734256 kB\n"
	"Slab:            4418164 kB\nSReclaimable:    2734256 kB\n"
	"SUnreclaim:      1683908 kB\nKernelStack:       61072 kB\n"
	"PageTables:       142088 kB\nSecPageTables:         0 kB\n"
	"NFS_Unstable:          0 kB\nBounce:                0 kB\n"
	"WritebackTmp:          0 kB\nCommitLimit:    140317436 kB\n"
	"Committed_AS:   40138128 kB\nVmallocTotal:   34359738367 kB\n"
	"VmallocUsed:      598364 kB\nVmallocChunk:          0 kB\n"
	"Percpu:           462848 kB\nHardwareCorrupted:     0 kB\n"
	"AnonHugePages:   8761344 kB\nShmemHugePages:        0 kB\n"
	"ShmemPmdMapped:        0 kB\nFileHugePages:         0 kB\n"
	"FilePmdMapped:         0 kB\nHugePages_Total:       0\n"
	"HugePages_Free:        0\nHugePages_Rsvd:        0\n"
	"HugePages_Surp:        0\nHugepagesize:       2048 kB\n"
	"Hugetlb:               0 kB\nDirectMap4k:     3891060 kB\n"
	"DirectMap2M:    150528000 kB\nDirectMap1G:    115343360 kB\n";

// Figures follow a fixed sequence, so the text is the same on every run: 1000003, 7000021,
// 49000147, 343001029, then 2401007203 mod 987654321 = 425698561.
std::string vmstat()
{
	static const char *const keys[] = {
		"nr_free_pages", "nr_zone_inactive_anon", "nr_zone_active_anon", "nr_zone_inactive_file",
		"nr_zone_active_file", "nr_zone_unevictable", "nr_zone_write_pending", "nr_mlock",
		"nr_bounce", "nr_zspages", "nr_free_cma", "numa_hit", "numa_miss", "numa_foreign",
		"numa_interleave", "numa_local", "numa_other", "nr_inactive_anon", "nr_active_anon",
		"nr_inactive_file", "nr_active_file", "nr_unevictable", "nr_slab_reclaimable",
		"nr_slab_unreclaimable", "nr_isolated_anon", "nr_isolated_file", "workingset_nodes",
		"nr_anon_pages", "nr_mapped", "nr_file_pages", "nr_dirty", "nr_writeback",
		"nr_writeback_temp", "nr_shmem", "nr_shmem_hugepages", "nr_file_hugepages",
		"nr_anon_transparent_hugepages", "nr_vmscan_write", "nr_vmscan_immediate_reclaim",
		"nr_dirtied", "nr_written", "nr_kernel_misc_reclaimable", "nr_foll_pin_acquired",
		"nr_foll_pin_released", "nr_kernel_stack", "nr_page_table_pages", "nr_swapcached",
		"nr_dirty_threshold", "nr_dirty_background_threshold", "pgpgin", "pgpgout", "pswpin",
		"pswpout", "pgalloc_dma", "pgalloc_dma32", "pgalloc_normal", "pgalloc_movable",
		"allocstall_dma", "allocstall_dma32", "allocstall_normal", "allocstall_movable",
		"pgfree", "pgactivate", "pgdeactivate", "pglazyfree", "pgfault", "pgmajfault",
		"pglazyfreed", "pgrefill", "pgreuse", "pgsteal_kswapd", "pgsteal_direct",
		"pgsteal_khugepaged", "pgdemote_kswapd", "pgdemote_direct", "pgscan_kswapd",
		"pgscan_direct", "pgscan_khugepaged", "pgscan_direct_throttle", "pgscan_anon",
		"pgscan_file", "pgsteal_anon", "pgsteal_file", "zone_reclaim_failed", "pginodesteal",
		"slabs_scanned", "kswapd_inodesteal", "kswapd_low_wmark_hit_quickly",
		"kswapd_high_wmark_hit_quickly", "pageoutrun", "pgrotated", "drop_pagecache",
		"drop_slab", "oom_kill", "numa_pte_updates", "numa_huge_pte_updates",
		"numa_hint_faults", "numa_hint_faults_local", "numa_pages_migrated", "pgmigrate_success",
		"pgmigrate_fail", "thp_migration_success", "compact_migrate_scanned",
		"compact_free_scanned", "compact_isolated", "compact_stall", "compact_fail",
		"compact_success", "htlb_buddy_alloc_success", "htlb_buddy_alloc_fail",
		"unevictable_pgs_culled", "unevictable_pgs_scanned", "unevictable_pgs_rescued",
		"unevictable_pgs_mlocked", "unevictable_pgs_munlocked", "unevictable_pgs_cleared",
		"unevictable_pgs_stranded", "thp_fault_alloc", "thp_fault_fallback",
		"thp_collapse_alloc", "thp_split_page", "thp_zero_page_alloc", "balloon_inflate",
		"balloon_deflate", "swap_ra", "swap_ra_hit", "direct_map_level2_splits",
		"direct_map_level3_splits", "nr_unstable"};
	std::string s;
	unsigned long v = 1000003;
	for (const char *k : keys) {
		s += k;
		s += ' ';
		s += std::to_string(v);
		s += '\n';
		// The remainder keeps each figure to nine digits at most; the product stays below 7e9,
		// which a 64-bit unsigned long holds.
		v = v * 7 % 987654321;
	}
	return s;
}

// Gives sda for 0, sdz for 25, sdaa for 26 and sdbl for 63. The scheme holds for 0 to 701 (sdzz);
// beyond that the first letter would run past 'z'.
std::string disk_name(int i)
{
	// sda .. sdz, sdaa ..
	std::string n = "sd";
	// 26 / 26 is 1 and must give 'a', hence the - 1.
	if (i >= 26)
		n += static_cast<char>('a' + i / 26 - 1);
	n += static_cast<char>('a' + i % 26);
	return n;
}

// Zero padding makes the result 16 digits for any value, so a caller can cut it at a fixed
// position.
std::string hex16(unsigned long long v)
{
	char b[17];
	std::snprintf(b, sizeof b, "%016llx", v);
	return b;
}

} // namespace

// LARGE_MACHINE at 1/8 becomes 32 processors, 8 disks, 4 interfaces and 25 interrupt lines. den
// must not be zero.
machine_shape scaled(const machine_shape &s, int num, int den)
{
	// Multiplying before dividing keeps the fraction: 200 * 1 / 8 is 25, where 1 / 8 alone would
	// be 0. A result of zero, as from 4 * 1 / 8, is raised to 1.
	auto f = [&](int v) { return v * num / den > 0 ? v * num / den : 1; };
	return {f(s.cpus), f(s.disks), f(s.interfaces), f(s.irq_lines)};
}

machine_tree::machine_tree(const machine_shape &shape) : shape_(shape)
{
	// mkdtemp writes the unique suffix into this array, so it must be writable and not a pointer
	// to a literal.
	char tmpl[] = "/tmp/lorv-bench-machine-XXXXXX";
	if (!mkdtemp(tmpl)) {
		std::perror("mkdtemp");
		std::exit(1);
	}
	root_ = tmpl;
	const std::string &r = root_;
	const int P = shape.cpus;

	put(r, "/proc/uptime", "350735.47 234388.90\n");
	put(r, "/proc/loadavg", "3.52 2.97 2.41 5/1894 3411206\n");

	std::ostringstream st;
	st << "cpu  81234567 12345 9876543 987654321 123456 0 234567 0 0 0\n";
	for (int c = 0; c < P; ++c)
		st << "cpu" << c << " 317322 48 38580 3858025 482 0 916 0 0 0\n";
	st << "intr 2147483648";
	// The row's length grows with irq_lines on top of a fixed 200 figures, 400 for the large
	// machine. The figures cycle below 1000: 0, 37, 74 and so on to 999 at i = 27, then 36. The
	// leading total is a constant, not their sum.
	for (int i = 0; i < 200 + shape.irq_lines; ++i)
		st << ' ' << (i * 37 % 1000);
	st << "\nctxt 4294967296\nbtime 1767225600\nprocesses 3411206\n"
	      "procs_running 5\nprocs_blocked 0\n"
	      "softirq 191817161 12 81234567 1234 4567890 123456 0 234567 56789012 0 4567890\n";
	put(r, "/proc/stat", st.str());

	std::ostringstream ci;
	for (int c = 0; c < P; ++c) {
		// The directories stay empty; their names alone carry the processor count.
		fs::create_directories(r + "/sys/devices/system/cpu/cpu" + std::to_string(c));
		ci << "processor\t: " << c << "\nvendor_id\t: GenuineBench\ncpu MHz\t\t: 2400.000\n"
		   << "cache size\t: 512 KB\n\n";
	}
	put(r, "/proc/cpuinfo", ci.str());

	// The five leading spaces match the width of the "%4d:" row labels, so the CPU headings stand
	// over their columns.
	std::ostringstream in;
	in << "     ";
	for (int c = 0; c < P; ++c) {
		char col[16];
		std::snprintf(col, sizeof col, " %10s", ("CPU" + std::to_string(c)).c_str());
		in << col;
	}
	in << '\n';
	// This table grows with the product of lines and processors: 200 by 256 gives 51200 cells of
	// 11 characters.
	for (int k = 0; k < shape.irq_lines; ++k) {
		char name[16];
		std::snprintf(name, sizeof name, "%4d:", k);
		in << name;
		for (int c = 0; c < P; ++c) {
			char v[16];
			std::snprintf(v, sizeof v, " %10u", static_cast<unsigned>((k + 1) * 1000 + c));
			in << v;
		}
		in << "  IR-PCI-MSI 524288-edge      nvme0q" << k << '\n';
	}
	put(r, "/proc/interrupts", in.str());

	put(r, "/proc/meminfo", MEMINFO);
	put(r, "/proc/vmstat", vmstat());
	put(r, "/proc/sys/fs/dentry-state", "982942\t881900\t45\t0\t41711\t0\n");
	put(r, "/proc/sys/fs/file-nr", "12944\t0\t9223372036854775807\n");
	put(r, "/proc/sys/fs/inode-state", "741327\t120\t0\t0\t0\t0\t0\n");
	put(r, "/proc/sys/kernel/pty/nr", "12\n");
	put(r, "/proc/tty/driver/serial",
	    "serinfo:1.0 driver revision:\n"
	    "0: uart:16550A port:000003F8 irq:4 tx:1234 rx:56 RTS|DTR\n"
	    "1: uart:16550A port:000002F8 irq:3 tx:0 rx:0\n"
	    "2: uart:unknown port:000003E8 irq:4\n3: uart:unknown port:000002E8 irq:3\n");

	std::ostringstream ds, mt;
	// Each disk adds two diskstats rows, one mtab row, four by-id links and its directories, all
	// under the name from disk_name.
	for (int d = 0; d < shape.disks; ++d) {
		std::string n = disk_name(d);
		// Sixteen disks share a major number and their minors lie 16 apart, leaving room for the
		// partition at minor + 1. Disk 17 gets 65 and 16, its partition 65 and 17.
		int major = 8 + (d / 16) * 57, minor = (d % 16) * 16;
		ds << "   " << major << "   " << minor << ' ' << n
		   << " 1234567 2345 98765432 456789 7654321 8765 87654321 987654 0 1234567 1444443"
		      " 3456 0 234567 789 56789 12345\n";
		ds << "   " << major << "   " << minor + 1 << ' ' << n << "1"
		   << " 123456 234 9876543 45678 765432 876 8765432 98765 0 123456 144444"
		      " 345 0 23456 78 5678 1234\n";
		fs::create_directories(r + "/sys/block/" + n + "/device");
		fs::create_directories(r + "/sys/block/" + n + "/" + n + "1");
		// The sum fits in eight hex digits, so substr(8) drops only zeros: disk 0 ends in
		// a1b2c3d4, disk 1 in a1b2c3d5.
		std::string w = "wwn-0x5000c500" + hex16(0xa1b2c3d4ULL + static_cast<unsigned>(d)).substr(8);
		fs::create_directories(r + "/dev/disk/by-id");
		// The target is relative to /dev/disk/by-id and so points at /dev inside the tree, where
		// an absolute one would name the real machine's disk. No device node is created, so the
		// links serve for their text, not for opening.
		fs::create_symlink("../../" + n, r + "/dev/disk/by-id/" + w);
		fs::create_symlink("../../" + n + "1", r + "/dev/disk/by-id/" + w + "-part1");
		fs::create_symlink("../../" + n, r + "/dev/disk/by-id/ata-BENCH_DISK_" + std::to_string(d));
		fs::create_symlink("../../" + n + "1",
				   r + "/dev/disk/by-id/ata-BENCH_DISK_" + std::to_string(d) + "-part1");
		// A plain directory stands in for the mount, so file system statistics taken here are
		// those of the file system holding the tree. The mtab row names the path without the root.
		fs::create_directories(r + "/mnt/d" + std::to_string(d));
		mt << "/dev/" << n << "1 /mnt/d" << d << " ext4 rw,relatime 0 0\n";
	}
	// These eight idle rows do not scale: the large machine has 2 * 64 + 8 = 136 rows in all.
	for (int d = 0; d < 8; ++d)
		ds << "   7       " << d << " loop" << d << " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
	put(r, "/proc/diskstats", ds.str());
	mt << "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n";
	put(r, "/etc/mtab", mt.str());

	std::ostringstream nd;
	nd << "Inter-|   Receive                                                |  Transmit\n"
	      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n";
	nd << "    lo: 9876543210 12345678    0    0    0     0          0         0 9876543210 12345678    0    0    0     0       0          0\n";
	// The loopback row above is extra, so 32 interfaces make 33 rows. Only the eth entries get
	// duplex and speed files.
	for (int i = 0; i < shape.interfaces; ++i) {
		std::string n = "eth" + std::to_string(i);
		char l[256];
		std::snprintf(l, sizeof l,
			      "%6s: 123456789012 98765432    1    2    0     0          0      1234 "
			      "234567890123 87654321    0    0    0     0       0          0\n",
			      n.c_str());
		nd << l;
		put(r, "/sys/class/net/" + n + "/duplex", "full\n");
		put(r, "/sys/class/net/" + n + "/speed", "25000\n");
	}
	put(r, "/sys/class/net/lo/operstate", "unknown\n");
	put(r, "/proc/net/dev", nd.str());

	std::ostringstream sn;
	for (int c = 0; c < P; ++c) {
		char l[160];
		// Thirteen hex fields of eight digits, the last being the processor number: CPU 255 ends
		// in 000000ff. A row takes 117 characters, within the buffer.
		std::snprintf(l, sizeof l,
			      "%08x %08x %08x 00000000 00000000 00000000 00000000 00000000 00000000 "
			      "00000000 00000000 %08x %08x\n",
			      0x12345 + c, c % 3, 0x40 + c, 0, c);
		sn << l;
	}
	put(r, "/proc/net/softnet_stat", sn.str());

	put(r, "/proc/net/sockstat",
	    "sockets: used 1894\nTCP: inuse 120 orphan 0 tw 35 alloc 130 mem 12\n"
	    "UDP: inuse 14 mem 8\nUDPLITE: inuse 0\nRAW: inuse 1\nFRAG: inuse 0 memory 0\n");
	put(r, "/proc/net/sockstat6",
	    "TCP6: inuse 40\nUDP6: inuse 6\nUDPLITE6: inuse 0\nRAW6: inuse 1\nFRAG6: inuse 0 memory 0\n");
	put(r, "/proc/pressure/cpu",
	    "some avg10=1.23 avg60=0.98 avg300=0.76 total=123456789\n"
	    "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
	put(r, "/proc/pressure/io",
	    "some avg10=0.45 avg60=0.33 avg300=0.21 total=23456789\n"
	    "full avg10=0.12 avg60=0.10 avg300=0.08 total=12345678\n");
	put(r, "/proc/pressure/memory",
	    "some avg10=0.00 avg60=0.01 avg300=0.02 total=3456789\n"
	    "full avg10=0.00 avg60=0.00 avg300=0.01 total=1234567\n");

	// The IP counters are the live machine's own where it has them: their
	// size does not depend on the shape.
	for (const char *f : {"/proc/net/snmp", "/proc/net/snmp6", "/proc/net/rpc/nfs",
			      "/proc/net/rpc/nfsd"}) {
		// Opened without the root, so this reads the running machine. A file it lacks is left out
		// of the tree too.
		std::ifstream live(f, std::ios::binary);
		if (!live)
			continue;
		std::ostringstream all;
		// Copies to the end of the stream without asking for a size, since /proc files commonly
		// report a size of zero.
		all << live.rdbuf();
		put(r, f, all.str());
	}
}

machine_tree::~machine_tree()
{
	// With an error code remove_all does not throw, which matters in a destructor; a failed
	// removal goes unreported. Symlinks are removed, not followed.
	std::error_code ec;
	fs::remove_all(root_, ec);
}
