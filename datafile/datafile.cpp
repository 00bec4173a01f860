// The data file: the head, the records, the -L lock, and the opening and
// validation of the output file.
//
// Crash safety.  A record has no length and no end marker: a reader walks
// it by the activity list, so one partial record makes every record after
// it unreadable, and a cut in the wrong place destroys whole records.  The
// rules:
//   - a write that fails in the middle of a record cuts the file back to
//     its length before that record (ftruncate) before the program ends;
//   - before appending to an existing file, while holding its flock, the
//     records already there are walked, and what follows the last whole
//     record is classified: zero bytes (a length grown without its data)
//     and a sound record cut short by the end of the file are cut off;
//     anything else (an unknown type, a count beyond its bounds, a second
//     head) is damage inside the file: nothing is cut and the file is not
//     appended to;
//   - under -L, whoever takes the lock of an appended file walks what other
//     writers appended since it last saw the file's end, with the same
//     rules, before it writes: a writer killed in the middle of a record
//     left a torn tail, and appending after it would bury every later
//     record;
//   - -F never destroys records: a file that cannot be appended to and may
//     hold records is renamed aside (NAME.damaged, NAME.damaged.1, ...)
//     before a new file takes its name;
//   - a head cut short (a kill while it was written) holds no record and
//     is started anew like an empty file; a head that fails halfway is cut
//     back to nothing.
// Output files are regular files with one link, opened without following
// a symbolic link: the collector often runs as root in a directory others
// may write to.
//
// Every block is written straight from where it lies (the struct, the
// activity's item count, its sample buffer): no record is assembled in a
// copy.
#include "datafile/datafile.h"

#include "datafile/frame.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <zstd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/daily_name.h"
#include "base/fatal.h"
#include "base/text.h"
#include "registry/activity.h"
#include "registry/buffers.h"

sample_header current_sample_header;
data_file_header file_header;

namespace {

// The current output file as this code knows it.
struct output_state {
	int fd = -1;         // the file whose facts these are
	int locked_fd = -1;  // the descriptor this process holds the -L lock on
	// The end of its last whole record: a record that fails halfway is cut
	// back to it.
	int64_t length = 0;
	// Whether `length` was found by a walk of the records (else it is the
	// length the file had when it was opened).
	bool walked = false;
	// The activity list of an appended file and where its records start,
	// for the walk when the lock is taken.
	bool appended = false;
	activity_entry list[NR_ACT];
	uint32_t count = 0;
	int64_t records_start = 0;
	std::string path;
};
output_state out;

// Sub-items per item accepted in an existing file's activity list, for
// the activities whose sub-items are counted; the others have one.
constexpr uint32_t MAX_ITEMS2 = 4096;

// Chunk of the record walk: large enough that the walk of a day of samples
// is a few dozen reads.
constexpr size_t WALK_CHUNK = 1 << 20;

// How long a special record waits for the lock under -L, and how often it
// tries.
constexpr int LOCK_WAIT_MS = 2000;
constexpr int LOCK_RETRY_MS = 20;

void forget_output()
{
	out.fd = -1;
	out.locked_fd = -1;
	out.length = 0;
	out.walked = false;
	out.appended = false;
	out.count = 0;
	out.records_start = 0;
}

// The write error of every block of a record: the partial record is cut
// off first, so that the file ends on a whole record.
[[noreturn]] void record_write_failed(int fd)
{
	int saved = errno;
	if (fd == out.fd && fd >= 0) {
		struct stat st;
		if (fstat(fd, &st) == 0 && st.st_size > out.length)
			(void)!ftruncate(fd, out.length);
	}
	errno = saved;
	report_write_error();
}

void write_block(int fd, const void *data, ssize_t length, int64_t *written)
{
	if (write_all(fd, data, length) != length)
		record_write_failed(fd);
	*written += length;
}

// The version string split at its dots into up to four bytes.
void parse_version(const char *version, uint8_t out_bytes[4])
{
	const char *p = version;
	for (int i = 0; i < 4 && *p; ++i) {
		unsigned value = 0;
		while (*p >= '0' && *p <= '9')
			value = value * 10 + static_cast<unsigned>(*p++ - '0');
		out_bytes[i] = static_cast<uint8_t>(value);
		if (*p != '.')
			break;
		++p;
	}
}

void write_head_block(int fd, const void *data, ssize_t length)
{
	if (write_all(fd, data, length) != length)
		record_write_failed(fd);
}

ssize_t read_full(int fd, void *data, size_t length)
{
	size_t done = 0;
	while (done < length) {
		ssize_t n = read(fd, static_cast<char *>(data) + done, length - done);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return done ? static_cast<ssize_t>(done) : -1;
		}
		if (n == 0)
			break;
		done += static_cast<size_t>(n);
	}
	return static_cast<ssize_t>(done);
}

