// The fixture machine of the golden runs and the damaged files made from
// a file it wrote: shared by the golden tests and by the program that
// writes the damaged files again (tests/tools/make_corrupt_files.cpp).
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "collectors/common/paths.h"
#include "datafile/format.h"
#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace golden {

namespace fs = std::filesystem;

// A path under tests/fixtures of the source tree.
std::string source_path(const std::string &rel);
void write_bytes(const std::string &path, const std::string &bytes);

// The fixture machine, ready to be mounted: its /dev, /proc and the /sys
// subtrees lorv reads.  /sys itself stays a sysfs for the sensors library;
// whole /sys/class and /sys/bus are covered because a host may lack
// fc_host, hwmon or usb, which could then not be covered one by one.
class machine {
public:
	machine()
	{
		root_.copy_fixture("machine");
		root_.mkdir("/dev/shm");
		root_.write("/dev/null", "");
		mounts_ = {
			{"/dev/null", root_.host_path("/dev/null")},
			{root_.host_path("/dev"), "/dev"},
			{root_.host_path("/sys/class"), "/sys/class"},
			{root_.host_path("/sys/bus"), "/sys/bus"},
			{root_.host_path("/sys/block"), "/sys/block"},
			{root_.host_path("/sys/devices/system/cpu"), "/sys/devices/system/cpu"},
			{root_.host_path("/proc"), "/proc"},
		};
		std::error_code ec;
		const fs::path link = fs::read_symlink("/etc/mtab", ec);
		if (ec)
			mounts_.push_back({root_.host_path("/etc/mtab"), "/etc/mtab"});
		else if (link != "/proc/mounts" && link != "../proc/mounts" &&
			 link != "/proc/self/mounts" && link != "../proc/self/mounts")
			why_not_ = "/etc/mtab points to " + link.string() + ", which a fixture /proc cannot stand for";
	}

	// Why this host cannot stand the machine up ("" when it can).
	const std::string &why_not() const { return why_not_; }

	// A path of the machine's tree as this process sees it.
	std::string host_path(const std::string &path) const { return root_.host_path(path); }

	// Runs a command on the machine, after mounting its two filesystems of
	// known size (tmpfs: every block free, one inode per directory) and
	// making the mount point of an entry that repeats a device.
	run_result run(const std::vector<std::string> &argv, const std::string &stdin_data = "") const
	{
		std::vector<std::string> sh = {
			"/bin/sh", "-c",
			"mount -t tmpfs -o size=8m,nr_inodes=1000 lorvshm /dev/shm &&"
			" mkdir /dev/shm/cache /dev/shm/bound &&"
			" mount -t tmpfs -o size=4m,nr_inodes=500 lorvcache /dev/shm/cache &&"
			" exec \"$@\"",
			"sh"};
		for (size_t i = 0; i < argv.size(); ++i)
			sh.push_back(i == 0 && argv[i].find('/') == std::string::npos ? binary_path(argv[i])
										      : argv[i]);
		run_result res = run_isolated(sh, {.mounts = mounts_, .stdin_data = stdin_data});
		res.err = without_sanitizer_notes(res.err);
		return res;
	}

	// Runs lorvdump as on the machine: the links of its block devices
	// (/sys/dev/block) name the disks of the files it wrote.
	run_result dump(const std::vector<std::string> &args, const std::string &stdin_data = "") const
	{
		std::vector<std::string> argv = {"lorvdump"};
		argv.insert(argv.end(), args.begin(), args.end());
		std::vector<bind_mount> mounts;
		if (fs::is_directory(SYS_DEV_BLOCK))
			mounts.push_back({root_.host_path(SYS_DEV_BLOCK), SYS_DEV_BLOCK});
		return run_isolated(argv, {.mounts = mounts, .stdin_data = stdin_data});
	}

	// A sanitizer build warns ("==PID==WARNING: ...") that the fixture
	// /proc has no /proc/self/exe, and about the stack of an exit; those
	// lines are not the program's.
	static std::string without_sanitizer_notes(const std::string &err)
	{
		std::string out;
		for (size_t pos = 0; pos < err.size();) {
			size_t eol = err.find('\n', pos);
			eol = eol == std::string::npos ? err.size() : eol + 1;
			std::string line = err.substr(pos, eol - pos);
			const bool note = (line.rfind("==", 0) == 0 && line.find("==WARNING: ") != std::string::npos) ||
					  line.rfind("False positive error reports may follow", 0) == 0 ||
					  line.rfind("For details see https://github.com/google/sanitizers", 0) == 0;
			if (!note)
				out += line;
			pos = eol;
		}
		return out;
	}

private:
	fixture_root root_;
	std::vector<bind_mount> mounts_;
	std::string why_not_;
};

#define MACHINE_OR_SKIP(m)                                                     \
	LORV_REQUIRE_NAMESPACES();                                             \
	golden::machine m;                                                     \
	if (!m.why_not().empty())                                              \
	GTEST_SKIP() << m.why_not()

// ---------------------------------------------------------------------------
// Damaged files.  They are made from a small file that lorv wrote on the
// machine (two samples of A_PCSW and the counted A_SERIAL), with the host
// and clock fields of its header set to fixed values, and one fault each.

std::string corrupt_path(const std::string &name);
file_preamble *preamble_of(std::string &f);
// A copy of the struct at offset off of f, written back when it goes out
// of scope: the head's header and the records' headers do not lie at
// offsets aligned for their 64-bit fields.
template <class T>
class in_place {
public:
	in_place(std::string &f, size_t off) : f_(f), off_(off) { std::memcpy(&v_, f.data() + off, sizeof v_); }
	~in_place() { std::memcpy(f_.data() + off_, &v_, sizeof v_); }
	in_place(const in_place &) = delete;
	in_place &operator=(const in_place &) = delete;
	T *operator->() { return &v_; }
	T &operator*() { return v_; }

private:
	std::string &f_;
	size_t off_;
	T v_;
};

in_place<data_file_header> header_of(std::string &f);
activity_entry *entry_of(std::string &f, size_t i);
constexpr size_t head_size(size_t entries)
{
	return sizeof(file_preamble) + sizeof(data_file_header) + entries * sizeof(activity_entry);
}

enum class outcome {
	invalid,   // "Invalid system activity file: PATH", status 3
	no_append, // "Cannot append data to that file (PATH)", status 1
	appended,  // appended to: the whole records stay, one sample more
	anew,      // a head cut short: started anew as an empty file, no message
};

// What lorvdump makes of a file.
enum class decoded {
	whole,   // status 0, "complete": true
	torn,    // a record cut short: status 1, "complete": false
	damaged, // not a file of this format or a damaged head: status 1
};

struct corrupt_case {
	const char *name;
	std::function<void(std::string &)> damage;
	outcome plain;     // without -F
	outcome forced;    // with -F (invalid stays invalid; no_append means kept aside
	                   // as PATH.damaged and started anew)
	decoded dump;
};

const std::vector<corrupt_case> &corrupt_cases();

// The file every damaged one starts from; empty when lorv failed.
std::string make_base_file(const machine &m);

} // namespace golden
