// Every collector of the activity table on arbitrary pseudo-file content.
//
// The source root is a merge of every fixture tree under tests/fixtures
// plus an empty file at each pseudo-file path that no fixture has.  The
// first input byte picks the activity (among the table's entries with a
// collector, so a collector added to the table is fuzzed without a change
// here); the second picks the file that the first piece of the rest goes
// to; the rest, split at the two bytes 0xff 0xfe, replaces the content of
// that file and of the files after it.  Every other file keeps its
// fixture content.  The activity is counted and sized, its buffer zeroed,
// and its collector run, as the sampling loop does; afterwards it must
// claim no more items than its buffer holds.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "collectors/common/paths.h"
#include "registry/activity.h"
#include "registry/buffers.h"
#include "tests/fuzz/harness.h"
#include "tests/support/fixture_links.h"

namespace fs = std::filesystem;

namespace {

struct source_file {
	std::string host;     // path in the scratch root
	std::string original; // fixture content
	bool dirty = false;
};

std::vector<source_file> files;
std::vector<int> collectable; // positions in the activity table

const char *const known_files[] = {
	PROC_STAT, PROC_UPTIME, PROC_INTERRUPTS, PROC_MEMINFO, PROC_VMSTAT, PROC_LOADAVG,
	PROC_DISKSTATS, PROC_CPUINFO, PROC_SERIAL, PROC_DENTRY_STATE, PROC_FILE_NR, PROC_INODE_STATE,
	PROC_PTY_NR, PROC_NET_DEV, PROC_NET_SNMP, PROC_NET_SNMP6, PROC_NET_SOCKSTAT, PROC_NET_SOCKSTAT6,
	PROC_NET_RPC_NFS, PROC_NET_RPC_NFSD, PROC_NET_SOFTNET, PROC_PRESSURE_CPU, PROC_PRESSURE_IO,
	PROC_PRESSURE_MEMORY, ETC_MTAB,
};

bool is_tree_root(const fs::path &d)
{
	for (const char *top : {"proc", "sys", "etc", "dev"})
		if (fs::is_directory(d / top))
			return true;
	return false;
}

void merge_fixtures(const fs::path &root)
{
	fs::path fixtures = fs::path(LORV_SOURCE_DIR) / "tests/fixtures";
	std::vector<fs::path> trees;
	for (const auto &scenario : fs::directory_iterator(fixtures)) {
		if (!scenario.is_directory())
			continue;
		if (is_tree_root(scenario.path()))
			trees.push_back(scenario.path());
		for (const auto &sub : fs::directory_iterator(scenario.path()))
			if (sub.is_directory() && is_tree_root(sub.path()))
				trees.push_back(sub.path());
	}
	std::sort(trees.begin(), trees.end());
	// Trees are laid over each other; where two disagree on what a path
	// is (a link in one, a directory in another), the first one stays.
	for (const fs::path &t : trees) {
		for (auto it = fs::recursive_directory_iterator(t); it != fs::recursive_directory_iterator();
		     ++it) {
			fs::path dest = root / fs::relative(it->path(), t);
			std::error_code ec;
			fs::file_status here = fs::symlink_status(dest, ec);
			if (it->is_symlink()) {
				if (!fs::exists(here))
					fs::copy_symlink(it->path(), dest, ec);
			} else if (it->is_directory()) {
				if (!fs::exists(here))
					fs::create_directories(dest, ec);
				else if (!fs::is_directory(here))
					it.disable_recursion_pending();
			} else if (!fs::exists(here) || fs::is_regular_file(here)) {
				fs::copy_file(it->path(), dest, fs::copy_options::overwrite_existing, ec);
			}
		}
		create_listed_links(t, root);
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	quiet_program_output();
	fs::path root = scratch_dir() + "/root";
	fs::create_directories(root);
	merge_fixtures(root);
	for (const char *p : known_files) {
		fs::path host = root / (p + 1);
		if (!fs::exists(host)) {
			fs::create_directories(host.parent_path());
			write_whole_file(host, nullptr, 0);
		}
	}
	for (const auto &e : fs::recursive_directory_iterator(root))
		if (e.is_regular_file() && !e.is_symlink())
			files.push_back({e.path().string(), read_whole_file(e.path().string())});
	std::sort(files.begin(), files.end(),
		  [](const source_file &a, const source_file &b) { return a.host < b.host; });
	set_source_root(root.string());

	for (int i = 0; i < NR_ACT; ++i)
		if (activity_table[i].collect)
			collectable.push_back(i);
	if (collectable.empty() || files.empty())
		std::abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	int pos = collectable[data[0] % collectable.size()];
	size_t first = data[1] % files.size();

	std::vector<std::string> pieces;
	std::string cur;
	for (size_t i = 2; i < size; ++i) {
		if (data[i] == 0xff && i + 1 < size && data[i + 1] == 0xfe) {
			pieces.push_back(cur);
			cur.clear();
			++i;
		} else {
			cur.push_back(static_cast<char>(data[i]));
		}
	}
	pieces.push_back(cur);
	if (pieces.size() > files.size())
		pieces.resize(files.size());

	std::vector<bool> assigned(files.size(), false);
	for (size_t k = 0; k < pieces.size(); ++k) {
		size_t i = (first + k) % files.size();
		assigned[i] = true;
		write_whole_file(files[i].host, reinterpret_cast<const uint8_t *>(pieces[k].data()),
				 pieces[k].size());
		files[i].dirty = true;
	}
	for (size_t i = 0; i < files.size(); ++i) {
		if (!assigned[i] && files[i].dirty) {
			write_whole_file(files[i].host, reinterpret_cast<const uint8_t *>(files[i].original.data()),
					 files[i].original.size());
			files[i].dirty = false;
		}
	}

	reset_activity_table();
	for (activity_desc &a : activity_table)
		a.options &= ~ACT_SELECTED;
	activity_desc &a = activity_table[pos];
	a.options |= ACT_SELECTED;
	int status = run_catching_exit([] { allocate_activity_buffers(); });
	if (status == -1 && (a.options & ACT_SELECTED)) {
		if (a.buffer && a.items > 0) {
			int64_t bytes = activity_buffer_bytes(a, a.items_allocated);
			if (bytes > 0)
				std::memset(a.buffer, 0, static_cast<size_t>(bytes));
		}
		status = run_catching_exit([&] { a.collect(&a); });
		if (status == -1)
			FUZZ_CHECK(a.items <= a.items_allocated);
	}
	close_stray_fds();
	reset_activity_table();
	return 0;
}