bool preamble_is_valid(const file_preamble &p)
{
	return p.signature == FILE_SIGNATURE && p.format_number == FORMAT_NUMBER &&
	       preamble_describes_header(p);
}

bool header_is_valid(const data_file_header &h)
{
	return header_activity_count_is_usable(h) && header_describes_entries_and_records(h);
}

// The tests of one entry of an existing file against the table.  The
// `counted` flag decides whether every record carries an item count for
// the activity, so it must say exactly what write_sample will do.  Items
// and sub-items stay within what the activity can have: the buffers are
// sized from them before anything is collected.
bool entry_is_valid(const activity_entry &e, const bool seen[NR_ACT])
{
	int pos = get_activity_position(e.id, false);
	if (pos < 0 || seen[pos])
		return false;
	const activity_desc &a = activity_table[pos];
	if (e.item_size != a.item_size || e.magic != a.magic)
		return false;
	if (e.items_initial < 1 || static_cast<int64_t>(e.items_initial) > a.items_max)
		return false;
	uint32_t items2_max = a.count2_index >= 0 ? MAX_ITEMS2 : 1;
	if (e.items2 < 1 || e.items2 > items2_max)
		return false;
	for (int k = 0; k < 3; ++k)
		if (e.type_counts[k] != a.type_counts[k])
			return false;
	return e.counted == (activity_carries_count(a) ? 1u : 0u);
}

// Bytes of a sample record of the list at its initial item counts: what
// one sample of the file makes this process allocate and write.
uint64_t listed_record_bytes(const activity_entry *list, uint32_t count)
{
	uint64_t n = sizeof(sample_header);
	for (uint32_t i = 0; i < count; ++i) {
		const activity_entry &e = list[i];
		const activity_desc &a = activity_table[get_activity_position(e.id, true)];
		uint64_t mem = a.item_mem_size > e.item_size ? a.item_mem_size : e.item_size;
		n += (entry_carries_count(e) ? ITEM_COUNT_LEN : 0) +
		     static_cast<uint64_t>(e.items_initial) * e.items2 * mem;
	}
	return n;
}

// Replaces the selection and id_sequence by the file's activity list and
// sizes the buffers for it.
void adopt_activity_list(const activity_entry *list, uint32_t count)
{
	for (activity_desc &a : activity_table)
		a.options &= ~ACT_SELECTED;
	for (int32_t &id : id_sequence)
		id = 0;

	for (uint32_t i = 0; i < count; ++i) {
		const activity_entry &e = list[i];
		activity_desc &a = activity_table[get_activity_position(e.id, true)];
		int64_t old_bytes = a.buffer ? activity_buffer_bytes(a, a.items_allocated) : 0;
		if (old_bytes < 0)
			old_bytes = 0;
		if (!((a.options & ACT_ALWAYS_COUNTED) && a.items_initial != 0))
			a.items_initial = static_cast<int32_t>(e.items_initial);
		a.items2 = static_cast<int32_t>(e.items2);
		if (a.items_initial > a.items_allocated)
			a.items_allocated = a.items_initial;
		// The sampling loop clears only the buffers of activities that
		// have collected items, so before the first sample a counted
		// activity is not cleared: what the file's larger counts add to
		// an existing buffer (more items, or more sub-items per item)
		// must not reach the file as heap bytes, and the resize zeroes it.
		int64_t size = activity_buffer_bytes(a, a.items_allocated);
		if (size != 0)
			resize_activity_buffer(&a, size, old_bytes);
		if (!a.buffer)
			fatal(4, "srealloc\n");
		id_sequence[i] = static_cast<int32_t>(e.id);
		a.options |= ACT_SELECTED;
	}
}

// Buffered reader of the tail walk: windows of at least WALK_CHUNK bytes
// read with pread, so that the walk costs one read per chunk whatever the
// number of records.  A window grows to hold a record larger than a chunk
// (the framer needs a sample's counts, which lie between its items).
struct walk_reader {
	int fd;
	int64_t size;                   // file length
	std::vector<unsigned char> buf; // the window
	int64_t buf_start = 0;          // file offset of buf[0]
	size_t buf_len = 0;             // valid bytes in buf

