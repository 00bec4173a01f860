// The one doorway to the pseudo-files.
//
// Every absolute path that lorv reads is a named constant here, and every
// open, opendir, stat, statvfs, access and readlink goes through the src_
// helpers below, which put a process-wide root prefix in front of the path.
// The prefix is empty in production; only tests set it, to run collectors
// on fixture trees.  Fixed path-buffer limits of the collectors apply to the
// unprefixed path, which is what the collectors build.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "base/unique_fd.h"

inline constexpr char PROC_STAT[] = "/proc/stat";
inline constexpr char PROC_UPTIME[] = "/proc/uptime";
inline constexpr char PROC_INTERRUPTS[] = "/proc/interrupts";
inline constexpr char PROC_MEMINFO[] = "/proc/meminfo";
inline constexpr char PROC_VMSTAT[] = "/proc/vmstat";
inline constexpr char PROC_LOADAVG[] = "/proc/loadavg";
inline constexpr char PROC_DISKSTATS[] = "/proc/diskstats";
inline constexpr char PROC_CPUINFO[] = "/proc/cpuinfo";
inline constexpr char PROC_SERIAL[] = "/proc/tty/driver/serial";
inline constexpr char PROC_DENTRY_STATE[] = "/proc/sys/fs/dentry-state";
inline constexpr char PROC_FILE_NR[] = "/proc/sys/fs/file-nr";
inline constexpr char PROC_INODE_STATE[] = "/proc/sys/fs/inode-state";
inline constexpr char PROC_PTY_NR[] = "/proc/sys/kernel/pty/nr";
inline constexpr char PROC_NET_DEV[] = "/proc/net/dev";
inline constexpr char PROC_NET_SNMP[] = "/proc/net/snmp";
inline constexpr char PROC_NET_SNMP6[] = "/proc/net/snmp6";
inline constexpr char PROC_NET_SOCKSTAT[] = "/proc/net/sockstat";
inline constexpr char PROC_NET_SOCKSTAT6[] = "/proc/net/sockstat6";
inline constexpr char PROC_NET_RPC_NFS[] = "/proc/net/rpc/nfs";
inline constexpr char PROC_NET_RPC_NFSD[] = "/proc/net/rpc/nfsd";
inline constexpr char PROC_NET_SOFTNET[] = "/proc/net/softnet_stat";
inline constexpr char PROC_PRESSURE[] = "/proc/pressure";
inline constexpr char PROC_PRESSURE_CPU[] = "/proc/pressure/cpu";
inline constexpr char PROC_PRESSURE_IO[] = "/proc/pressure/io";
inline constexpr char PROC_PRESSURE_MEMORY[] = "/proc/pressure/memory";
inline constexpr char SYS_CPU_DIR[] = "/sys/devices/system/cpu";
inline constexpr char SYS_CLASS_NET[] = "/sys/class/net";
inline constexpr char SYS_BLOCK[] = "/sys/block";
// Links named MAJOR:MINOR to each block device (read by the reporters).
inline constexpr char SYS_DEV_BLOCK[] = "/sys/dev/block";
inline constexpr char SYS_FC_HOST[] = "/sys/class/fc_host";
inline constexpr char SYS_USB_DEVICES[] = "/sys/bus/usb/devices";
inline constexpr char ETC_MTAB[] = "/etc/mtab";
inline constexpr char DEV_DISK_BY_ID[] = "/dev/disk/by-id";

// The root prefix; empty unless a test set it.  The root is copied.
void set_source_root(std::string_view root);
const char *source_root();

// path with the root prefix in front, in a buffer large enough for any
// prefix plus PATH_MAX.  Returns nullptr when the result would not fit.
class rooted_path {
public:
	explicit rooted_path(const char *path);
	const char *c_str() const { return ok_ ? buf_ : nullptr; }
	explicit operator bool() const { return ok_; }

private:
	char buf_[8192];
	bool ok_;
};

int src_open(const char *path, int flags);
DIR *src_opendir(const char *path);
int src_stat(const char *path, struct stat *st);
int src_lstat(const char *path, struct stat *st);
int src_statvfs(const char *path, struct statvfs *st);
int src_access(const char *path, int mode);
ssize_t src_readlink(const char *path, char *buf, size_t size);

// A directory of the sources opened through the root (O_PATH), for a
// collector that reaches many files under it in one call: a walk relative
// to it skips the root prefix and the directory's own components.
unique_fd src_open_dir(const char *path);
// openat, readlinkat and faccessat relative to such a directory.  An
// absolute or empty relative path is refused (EINVAL): it would leave the
// root.
int src_openat(int dir, const char *relative, int flags);
ssize_t src_readlinkat(int dir, const char *relative, char *buf, size_t size);
int src_accessat(int dir, const char *relative, int mode);

// Within its lifetime, src_access and src_open of a path under dir go
// relative to one descriptor of dir, opened at the first such call and
// closed at the end of the scope; where it cannot be opened they take the
// whole path as before.  The results are those of the whole path.  A
// collector that tests a file under one directory for every line of its
// source (A_IO: /sys/block/NAME/device) opens one in its call.  Scopes
// nest; the innermost one whose directory holds the path is used.
//
// The first DIRECT_CALLS calls take the whole path all the same, so that
// a scope that sees only a few (a machine of one busy disk) costs nothing.
// A path whose first component is no entry of the directory (a partition
// under /sys/block) is asked of the kernel all the same: a listing of the
// directory to answer it from cost more than the calls it saved, paced
// samples with their caches cold most of all.
class source_dir_scope {
public:
	static constexpr int DIRECT_CALLS = 4;

	explicit source_dir_scope(const char *dir);
	source_dir_scope(const source_dir_scope &) = delete;
	source_dir_scope &operator=(const source_dir_scope &) = delete;
	~source_dir_scope();

	// The part of path under this scope's directory, or nullptr.
	const char *relative(const char *path) const;
	// The descriptor of the directory, opened now if not yet tried; -1
	// when it cannot be opened.
	int dir();
	// Counts a call under the directory; false while the whole path is
	// still to be taken.
	bool count_call() { return ++calls_ > DIRECT_CALLS; }

	source_dir_scope *outer() const { return outer_; }

private:
	const char *dir_;
	size_t len_;
	int fd_ = -1;
	bool tried_ = false;
	int calls_ = 0;
	source_dir_scope *outer_;
};

// An owned directory stream, closed when it goes out of scope.
class unique_dir {
public:
	explicit unique_dir(DIR *d) : d_(d) {}
	unique_dir(const unique_dir &) = delete;
	unique_dir &operator=(const unique_dir &) = delete;
	~unique_dir();
	DIR *get() const { return d_; }
	explicit operator bool() const { return d_ != nullptr; }

private:
	DIR *d_;
};

// Frequency residency of a processor, under SYS_CPU_DIR/cpuN/.
inline constexpr char SYS_CPU_TIME_IN_STATE[] = "cpufreq/stats/time_in_state";
