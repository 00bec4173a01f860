// Writing the data file: head, records, the -L lock, and the opening and
// validation of the output file.
//
// The data file knows nothing of the command line: the caller passes the
// file options (lock, force, daily name) and the facts a head records
// (version, clock-tick rate, processor count, comment); the lock held on
// the output file is this code's own state.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "base/io.h"
#include "datafile/format.h"

// The current record header, filled by the sampling loop (and by
// write_special_record) and written by write_sample.
extern sample_header current_sample_header;

// The header of an existing file read by open_output_file.
extern data_file_header file_header;

// How an output file is opened.
struct output_options {
	bool lock = false;  // -L: the exclusive advisory lock
	bool force = false; // -F: start anew what cannot be appended to
	bool daily = false; // a daily file name: a file of another month is reused
};

// What a head and the special records carry besides the selection.
struct head_facts {
	const char *version = "";     // "12.6.0": up to four dotted numbers
	int32_t ticks_per_second = -1; // the clock-tick rate
	uint32_t cpu_items = 0;       // processors plus one
	const char *comment = nullptr; // COMMENT_LEN bytes, NUL-padded (REC_COMMENT)
};

// What a write does about the -L lock when it does not hold it yet.
enum class lock_policy : uint8_t {
	none,            // no lock (standard output, or no -L)
	skip_when_busy,  // a sample: not written while another process holds it
	wait_briefly,    // a special record: waits up to 2 seconds, then the flock error
	fatal_when_busy, // the flock error at once
};

// open_output_file under -L: another writer holds the lock of a file that
// it is starting (an empty file, or a head cut short).  Nothing is open;
// the caller skips its samples and opens the file again later.
inline constexpr int OUTPUT_BUSY = -2;

// Builds and writes the head (preamble, header, activity list of the
// selected activities in id_sequence order) to fd.  Does not return on a
// write failure.
void write_file_header(int fd, const head_facts &facts);

// The -L lock: 0 when no lock is wanted or it was taken; 1 when the file is
// locked elsewhere and the policy is skip_when_busy.  Taking the lock of an
// appended file first checks what other writers appended since this
// process last saw its end (see open_output_file).
int lock_output_file(int fd, lock_policy policy);

// Whether this process holds the lock of the current output file.
bool output_file_locked();

// Writes current_sample_header and the payload of every selected activity.
void write_sample(int fd, lock_policy policy);

// Writes a REC_RESTART (payload facts.cpu_items) or REC_COMMENT (payload
// facts.comment) record.
void write_special_record(int fd, uint8_t type, const head_facts &facts, lock_policy policy);

[[noreturn]] void report_write_error();

// Opens (appending to a valid file, creating a missing or empty one) and
// returns the descriptor; -1 when path is empty; OUTPUT_BUSY (only under
// -L) when another writer is starting the file.
int open_output_file(const char *path, const output_options &opt, const head_facts &facts);
int create_output_file(const char *path, const output_options &opt, const head_facts &facts);
[[noreturn]] void report_invalid_file(int fd, const void *preamble, const char *path, ssize_t bytes_read);

// What follows the last whole record of a file.
enum class tail_kind : uint8_t {
	none,   // nothing: the file ends on a whole record
	zero,   // only zero bytes (a length grown without its data): may be cut
	torn,   // a sound record cut short by the end of the file: may be cut
	damage, // anything else: bytes inside the file that are no record
};

struct records_walk {
	int64_t end;    // the end of the last whole record
	tail_kind tail; // what follows it
	uint8_t last_type = 0; // the type of the last whole record, 0 when none
};

// Walks the records of an open file from offset `from` (where a record
// starts), framed by list (count entries), with the bounds of the activity
// table.  Reads the file in large chunks, not record by record; holds at
// most one record (MAX_RECORD_BYTES) in memory.
records_walk walk_records(int fd, const activity_entry *list, uint32_t count, int64_t from);

// The end of the last whole record when what follows it may be cut (the
// file length when nothing follows); -1 when damage follows.
int64_t whole_records_end(int fd, const activity_entry *list, uint32_t count, int64_t records_start);