	// The bytes from offset on that the window holds: at least want of
	// them, or all the file has from there.
	std::span<const unsigned char> at(int64_t offset, uint64_t want)
	{
		uint64_t left = offset < size ? static_cast<uint64_t>(size - offset) : 0;
		uint64_t need = want < left ? want : left;
		bool inside = offset >= buf_start && offset - buf_start <= static_cast<int64_t>(buf_len);
		if (!inside || static_cast<uint64_t>(buf_start + static_cast<int64_t>(buf_len) - offset) < need) {
			size_t cap = need > WALK_CHUNK ? static_cast<size_t>(need) : WALK_CHUNK;
			if (buf.size() < cap)
				buf.resize(cap);
			buf_start = offset;
			buf_len = 0;
			while (buf_len < buf.size()) {
				ssize_t r = pread(fd, buf.data() + buf_len, buf.size() - buf_len,
						  buf_start + static_cast<int64_t>(buf_len));
				if (r < 0 && errno == EINTR)
					continue;
				if (r <= 0)
					break;
				buf_len += static_cast<size_t>(r);
			}
		}
		size_t from = static_cast<size_t>(offset - buf_start);
		return {buf.data() + from, buf_len - from};
	}
};

// Whether the file holds only zero bytes from offset on.
bool only_zeros_from(walk_reader &r, int64_t offset)
{
	while (offset < r.size) {
		std::span<const unsigned char> bytes = r.at(offset, WALK_CHUNK);
		if (bytes.empty())
			return false; // unreadable: not known to be zero
		for (unsigned char b : bytes)
			if (b != 0)
				return false;
		offset += static_cast<int64_t>(bytes.size());
	}
	return true;
}

// What the bytes at pos, which the framer could not take as a whole
// record, are.  f is the framer's answer for them.
tail_kind classify_tail(walk_reader &r, int64_t pos, std::span<const unsigned char> bytes,
			const frame_result &f)
{
	if (only_zeros_from(r, pos))
		return tail_kind::zero;
	if (f.kind != frame_kind::incomplete)
		return tail_kind::damage;
	// A head (of a stream saved across a day change) is never a torn
	// record, even cut short.
	if (starts_with_preamble(bytes))
		return tail_kind::damage;
	// A record header cut before its type is torn; one that shows its type
	// must show a type of this format.
	constexpr size_t type_at = offsetof(sample_header, record_type);
	if (bytes.size() > type_at) {
		uint8_t type = bytes[type_at];
		if (type < REC_SAMPLE || type > REC_COMMENT)
			return tail_kind::damage;
	}
	return tail_kind::torn;
}

// Walks, classifies and cuts what may be cut.  The flock of the file is
// held, or no other writer honours one.  Returns false on damage, and on
// a file whose last record is REC_LAST_SAMPLE: a saved stream that a day
// change ended, where a reader expects the next day's head and would take
// an appended sample for damage.  Nothing is changed then.
bool repair_tail(int fd, int64_t from, int64_t *end)
{
	records_walk w = walk_records(fd, out.list, out.count, from);
	if (w.tail == tail_kind::damage || w.last_type == REC_LAST_SAMPLE)
		return false;
	if (w.tail != tail_kind::none && ftruncate(fd, w.end) < 0)
		fatal(2, _("Cannot open %s: %s\n"), out.path.c_str(), std::strerror(errno));
	*end = w.end;
	return true;
}

// The lock of an appended file was just taken: what other writers left
// after the end this process knows is walked before anything is written.
void take_over(int fd)
{
	if (fd != out.fd || !out.appended)
		return;
	struct stat st;
	if (fstat(fd, &st) < 0)
		return;
	if (out.walked && st.st_size == out.length)
		return;
	int64_t from = out.walked && st.st_size >= out.length ? out.length : out.records_start;
	int64_t end = 0;
	if (!repair_tail(fd, from, &end))
		fatal(1, _("Cannot append data to that file (%s)\n"), out.path.c_str());
	out.length = end;
	out.walked = true;
}

