// The sample's snapshot of its sources.
//
// Several collectors read the same pseudo-file in one sample (/proc/stat
// four times, /proc/meminfo, /proc/vmstat, /proc/net/dev, /proc/diskstats
// and the pressure files two or three times, /proc/net/snmp and snmp6 once
// for each of their activities).  Within a snapshot scope a
// source is read at most once: the first collector that takes it opens it
// through the source root, reads it to its end into a buffer of its own and
// closes it, all within that call; later takes in the same scope get the
// same bytes, which each collector splits with its own line size
// (line_source), so every collector sees exactly what a read of its own
// would have given at that moment.
//
// The sampling loop and the counting pass each open one scope
// (source_snapshot_scope); the buffers live for the whole run, grow when a
// source is larger than before and are never freed per sample.  Outside a
// scope (a collector called on its own, as tests and tools do) every take
// reads the file afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The sources that are taken through the snapshot.
enum class source : uint8_t {
	stat,
	meminfo,
	vmstat,
	diskstats,
	net_dev,
	pressure_cpu,
	pressure_io,
	pressure_memory,
	serial,
	net_snmp,
	net_snmp6,
	net_sockstat,
	net_sockstat6,
	net_nfs,
	net_nfsd,
	net_softnet,
	interrupts,
	count_
};

// A source as the snapshot holds it.
struct source_bytes {
	bool opened = false;  // false: the file could not be opened
	int error = 0;        // the errno of that failed open
	std::string_view text; // the whole file as read, valid until the next take of it
};

// The bytes of src in the current scope, reading it when this is its first
// take (or when no scope is open).
source_bytes take_source(source src);

// The same by path: one of the sources' paths above takes that source; any
// other path is read afresh at every call, into a buffer of its own that
// the next such call reuses.
source_bytes take_source_path(const char *path);

// Opens a scope: every source is read again on its next take.  Scopes
// nest; only the outermost one clears the snapshot.
void begin_source_snapshot();
// Closes a scope; when the outermost one closes, takes read afresh again.
void end_source_snapshot();

struct source_snapshot_scope {
	source_snapshot_scope() { begin_source_snapshot(); }
	~source_snapshot_scope() { end_source_snapshot(); }
	source_snapshot_scope(const source_snapshot_scope &) = delete;
	source_snapshot_scope &operator=(const source_snapshot_scope &) = delete;
};

// Number of the current outermost scope, 0 outside any scope: state that
// other per-sample caches (the by-id links of the disk collector) compare
// with the number they were filled under.
uint64_t source_snapshot_number();
