// The data file: the head, the records, the -L lock, and the opening and
// validation of the output file.
//
// Crash safety.  A record has no length and no end marker: a reader walks
// it by the activity list, so one partial record makes every record after
// it unreadable.  Two rules keep records whole:
//   - a write that fails in the middle of a record cuts the file back to
//     its length before that record (ftruncate) before the program ends;
//   - before appending to an existing file, while holding its flock, the
//     records already there are walked, and a partial last record (left by
//     a crash or a full disk) is cut off.
// The head of a new file is written right after truncation; a head cut
// short by a failed write is cut back to nothing, so that the next run
// finds an empty file and starts it anew instead of refusing it.
//
// Every block is written straight from where it lies (the struct, the
// activity's item count, its sample buffer): no record is assembled in a
// copy.
#include "datafile/datafile.h"

#include "datafile/frame.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <vector>

#include "base/fatal.h"
#include "driver/options.h"
#include "registry/activity.h"
#include "registry/buffers.h"

sample_header current_sample_header;
data_file_header file_header;

namespace {

// The output file whose length is known, and that length: the end of its
// last whole record.  A record that fails halfway is cut back to it.
int tracked_fd = -1;
int64_t tracked_length = 0;

// Sub-items per item accepted in an existing file's activity list.
constexpr uint32_t MAX_ITEMS2 = 4096;

// Chunk of the tail walk: large enough that the walk of a day of samples
// is a few dozen reads.
constexpr size_t WALK_CHUNK = 1 << 20;

void stop_tracking()
{
	tracked_fd = -1;
	tracked_length = 0;
}

// The write error of every block of a record: the partial record is cut
// off first, so that the file ends on a whole record.
[[noreturn]] void record_write_failed(int fd)
{
	int saved = errno;
	if (fd == tracked_fd && fd >= 0) {
		struct stat st;
		if (fstat(fd, &st) == 0 && st.st_size > tracked_length)
			(void)!ftruncate(fd, tracked_length);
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
void parse_version(const char *version, uint8_t out[4])
{
	const char *p = version;
	for (int i = 0; i < 4 && *p; ++i) {
		unsigned value = 0;
		while (*p >= '0' && *p <= '9')
			value = value * 10 + static_cast<unsigned>(*p++ - '0');
		out[i] = static_cast<uint8_t>(value);
		if (*p != '.')
			break;
		++p;
	}
}

void copy_text(char *dst, size_t width, const char *src)
{
	size_t n = strnlen(src, width - 1);
	std::memcpy(dst, src, n);
	std::memset(dst + n, 0, width - n);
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
// the activity, so it must say exactly what write_sample will do.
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
	if (e.items2 < 1 || e.items2 > MAX_ITEMS2)
		return false;
	for (int k = 0; k < 3; ++k)
		if (e.type_counts[k] != a.type_counts[k])
			return false;
	return e.counted == (activity_carries_count(a) ? 1u : 0u);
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
		int64_t size = activity_buffer_bytes(a, a.items_allocated);
		if (size != 0) {
			if (size < 0) {
				errno = ENOMEM;
				fatal_errno(4, "realloc");
			}
			bool fresh = a.buffer == nullptr;
			void *p = std::realloc(a.buffer, static_cast<size_t>(size));
			if (!p)
				fatal_errno(4, "realloc");
			// The sampling loop clears only the buffers of activities that
			// have collected items, so before the first sample a counted
			// activity is not cleared: what the file's larger counts add
			// to an existing buffer (more items, or more sub-items per
			// item) would reach the file as heap bytes.
			if (fresh)
				std::memset(p, 0, static_cast<size_t>(size));
			else if (size > old_bytes)
				std::memset(static_cast<char *>(p) + old_bytes, 0,
					    static_cast<size_t>(size - old_bytes));
			a.buffer = p;
		}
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

} // namespace

int64_t whole_records_end(int fd, const activity_entry *list, uint32_t count, int64_t records_start)
{
	struct stat st;
	if (fstat(fd, &st) < 0)
		return -1;
	walk_reader r{fd, st.st_size, {}};
	std::span<const activity_entry> entries(list, count);
	int64_t pos = records_start;
	uint64_t want = sizeof(sample_header);
	while (pos < r.size) {
		std::span<const unsigned char> bytes = r.at(pos, want);
		frame_result f = frame_record(entries, bytes);
		if (f.kind == frame_kind::incomplete) {
			if (f.size > static_cast<uint64_t>(r.size - pos))
				break; // torn: the file ends inside the record
			want = f.size;
			continue;
		}
		if (f.kind != frame_kind::record) {
			// Not a record this program writes: the records cannot
			// be framed from here on, so nothing is taken for torn.
			return -1;
		}
		pos += static_cast<int64_t>(f.size);
		want = sizeof(sample_header);
	}
	return pos;
}

void write_file_header(int fd)
{
	file_preamble p;
	std::memset(&p, 0, sizeof p);
	p.signature = FILE_SIGNATURE;
	p.format_number = FORMAT_NUMBER;
	uint8_t version[4] = {0, 0, 0, 0};
	parse_version(VERSION, version);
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
	h.ticks_per_second = static_cast<uint32_t>(ticks_per_second);
	h.entry_type_counts[2] = 9;
	h.record_type_counts[0] = 2;
	h.record_type_counts[2] = 1;
	h.entry_size = sizeof(activity_entry);
	h.record_header_size = sizeof(sample_header);
	h.cpu_items = static_cast<uint32_t>(activity_table[get_activity_position(A_CPU, true)].items_initial);

	struct utsname u;
	std::memset(&u, 0, sizeof u);
	uname(&u);
	copy_text(h.sysname, sizeof h.sysname, u.sysname);
	copy_text(h.nodename, sizeof h.nodename, u.nodename);
	copy_text(h.release, sizeof h.release, u.release);
	copy_text(h.machine, sizeof h.machine, u.machine);
	tzset();
	copy_text(h.tz_name, sizeof h.tz_name, tzname[0] ? tzname[0] : "");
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

ssize_t write_all(int fd, const void *data, ssize_t length)
{
	if (length <= 0)
		return 0;
	ssize_t done = 0;
	while (done < length) {
		ssize_t n = write(fd, static_cast<const char *>(data) + done, static_cast<size_t>(length - done));
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return n;
		}
		if (n == 0)
			return done;
		done += n;
	}
	return done;
}

int lock_output_file(int fd, bool fatal_when_busy)
{
	if (!(run_flags & RUN_LOCK))
		return 0;
	if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
		run_flags |= RUN_LOCKED;
		// Whatever another holder appended before it let go is part
		// of the file now.
		if (fd == tracked_fd) {
			struct stat st;
			if (fstat(fd, &st) == 0)
				tracked_length = st.st_size;
		}
		return 0;
	}
	if (errno == EWOULDBLOCK && !fatal_when_busy)
		return 1;
	fatal_errno(1, "flock");
}

void write_sample(int fd)
{
	if (!(run_flags & RUN_LOCKED) && lock_output_file(fd, false) == 1)
		return;

	int64_t written = 0;
	write_block(fd, &current_sample_header, sizeof current_sample_header, &written);
	for_each_written_activity([fd, &written](const activity_desc &a) {
		if ((a.options & ACT_COUNTED) && a.count_index >= 0)
			write_block(fd, &a.items, sizeof a.items, &written);
		int64_t n = static_cast<int64_t>(a.item_size) * a.items * a.items2;
		if (n > 0)
			write_block(fd, a.buffer, static_cast<ssize_t>(n), &written);
	});
	if (fd == tracked_fd)
		tracked_length += written;
}

void write_special_record(int fd, uint8_t type)
{
	if (!(run_flags & RUN_LOCKED))
		lock_output_file(fd, true);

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
		const activity_desc &cpu = activity_table[get_activity_position(A_CPU, true)];
		write_block(fd, &cpu.items_initial, sizeof cpu.items_initial, &written);
	} else if (type == REC_COMMENT) {
		write_block(fd, comment_text, COMMENT_LEN, &written);
	}
	if (fd == tracked_fd)
		tracked_length += written;
}

void report_write_error()
{
	fatal(2, _("Cannot write data to system activity file: %s\n"), std::strerror(errno));
}

// A daily name without the year (kxDD) recurs every month.  When lorv
// starts such a day anew, the compressed copy of the same day of an
// earlier month (kxDD.zst, left by lorv-compress) goes too, so that no
// reader takes that month's day for this one.  Dated names never recur.
static void remove_older_compressed_day(const char *path)
{
	if (!(run_flags & RUN_DEFAULT_FILE) || (run_flags & RUN_DATED_NAME))
		return;
	char zst[MAX_PATH_LEN + sizeof ".zst"];
	int n = std::snprintf(zst, sizeof zst, "%s.zst", path);
	if (n > 0 && static_cast<size_t>(n) < sizeof zst)
		unlink(zst); // nothing there is the usual case
}

int create_output_file(const char *path)
{
	stop_tracking();
	int fd = open(path, O_WRONLY | O_CREAT, 0644);
	if (fd < 0)
		fatal(2, _("Cannot open %s: %s\n"), path, std::strerror(errno));
	lock_output_file(fd, true);
	if (ftruncate(fd, 0) < 0)
		fatal(2, _("Cannot open %s: %s\n"), path, std::strerror(errno));
	remove_older_compressed_day(path);
	// A head that fails halfway is cut back to the empty file.
	tracked_fd = fd;
	tracked_length = 0;
	write_file_header(fd);
	off_t end = lseek(fd, 0, SEEK_CUR);
	if (end >= 0) {
		tracked_fd = fd;
		tracked_length = end;
	}
	return fd;
}

int open_output_file(const char *path)
{
	run_flags &= ~RUN_LOCKED;
	stop_tracking();
	if (!path[0])
		return -1;

	int fd = open(path, O_RDWR | O_APPEND);
	if (fd < 0) {
		if (errno == ENOENT)
			return create_output_file(path);
		fatal(2, _("Cannot open %s: %s\n"), path, std::strerror(errno));
	}

	file_preamble p;
	std::memset(&p, 0, sizeof p);
	ssize_t got = read_full(fd, &p, sizeof p);
	if (got == 0) {
		close(fd);
		return create_output_file(path);
	}
	if (got != static_cast<ssize_t>(sizeof p) || !preamble_is_valid(p)) {
		if (run_flags & RUN_FORCE_FILE) {
			close(fd);
			return create_output_file(path);
		}
		report_invalid_file(fd, &p, path, got);
	}

	bool usable = read_full(fd, &file_header, sizeof file_header) == static_cast<ssize_t>(sizeof file_header);
	if (usable && (run_flags & RUN_DEFAULT_FILE)) {
		struct tm tm;
		get_sample_time(&tm);
		if (file_header.creation_month != tm.tm_mon ||
		    file_header.creation_year != static_cast<uint32_t>(tm.tm_year)) {
			close(fd);
			return create_output_file(path);
		}
	}
	usable = usable && header_is_valid(file_header);

	activity_entry list[NR_ACT];
	bool seen[NR_ACT] = {};
	for (uint32_t i = 0; usable && i < file_header.activity_count; ++i) {
		if (read_full(fd, &list[i], sizeof list[i]) != static_cast<ssize_t>(sizeof list[i]))
			report_invalid_file(fd, &p, path, 0);
		usable = entry_is_valid(list[i], seen);
		if (usable)
			seen[get_activity_position(list[i].id, false)] = true;
	}
	if (!usable) {
		close(fd);
		if (run_flags & RUN_FORCE_FILE)
			return create_output_file(path);
		fatal(1, _("Cannot append data to that file (%s)\n"), path);
	}

	adopt_activity_list(list, file_header.activity_count);

	// A partial last record would make everything appended after it
	// unreadable: cut it off.  Only under the flock, so that no other
	// writer is in the middle of a record; a file that another process
	// holds is left as it is.
	int64_t records_start = static_cast<int64_t>(sizeof(file_preamble) + sizeof(data_file_header)) +
				static_cast<int64_t>(file_header.activity_count) * sizeof(activity_entry);
	struct stat st;
	if (fstat(fd, &st) == 0) {
		tracked_fd = fd;
		tracked_length = st.st_size;
	}
	if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
		int64_t end = whole_records_end(fd, list, file_header.activity_count, records_start);
		if (end >= 0 && end < tracked_length) {
			if (ftruncate(fd, end) < 0)
				fatal(2, _("Cannot open %s: %s\n"), path, std::strerror(errno));
			tracked_length = end;
		}
		flock(fd, LOCK_UN);
	}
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