bool try_lock(int fd)
{
	return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Output files are regular files with a single link: a symbolic link,
// FIFO, device or a second name of another file is refused before
// anything is read or changed.
void check_output_file(int fd, const char *path)
{
	struct stat st;
	if (fstat(fd, &st) < 0)
		fatal(2, _("Cannot open %s: %s\n"), path, std::strerror(errno));
	if (!S_ISREG(st.st_mode))
		fatal(2, _("Cannot open %s: %s\n"), path, _("not a regular file"));
	if (st.st_nlink > 1)
		fatal(2, _("Cannot open %s: %s\n"), path, _("the file has more than one hard link"));
}

// open(2) of an output file, or the message and status 2.  ENOENT is left
// to the caller when missing_ok.
int open_output(const char *path, int flags, bool missing_ok)
{
	int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
	if (fd >= 0) {
		check_output_file(fd, path);
		return fd;
	}
	if (errno == ENOENT && missing_ok)
		return -1;
	if (errno == ELOOP)
		fatal(2, _("Cannot open %s: %s\n"), path, _("a symbolic link"));
	// A FIFO without a reader, opened for writing only.
	if (errno == ENXIO)
		fatal(2, _("Cannot open %s: %s\n"), path, _("not a regular file"));
	fatal(2, _("Cannot open %s: %s\n"), path, std::strerror(errno));
}

// Renames path aside without replacing any file: NAME.SUFFIX, then
// NAME.SUFFIX.1, ...; the name it took goes into aside.  (Fixed buffers:
// the fatal exits leave no allocation behind.)
constexpr size_t ASIDE_NAME = PATH_MAX + 32;

void rename_aside(const char *path, const char *suffix, char (&aside)[ASIDE_NAME])
{
	for (unsigned i = 0;; ++i) {
		int n = i == 0 ? std::snprintf(aside, sizeof aside, "%s.%s", path, suffix)
			       : std::snprintf(aside, sizeof aside, "%s.%s.%u", path, suffix, i);
		if (n < 0 || static_cast<size_t>(n) >= sizeof aside) {
			errno = ENAMETOOLONG;
			fatal(2, _("Cannot open %s: %s\n"), path, std::strerror(errno));
		}
		if (renameat2(AT_FDCWD, path, AT_FDCWD, aside, RENAME_NOREPLACE) == 0)
			return;
		if (errno == EEXIST && i < 100000)
			continue;
		if (errno == EINVAL || errno == ENOSYS) {
			// A filesystem without the no-replace rename: link() does
			// not replace either.
			if (link(path, aside) == 0) {
				if (unlink(path) < 0)
					fatal(2, _("Cannot open %s: %s\n"), path, std::strerror(errno));
				return;
			}
			if (errno == EEXIST && i < 100000)
				continue;
		}
		fatal(2, _("Cannot open %s: %s\n"), aside, std::strerror(errno));
	}
}

// Compressed bytes read before a head must have come out: a head
// compresses to far less.
constexpr size_t MAX_COMPRESSED_HEAD_BYTES = 1u << 20;

// The header of the compressed daily file fd (a regular file), when its
// first bytes decompress to a head of this format.
bool read_compressed_header(int fd, data_file_header *h)
{
	struct dstream_free {
		ZSTD_DStream *d;
		~dstream_free() { ZSTD_freeDStream(d); }
	} ds{ZSTD_createDStream()};
	if (!ds.d)
		return false;
	unsigned char head[sizeof(file_preamble) + sizeof(data_file_header)];
	unsigned char in[4096];
	ZSTD_outBuffer out{head, sizeof head, 0};
	size_t consumed = 0;
	while (out.pos < out.size) {
		ssize_t got = read(fd, in, sizeof in);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0 || (consumed += static_cast<size_t>(got)) > MAX_COMPRESSED_HEAD_BYTES)
			return false;
		ZSTD_inBuffer input{in, static_cast<size_t>(got), 0};
		while (input.pos < input.size && out.pos < out.size) {
			size_t ret = ZSTD_decompressStream(ds.d, &out, &input);
			if (ZSTD_isError(ret))
				return false;
			if (ret == 0 && out.pos < out.size)
				return false; // the frame ends inside the head
		}
	}
	file_preamble p;
	std::memcpy(&p, head, sizeof p);
	if (p.signature != FILE_SIGNATURE || p.format_number != FORMAT_NUMBER ||
	    p.header_size != sizeof(data_file_header))
		return false;
	std::memcpy(h, head + sizeof p, sizeof *h);
	return true;
}

