#include "collectors/common/snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/fatal.h"
#include "collectors/common/paths.h"

namespace {

// The first buffer of a source: /proc/stat of a 64-processor machine and
// /proc/vmstat fit, so most sources are read with one read(2) and the one
// that sees the end.
constexpr size_t FIRST_CAPACITY = 16384;
// No pseudo-file of a real machine comes near this (/proc/stat of 8192
// processors is about 300 KiB); a source that is larger is read up to here
// and no further, so a hostile file cannot take the memory.
constexpr size_t MAX_SOURCE_BYTES = size_t{64} << 20;

struct snapshot_entry {
	const char *path;
	char *buf = nullptr;
	size_t cap = 0;
	size_t len = 0;
	bool opened = false;
	int error = 0;
	uint64_t taken_in = 0; // the scope it was read in, 0 for none
};

// In the order of the source enumeration.
snapshot_entry entries[] = {
	{PROC_STAT},	      {PROC_MEMINFO},	    {PROC_VMSTAT},	    {PROC_DISKSTATS},
	{PROC_NET_DEV},	      {PROC_PRESSURE_CPU},  {PROC_PRESSURE_IO},  {PROC_PRESSURE_MEMORY},
	{PROC_SERIAL},	      {PROC_NET_SNMP},	    {PROC_NET_SNMP6},	    {PROC_NET_SOCKSTAT},
	{PROC_NET_SOCKSTAT6}, {PROC_NET_RPC_NFS}, {PROC_NET_RPC_NFSD}, {PROC_NET_SOFTNET},
	{PROC_INTERRUPTS},
};
static_assert(std::size(entries) == static_cast<size_t>(source::count_));
// Any other path.
snapshot_entry scratch{nullptr};

int depth;
uint64_t scope_number; // of the current outermost scope, 0 outside
uint64_t scopes_opened;

// Doubles the buffer, within MAX_SOURCE_BYTES; false when it is there.
bool grow(snapshot_entry &e)
{
	if (e.cap >= MAX_SOURCE_BYTES)
		return false;
	size_t cap = e.cap ? e.cap * 2 : FIRST_CAPACITY;
	if (cap > MAX_SOURCE_BYTES)
		cap = MAX_SOURCE_BYTES;
	void *p = std::realloc(e.buf, cap);
	if (!p)
		fatal_errno(4, "realloc");
	e.buf = static_cast<char *>(p);
	e.cap = cap;
	return true;
}

void read_entry(snapshot_entry &e)
{
	e.len = 0;
	unique_fd fd(src_open(e.path, O_RDONLY));
	e.opened = static_cast<bool>(fd);
	e.error = e.opened ? 0 : errno;
	while (fd) {
		if (e.len == e.cap && !grow(e))
			break;
		ssize_t r = read(fd.get(), e.buf + e.len, e.cap - e.len);
		if (r < 0 && errno == EINTR)
			continue;
		// A read error ends the file where it happened, as it ends a
		// stream's reading.
		if (r <= 0)
			break;
		e.len += static_cast<size_t>(r);
	}
}

source_bytes bytes_of(const snapshot_entry &e)
{
	source_bytes b;
	b.opened = e.opened;
	b.error = e.error;
	b.text = std::string_view(e.buf ? e.buf : "", e.len);
	return b;
}

} // namespace

source_bytes take_source(source src)
{
	snapshot_entry &e = entries[static_cast<size_t>(src)];
	if (scope_number == 0 || e.taken_in != scope_number) {
		read_entry(e);
		e.taken_in = scope_number;
	}
	return bytes_of(e);
}

source_bytes take_source_path(const char *path)
{
	for (size_t i = 0; i < std::size(entries); ++i)
		if (std::strcmp(entries[i].path, path) == 0)
			return take_source(static_cast<source>(i));
	scratch.path = path;
	read_entry(scratch);
	scratch.path = nullptr;
	return bytes_of(scratch);
}

void begin_source_snapshot()
{
	if (depth++ == 0)
		scope_number = ++scopes_opened;
}

void end_source_snapshot()
{
	if (depth > 0 && --depth == 0)
		scope_number = 0;
}

uint64_t source_snapshot_number()
{
	return scope_number;
}