// Whether the compressed day at zst is a day of an earlier month than the
// day being started now: its head says so.
bool compressed_day_of_earlier_month(const char *zst)
{
	int fd = open(zst, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return false;
	struct stat st;
	data_file_header h;
	bool earlier = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read_compressed_header(fd, &h);
	close(fd);
	if (!earlier)
		return false;
	struct tm now;
	int64_t t = get_sample_time(&now);
	const bool same_month = h.creation_year == static_cast<uint32_t>(now.tm_year) &&
				h.creation_month == static_cast<uint8_t>(now.tm_mon);
	return !same_month && h.creation_time < t;
}

// A daily name without the year (kxDD) recurs every month.  When lorv
// starts such a day anew, the compressed copy of the same day of an
// earlier month (kxDD.zst, left by lorv-compress) goes too, so that no
// reader takes that month's day for this one.  Only a copy whose head
// shows such a day goes: anything else there (this month's day, compressed
// by a job whose clock or time zone was not lorv's, or a file that does
// not read) is kept aside under another name.  Dated names (kxYYYYMMDD)
// never recur.
void remove_older_compressed_day(const char *path, const output_options &opt)
{
	if (!opt.daily)
		return;
	const char *base = std::strrchr(path, '/');
	base = base ? base + 1 : path;
	daily_name name;
	if (!parse_daily_name(base, name) || name.dated || name.compressed)
		return;
	char zst[PATH_MAX + sizeof COMPRESSED_SUFFIX];
	int n = std::snprintf(zst, sizeof zst, "%s%s", path, COMPRESSED_SUFFIX);
	if (n < 0 || static_cast<size_t>(n) >= sizeof zst)
		return;
	struct stat st;
	if (lstat(zst, &st) != 0)
		return; // nothing there is the usual case
	if (compressed_day_of_earlier_month(zst)) {
		unlink(zst);
		return;
	}
	char aside[ASIDE_NAME];
	rename_aside(zst, "kept", aside);
	std::fprintf(stderr, _("%s is not a day of an earlier month: kept as %s\n"), zst, aside);
}

// Creates or truncates path and writes a head.  busy_is_fatal: under -L a
// file locked elsewhere ends the program; otherwise OUTPUT_BUSY.
int create_file(const char *path, const output_options &opt, const head_facts &facts, bool busy_is_fatal)
{
	forget_output();
	int fd = open_output(path, O_WRONLY | O_CREAT, false);
	if (opt.lock) {
		if (!busy_is_fatal && !try_lock(fd)) {
			if (errno != EWOULDBLOCK)
				fatal_errno(1, "flock");
			close(fd);
			return OUTPUT_BUSY;
		}
		lock_output_file(fd, lock_policy::fatal_when_busy);
	}
	if (ftruncate(fd, 0) < 0)
		fatal(2, _("Cannot open %s: %s\n"), path, std::strerror(errno));
	remove_older_compressed_day(path, opt);
	// A head that fails halfway is cut back to the empty file.
	out.fd = fd;
	out.length = 0;
	out.path = path;
	write_file_header(fd, facts);
	off_t end = lseek(fd, 0, SEEK_CUR);
	if (end >= 0)
		out.length = end;
	out.walked = true;
	return fd;
}

// The file at fd cannot be appended to.  Under -F it is started anew, kept
// aside first when it may hold records; otherwise the program ends.
int cannot_append(int fd, const char *path, const output_options &opt, const head_facts &facts,
		  bool may_hold_records)
{
	if (!opt.force) {
		close(fd);
		fatal(1, _("Cannot append data to that file (%s)\n"), path);
	}
	if (may_hold_records) {
		// Under -L the holder of the lock is writing this file: it is
		// not taken from under it.
		if (opt.lock && !try_lock(fd))
			fatal_errno(1, "flock");
		char aside[ASIDE_NAME];
		rename_aside(path, "damaged", aside);
		std::fprintf(stderr, _("%s cannot be appended to: kept as %s, a new file is started\n"), path, aside);
	}
	close(fd);
	return create_file(path, opt, facts, false);
}

// An empty file, or one whose head was cut short: it holds no record and
// is started anew, unless another -L writer is starting it right now.
int start_anew(int fd, const char *path, const output_options &opt, const head_facts &facts)
{
	if (opt.lock && !try_lock(fd)) {
		if (errno != EWOULDBLOCK)
			fatal_errno(1, "flock");
		close(fd);
		return OUTPUT_BUSY;
	}
	close(fd);
	return create_file(path, opt, facts, false);
}

} // namespace

records_walk walk_records(int fd, const activity_entry *list, uint32_t count, int64_t from)
{
	struct stat st;
	if (fstat(fd, &st) < 0)
		return {from, tail_kind::damage};
	walk_reader r{fd, st.st_size, {}};
	std::span<const activity_entry> entries(list, count);
	uint32_t bounds[NR_ACT] = {};
	std::span<const uint32_t> items_max(bounds, count);
	frame_bounds(entries, std::span<uint32_t>(bounds, count));
	int64_t pos = from;
	uint64_t want = sizeof(sample_header);
	uint8_t last_type = 0;
	while (pos < r.size) {
		std::span<const unsigned char> bytes = r.at(pos, want);
		frame_result f = frame_record(entries, bytes, items_max);
		uint64_t left = static_cast<uint64_t>(r.size - pos);
		if (f.kind == frame_kind::record) {
			pos += static_cast<int64_t>(f.size);
			want = sizeof(sample_header);
			last_type = f.type;
			continue;
		}
		if (f.kind == frame_kind::incomplete && f.size <= left) {
			// More bytes are there: read them, up to one record.
			if (f.size > MAX_RECORD_BYTES || bytes.size() >= f.size)
				return {pos, tail_kind::damage, last_type};
			want = f.size;
			continue;
		}
		return {pos, classify_tail(r, pos, bytes, f), last_type};
	}
	return {pos, tail_kind::none, last_type};
}

int64_t whole_records_end(int fd, const activity_entry *list, uint32_t count, int64_t records_start)
{
	records_walk w = walk_records(fd, list, count, records_start);
	return w.tail == tail_kind::damage ? -1 : w.end;
}

void write_file_header(int fd, const head_facts &facts)
{
	file_preamble p;
	std::memset(&p, 0, sizeof p);
	p.signature = FILE_SIGNATURE;
	p.format_number = FORMAT_NUMBER;
	uint8_t version[4] = {0, 0, 0, 0};
	parse_version(facts.version, version);
	p.version_major = version[0];
	p.version_minor = version[1];
	p.version_patch = version[2];
	p.version_extra = version[3];
	p.header_size = sizeof(data_file_header);
	p.header_type_counts[0] = 1;
	p.header_type_counts[1] = 1;
	p.header_type_counts[2] = 12;
	write_head_block(fd, &p, sizeof p);

	data_file_header h;
	std::memset(&h, 0, sizeof h);
	struct tm tm;
	h.creation_time = get_sample_time(&tm);
	for (const activity_desc &a : activity_table)
		if (a.options & ACT_SELECTED)
			++h.activity_count;
	h.creation_day = static_cast<uint8_t>(tm.tm_mday);
	h.creation_month = static_cast<uint8_t>(tm.tm_mon);
	h.creation_year = static_cast<uint32_t>(tm.tm_year);
	h.constant_4 = 4;
	h.ticks_per_second = static_cast<uint32_t>(facts.ticks_per_second);
	h.entry_type_counts[2] = 9;
	h.record_type_counts[0] = 2;
	h.record_type_counts[2] = 1;
	h.entry_size = sizeof(activity_entry);
	h.record_header_size = sizeof(sample_header);
	h.cpu_items = facts.cpu_items;

	struct utsname u;
	std::memset(&u, 0, sizeof u);
	uname(&u);
	copy_text_field(h.sysname, u.sysname);
	copy_text_field(h.nodename, u.nodename);
	copy_text_field(h.release, u.release);
	copy_text_field(h.machine, u.machine);
	tzset();
	copy_text_field(h.tz_name, tzname[0] ? tzname[0] : "");
	write_head_block(fd, &h, sizeof h);

	for_each_written_activity([fd](const activity_desc &a) {
		activity_entry e;
		std::memset(&e, 0, sizeof e);
		e.id = a.id;
		e.magic = a.magic;
		e.items_initial = static_cast<uint32_t>(a.items_initial);
		e.items2 = static_cast<uint32_t>(a.items2);
		e.counted = activity_carries_count(a) ? 1 : 0;
		e.item_size = a.item_size;
		for (int k = 0; k < 3; ++k)
			e.type_counts[k] = a.type_counts[k];
		write_head_block(fd, &e, sizeof e);
	});
}

int lock_output_file(int fd, lock_policy policy)
{
	if (policy == lock_policy::none)
		return 0;
	bool taken = try_lock(fd);
	if (!taken && errno == EWOULDBLOCK && policy == lock_policy::wait_briefly) {
		for (int waited = 0; !taken && errno == EWOULDBLOCK && waited < LOCK_WAIT_MS;
		     waited += LOCK_RETRY_MS) {
			poll(nullptr, 0, LOCK_RETRY_MS);
			taken = try_lock(fd);
		}
	}
	if (taken) {
		out.locked_fd = fd;
		take_over(fd);
		return 0;
	}
	if (errno == EWOULDBLOCK && policy == lock_policy::skip_when_busy)
		return 1;
	fatal_errno(1, "flock");
}

bool output_file_locked()
{
	return out.locked_fd >= 0;
}

void write_sample(int fd, lock_policy policy)
{
	if (policy != lock_policy::none && out.locked_fd != fd && lock_output_file(fd, policy) == 1)
		return;

	int64_t written = 0;
	write_block(fd, &current_sample_header, sizeof current_sample_header, &written);
	for_each_written_activity([fd, &written](const activity_desc &a) {
		if (activity_carries_count(a))
			write_block(fd, &a.items, sizeof a.items, &written);
		int64_t n = static_cast<int64_t>(a.item_size) * a.items * a.items2;
		if (n > 0)
			write_block(fd, a.buffer, static_cast<ssize_t>(n), &written);
	});
	if (fd == out.fd)
		out.length += written;
}

void write_special_record(int fd, uint8_t type, const head_facts &facts, lock_policy policy)
{
	if (policy != lock_policy::none && out.locked_fd != fd)
		lock_output_file(fd, policy == lock_policy::skip_when_busy ? lock_policy::fatal_when_busy : policy);

	std::memset(&current_sample_header, 0, sizeof current_sample_header);
	current_sample_header.record_type = type;
	struct tm tm;
	current_sample_header.timestamp = get_sample_time(&tm);
	current_sample_header.hour = static_cast<uint8_t>(tm.tm_hour);
	current_sample_header.minute = static_cast<uint8_t>(tm.tm_min);
	current_sample_header.second = static_cast<uint8_t>(tm.tm_sec);

	int64_t written = 0;
	write_block(fd, &current_sample_header, sizeof current_sample_header, &written);
	if (type == REC_RESTART) {
		uint32_t cpu_items = facts.cpu_items;
		write_block(fd, &cpu_items, RESTART_PAYLOAD_LEN, &written);
	} else if (type == REC_COMMENT) {
		char comment[COMMENT_LEN] = {};
		if (facts.comment)
			std::memcpy(comment, facts.comment, COMMENT_LEN);
		write_block(fd, comment, COMMENT_LEN, &written);
	}
	if (fd == out.fd)
		out.length += written;
}

void report_write_error()
{
	fatal(2, _("Cannot write data to system activity file: %s\n"), std::strerror(errno));
}

int create_output_file(const char *path, const output_options &opt, const head_facts &facts)
{
	return create_file(path, opt, facts, true);
}

int open_output_file(const char *path, const output_options &opt, const head_facts &facts)
{
	forget_output();
	if (!path[0])
		return -1;

	int fd = open_output(path, O_RDWR | O_APPEND, true);
	if (fd < 0)
		return create_file(path, opt, facts, false);

	struct stat st;
	if (fstat(fd, &st) < 0)
		fatal(2, _("Cannot open %s: %s\n"), path, std::strerror(errno));
	file_preamble p;
	std::memset(&p, 0, sizeof p);
	ssize_t got = read_full(fd, &p, sizeof p);
	if (got == 0)
		return start_anew(fd, path, opt, facts);
	if (got != static_cast<ssize_t>(sizeof p) || !preamble_is_valid(p)) {
		if (opt.force)
			return cannot_append(fd, path, opt, facts, true);
		report_invalid_file(fd, &p, path, got);
	}

	// A head cut short holds no record: started anew as an empty file is.
	if (read_full(fd, &file_header, sizeof file_header) != static_cast<ssize_t>(sizeof file_header))
		return start_anew(fd, path, opt, facts);
	if (opt.daily) {
		struct tm tm;
		int64_t now = get_sample_time(&tm);
		if (file_header.creation_month != tm.tm_mon ||
		    file_header.creation_year != static_cast<uint32_t>(tm.tm_year)) {
			// A head from the future is today's file seen by a clock
			// that is not set yet (a boot before the time is known),
			// not last month's file.
			if (file_header.creation_time > now) {
				close(fd);
				const date_time created =
					date_time_text(file_header.creation_time, time_zone::clock);
				const date_time current = date_time_text(now, time_zone::clock);
				fatal(1,
				      _("%s was created at %s, later than the current time %s: not "
					"overwritten\n"),
				      path, created.text, current.text);
			}
			close(fd);
			return create_file(path, opt, facts, false);
		}
	}
	if (!header_is_valid(file_header))
		return cannot_append(fd, path, opt, facts,
				     st.st_size > static_cast<off_t>(sizeof(file_preamble) + sizeof(data_file_header)));
	int64_t records_start = static_cast<int64_t>(head_size(file_header.activity_count));
	if (st.st_size < records_start)
		return start_anew(fd, path, opt, facts);
	bool may_hold_records = st.st_size > records_start;

	activity_entry list[NR_ACT];
	bool seen[NR_ACT] = {};
	for (uint32_t i = 0; i < file_header.activity_count; ++i) {
		if (read_full(fd, &list[i], sizeof list[i]) != static_cast<ssize_t>(sizeof list[i]))
			report_invalid_file(fd, &p, path, 0);
		if (!entry_is_valid(list[i], seen))
			return cannot_append(fd, path, opt, facts, may_hold_records);
		seen[get_activity_position(list[i].id, false)] = true;
	}
	if (listed_record_bytes(list, file_header.activity_count) > MAX_RECORD_BYTES)
		return cannot_append(fd, path, opt, facts, may_hold_records);

	out.fd = fd;
	out.path = path;
	out.appended = true;
	std::memcpy(out.list, list, sizeof(activity_entry) * file_header.activity_count);
	out.count = file_header.activity_count;
	out.records_start = records_start;
	out.length = st.st_size;

	// What follows the last whole record is cut only under the flock, so
	// that no other writer is in the middle of a record; a file that
	// another process holds is walked by whoever takes the lock next.
	// Under -L the walk here takes no lock: another -L writer that found
	// the lock held for it would drop its sample, though no one was
	// writing.  It looks for damage only, and damage seen while another
	// writer may be in the middle of a record is looked at again under
	// the lock; a tail is cut when the lock is taken to write.
	if (opt.lock) {
		records_walk w = walk_records(fd, list, file_header.activity_count, records_start);
		if (w.tail != tail_kind::damage) {
			out.length = w.end;
			out.walked = true;
			adopt_activity_list(list, file_header.activity_count);
			return fd;
		}
	}
	if (try_lock(fd)) {
		int64_t end = 0;
		bool sound = repair_tail(fd, records_start, &end);
		flock(fd, LOCK_UN);
		if (!sound) {
			forget_output();
			return cannot_append(fd, path, opt, facts, true);
		}
		out.length = end;
		out.walked = true;
	}

	adopt_activity_list(list, file_header.activity_count);
	return fd;
}

void report_invalid_file(int fd, const void *preamble, const char *path, ssize_t bytes_read)
{
	std::fprintf(stderr, _("Invalid system activity file: %s\n"), path);
	file_preamble p;
	std::memcpy(&p, preamble, sizeof p);
	if (bytes_read == static_cast<ssize_t>(sizeof p) &&
	    (p.signature == FILE_SIGNATURE || p.signature == FILE_SIGNATURE_SWAPPED)) {
		std::fprintf(stderr, _("File created by pym/lorv from vantrel version %d.%d.%d"), p.version_major,
			     p.version_minor, p.version_patch);
		if (p.version_extra)
			std::fprintf(stderr, ".%d", p.version_extra);
		std::fprintf(stderr, "\n");
		unsigned format = p.format_number;
		if (p.signature == FILE_SIGNATURE_SWAPPED)
			format = ((format >> 8) | (format << 8)) & 0xffff;
		std::fprintf(stderr, _("Current vantrel version cannot read the format of this file (%#x)\n"), format);
		if (format > 0x2170) {
			std::fprintf(stderr, _("Try to convert it to current format. Enter:\n\n"));
			std::fprintf(stderr, "tesk -c %s > %s.new\n\n", path, path);
			std::fprintf(stderr, _("You should then be able to read the new file created (%s.new)\n"), path);
		}
	}
	close(fd);
	std::exit(3);
}
