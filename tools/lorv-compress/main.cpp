// lorv-compress: compresses the finished daily files of a directory and
// expires the old ones.  Run once a day by lorv-compress.service (its
// timer fires after midnight).
//
//	lorv-compress [DIR]          DIR defaults to /var/log/kx
//
// A day is finished by its own file, never by this program's clock or
// time zone (a clock set back, a catch-up run at boot before the clock is
// set, another TZ would otherwise take the day lorv is writing for a
// finished one).  A plain daily file (kxDD, kxYYYYMMDD) is finished when
//   - its head's date is before the date of the newest daily file of the
//     directory (the newest head, plain or compressed, that is not dated
//     after tomorrow);
//   - no lorv holds it: not locked (lorv -L), not open in another process;
//   - it was not modified in the last two hours (a modification time ahead
//     of the clock is not finished either).
// A finished day becomes NAME.zst: it is first read through the record
// framer, and one that does not read whole (a torn last record, a damaged
// head, a foreign file) is left as it is and named in a message.  The
// compressed copy is written to a temporary name, synchronised, renamed
// into place, and only then is the plain file removed, so that a crash at
// any point leaves the day readable.  A compressed copy already there is
// replaced only when its head is of the same day or an earlier one.
//
// Only regular files with one link are daily files: a symbolic link, a
// directory, a FIFO, a device or a hard-linked file under a daily name is
// skipped with one message, and the other days are done.
//
// Retention: dated files (kxYYYYMMDD, plain or compressed) whose date lies
// more than LORV_KEEP_DAYS days (default 28; 0 keeps them all) before the
// newest daily file's date are removed; never the newest day, never a day
// after the clock's date.  When the clock is more than a day ahead of the
// newest record of the directory, nothing is removed (the clock is wrong,
// or lorv has not run for a day: either way the age of a day is not
// known) and a message says so.  kxDD files need no expiry: their names
// recur every month and lorv reuses them (and removes the compressed copy
// of the same day of the month before when it starts the day again).
//
// The clock is lorv's (S_TIME_DEF_TIME=UTC as for lorv).
//
// Exit status: 0 done (days left alone because they are not finished, or
// do not read whole, are named on standard error); 1 usage error or a
// setting that is not a number of days; 2 the directory cannot be read,
// or a file cannot be read, written, synchronised or renamed (a full
// disk): the plain file stays, the temporary copy is removed, and the run
// stops there; 3 done, but an entry was skipped (an odd entry under a
// daily name, a compressed copy in the way) or retention was held back by
// the clock: each named on standard error.
#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/daily_name.h"
#include "base/fatal.h"
#include "base/io.h"
#include "base/unique_fd.h"
#include "tools/common/decoder.h"
#include "tools/common/input.h"
#include "tools/common/time_arg.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_USAGE = 1;
constexpr int EXIT_IO = 2;
constexpr int EXIT_SKIPPED = 3;

constexpr long DEFAULT_KEEP_DAYS = 28;
constexpr int COMPRESSION_LEVEL = 9;
// A day modified this recently may still be written (a sample of a run
// that began before midnight, a writer that is slow to close it).
constexpr int64_t QUIET_SECONDS = 2 * 3600;
// A clock this far ahead of the newest record makes ages unknown.
constexpr int64_t CLOCK_AHEAD_SECONDS = 24 * 3600;

const char *prog = "lorv-compress";

// A daily file's name as found in the directory, and what it says.
struct found_name {
	std::string name;
	daily_name says;
};


// Whether the open file reads whole as a system activity file; why not in
// *why.
bool reads_whole(int fd, std::string *why)
{
	input_source src = fd_input(fd, "");
	decoder d(src);
	for (;;) {
		const decoder_event &e = decoder_next(d);
		if (e.kind == event_kind::end) {
			if (e.complete)
				return true;
			*why = e.message.empty() ? "it ends in a partial record" : e.message;
			return false;
		}
		if (e.kind == event_kind::error) {
			if (e.error == decoder_error::read_failed) {
				*why = std::string("read error: ") + std::strerror(e.error_number);
			} else {
				*why = e.message.empty() ? "it is not a system activity file whole" : e.message;
			}
			return false;
		}
	}
}

// What a daily file's head (and its records) say of its day.
struct day_facts {
	int64_t day = 0;           // the head's creation date, in days since the Epoch
	int64_t creation_time = 0; // the head's creation time
	int64_t last_time = 0;     // the last whole record's time (the creation time when none)
	std::string why;           // why there is no head, when there is none
};

// Reads the head of the open regular file fd, plain or compressed, and
// with walk every record after it; false (why in f->why) without a head.
bool read_day(int fd, const std::string &path, bool walk, day_facts *f)
{
	input_source src;
	if (!fd_input_sniffed(fd, path, src)) {
		f->why = std::strerror(errno);
		return false;
	}
	bool have_head = false;
	{
		decoder d(src);
		for (;;) {
			const decoder_event &e = decoder_next(d);
			if (e.kind == event_kind::head && !have_head) {
				const data_file_header &h = e.head.header;
				f->day = days_from_civil(static_cast<int64_t>(h.creation_year) + 1900,
							 static_cast<unsigned>(h.creation_month) + 1,
							 static_cast<unsigned>(h.creation_day));
				f->creation_time = h.creation_time;
				f->last_time = h.creation_time;
				have_head = true;
				if (!walk)
					break;
			} else if (e.kind == event_kind::record) {
				f->last_time = std::max(f->last_time, e.record.header.timestamp);
			} else if (e.kind == event_kind::end || e.kind == event_kind::error) {
				if (!have_head)
					f->why = e.message.empty() ? "it is not a system activity file" : e.message;
				break;
			}
		}
	}
	close_input(src);
	return have_head;
}

// The head of dir/name when it is a regular file that has one.
bool read_day_at(int dir_fd, const std::string &dir, const std::string &name, bool walk, day_facts *f)
{
	unique_fd fd(openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
	struct stat st {};
	if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
		return false;
	return read_day(fd.get(), dir + "/" + name, walk, f);
}

enum class outcome { compressed, left, skipped, failed };

// Compresses dir/name (a plain daily file whose head was written at
// head_time) into dir/name.zst.
outcome compress_one(int dir_fd, const std::string &dir, const std::string &name, int64_t head_time)
{
	const std::string path = dir + "/" + name;
	unique_fd in(openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
	if (in.get() < 0) {
		if (errno == ENOENT)
			return outcome::left; // gone meanwhile (expired, compressed by another run)
		std::fprintf(stderr, "%s: %s: %s\n", prog, path.c_str(), std::strerror(errno));
		return outcome::failed;
	}
	struct stat st {};
	if (fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
		std::fprintf(stderr, "%s: %s: not a regular file, left as it is\n", prog, path.c_str());
		return outcome::left;
	}
	if (flock(in.get(), LOCK_EX | LOCK_NB) != 0) {
		if (errno == EWOULDBLOCK) {
			std::fprintf(stderr, "%s: %s: locked by another process, left as it is\n", prog,
				     path.c_str());
			return outcome::left;
		}
		std::fprintf(stderr, "%s: flock %s: %s\n", prog, path.c_str(), std::strerror(errno));
		return outcome::failed;
	}
	// A writer without -L (a lorv that samples on into the next day
	// writes the first sample after midnight to the old day) holds the
	// file open: a write lease is granted only when no other descriptor
	// is open, and is broken when one is opened meanwhile.  Where leases
	// are not had (a filesystem without them, another user's file), the
	// lock above is all there is.
	const bool leased = fcntl(in.get(), F_SETLEASE, F_WRLCK) == 0;
	if (!leased && (errno == EAGAIN || errno == EBUSY)) {
		std::fprintf(stderr, "%s: %s: open in another process, left as it is\n", prog, path.c_str());
		return outcome::left;
	}
	std::string why;
	if (!reads_whole(in.get(), &why)) {
		std::fprintf(stderr, "%s: %s: %s; left uncompressed\n", prog, path.c_str(), why.c_str());
		return outcome::left;
	}
	if (lseek(in.get(), 0, SEEK_SET) != 0) {
		std::fprintf(stderr, "%s: %s: %s\n", prog, path.c_str(), std::strerror(errno));
		return outcome::failed;
	}

	const std::string tmp_name = "." + name + ".zst.tmp";
	const std::string tmp_path = dir + "/" + tmp_name;
	const std::string zst_name = name + ".zst";
	// A temporary copy left by a run that was stopped halfway.
	unlinkat(dir_fd, tmp_name.c_str(), 0);
	unique_fd out(openat(dir_fd, tmp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
			     st.st_mode & 07777));
	if (out.get() < 0) {
		std::fprintf(stderr, "%s: cannot create %s: %s; %s stays as it is\n", prog, tmp_path.c_str(),
			     std::strerror(errno), path.c_str());
		return outcome::failed;
	}
	// The same owner as the day it holds (when allowed).
	if (fchown(out.get(), st.st_uid, st.st_gid) != 0) {
		// A user who compresses his own days keeps his own ownership.
	}
	fchmod(out.get(), st.st_mode & 07777);

	auto fail = [&](const char *what, int err) {
		std::fprintf(stderr, "%s: %s %s: %s; %s stays as it is\n", prog, what, tmp_path.c_str(),
			     std::strerror(err), path.c_str());
		out.reset();
		unlinkat(dir_fd, tmp_name.c_str(), 0);
		return outcome::failed;
	};

	ZSTD_CCtx *cctx = ZSTD_createCCtx();
	if (!cctx)
		return fail("cannot compress into", ENOMEM);
	struct cctx_free {
		ZSTD_CCtx *c;
		~cctx_free() { ZSTD_freeCCtx(c); }
	} cctx_guard{cctx};
	ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, COMPRESSION_LEVEL);
	ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);

	std::vector<char> ibuf(ZSTD_CStreamInSize()), obuf(ZSTD_CStreamOutSize());
	for (bool last = false; !last;) {
		ssize_t got = read(in.get(), ibuf.data(), ibuf.size());
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0) {
			int err = errno;
			std::fprintf(stderr, "%s: %s: %s\n", prog, path.c_str(), std::strerror(err));
			out.reset();
			unlinkat(dir_fd, tmp_name.c_str(), 0);
			return outcome::failed;
		}
		last = got == 0;
		ZSTD_inBuffer input{ibuf.data(), static_cast<size_t>(got), 0};
		const ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
		for (bool done = false; !done;) {
			ZSTD_outBuffer output{obuf.data(), obuf.size(), 0};
			size_t remaining = ZSTD_compressStream2(cctx, &output, &input, mode);
			if (ZSTD_isError(remaining)) {
				std::fprintf(stderr, "%s: %s: %s; %s stays as it is\n", prog, tmp_path.c_str(),
					     ZSTD_getErrorName(remaining), path.c_str());
				out.reset();
				unlinkat(dir_fd, tmp_name.c_str(), 0);
				return outcome::failed;
			}
			if (!write_all(out.get(), std::string_view(obuf.data(), output.pos)))
				return fail("cannot write", errno);
			done = last ? remaining == 0 : input.pos == input.size;
		}
	}
	if (fsync(out.get()) != 0)
		return fail("cannot synchronise", errno);
	if (leased && fcntl(in.get(), F_GETLEASE) != F_WRLCK) {
		// Opened by another process while it was being compressed.
		std::fprintf(stderr, "%s: %s: opened by another process meanwhile, left as it is\n", prog,
			     path.c_str());
		out.reset();
		unlinkat(dir_fd, tmp_name.c_str(), 0);
		return outcome::left;
	}
	if (close(out.release()) != 0) {
		int err = errno;
		std::fprintf(stderr, "%s: cannot write %s: %s; %s stays as it is\n", prog, tmp_path.c_str(),
			     std::strerror(err), path.c_str());
		unlinkat(dir_fd, tmp_name.c_str(), 0);
		return outcome::failed;
	}
	// A compressed copy already there goes only when it holds this day
	// (a run stopped before it removed the plain file) or an earlier one.
	struct stat zst_st {};
	if (fstatat(dir_fd, zst_name.c_str(), &zst_st, AT_SYMLINK_NOFOLLOW) == 0) {
		day_facts old;
		if (!read_day_at(dir_fd, dir, zst_name, false, &old) || old.creation_time > head_time) {
			std::fprintf(stderr, "%s: %s/%s: not an earlier copy of the day, left as it is; %s stays as it is\n",
				     prog, dir.c_str(), zst_name.c_str(), path.c_str());
			unlinkat(dir_fd, tmp_name.c_str(), 0);
			return outcome::skipped;
		}
	}
	if (renameat(dir_fd, tmp_name.c_str(), dir_fd, zst_name.c_str()) != 0) {
		int err = errno;
		std::fprintf(stderr, "%s: cannot rename %s to %s: %s; %s stays as it is\n", prog, tmp_path.c_str(),
			     zst_name.c_str(), std::strerror(err), path.c_str());
		unlinkat(dir_fd, tmp_name.c_str(), 0);
		return outcome::failed;
	}
	// The new name is on disk before the old file goes.
	if (fsync(dir_fd) != 0) {
		std::fprintf(stderr, "%s: cannot synchronise %s: %s; %s stays as it is\n", prog, dir.c_str(),
			     std::strerror(errno), path.c_str());
		return outcome::failed;
	}
	if (unlinkat(dir_fd, name.c_str(), 0) != 0) {
		std::fprintf(stderr, "%s: cannot remove %s: %s\n", prog, path.c_str(), std::strerror(errno));
		return outcome::failed;
	}
	fsync(dir_fd);
	return outcome::compressed;
}

// Whether another process holds dir/name locked.
bool locked_elsewhere(int dir_fd, const std::string &name)
{
	unique_fd f(openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
	if (f.get() < 0)
		return false;
	return flock(f.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

bool parse_keep_days(const char *text, long *days)
{
	if (!text || !*text) {
		*days = DEFAULT_KEEP_DAYS;
		return true;
	}
	long v = 0;
	for (const char *p = text; *p; ++p) {
		if (*p < '0' || *p > '9' || v > 1000000)
			return false;
		v = v * 10 + (*p - '0');
	}
	if (v > 1000000)
		return false;
	*days = v;
	return true;
}

// What an entry under a daily name is, when it is not a daily file.
const char *odd_entry(const struct stat &st)
{
	if (S_ISLNK(st.st_mode))
		return "a symbolic link";
	if (S_ISDIR(st.st_mode))
		return "a directory";
	if (S_ISFIFO(st.st_mode))
		return "a FIFO";
	if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
		return "a device";
	if (!S_ISREG(st.st_mode))
		return "not a regular file";
	if (st.st_nlink > 1)
		return "a file with more than one hard link";
	return nullptr;
}

struct daily_file {
	found_name n;
	bool has_head = false;
	day_facts facts;
	int64_t mtime = 0;
};

} // namespace

int main(int argc, char **argv)
{
	CLI::App app{"Compresses the finished daily files of DIR and removes the dated ones older than "
		     "LORV_KEEP_DAYS days (default 28; 0 keeps them all).  Exit status: 0 done; 1 usage error, "
		     "or a LORV_KEEP_DAYS that is not a number of days; 2 a file or the directory cannot be "
		     "read or written; 3 done, with entries skipped.",
		     prog};
	std::string dir = DAILY_DIR;
	app.add_option("dir", dir, "the directory of the daily files (default /var/log/kx)");
	try {
		app.parse(argc, argv);
		if (dir.empty())
			throw CLI::ValidationError("dir", "the directory is empty");
	} catch (const CLI::CallForHelp &) {
		std::fputs(app.help().c_str(), stdout);
		return EXIT_OK;
	} catch (const CLI::ParseError &e) {
		std::fprintf(stderr, "%s: %s\nusage: %s [DIR]\n", prog, e.what(), prog);
		return EXIT_USAGE;
	}
	long keep_days = 0;
	const char *keep_text = std::getenv("LORV_KEEP_DAYS");
	if (!parse_keep_days(keep_text, &keep_days)) {
		std::fprintf(stderr, "%s: LORV_KEEP_DAYS must be a number of days (0 keeps every day), not \"%s\"\n",
			     prog, keep_text);
		return EXIT_USAGE;
	}

	// The notice that another process opens a leased file (it then waits
	// until the file is done with) must not end this one.
	signal(SIGIO, SIG_IGN);

	struct tm now {};
	const int64_t now_time = get_sample_time(&now);
	const int64_t today = days_from_civil(now.tm_year + 1900, static_cast<unsigned>(now.tm_mon + 1),
					      static_cast<unsigned>(now.tm_mday));

	unique_fd dir_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
	if (dir_fd.get() < 0) {
		std::fprintf(stderr, "%s: cannot open %s: %s\n", prog, dir.c_str(), std::strerror(errno));
		return EXIT_IO;
	}
	std::vector<found_name> names;
	{
		DIR *d = fdopendir(dup(dir_fd.get()));
		if (!d) {
			std::fprintf(stderr, "%s: cannot read %s: %s\n", prog, dir.c_str(), std::strerror(errno));
			return EXIT_IO;
		}
		while (dirent *de = readdir(d)) {
			found_name n{de->d_name, {}};
			if (parse_daily_name(n.name, n.says))
				names.push_back(n);
		}
		closedir(d);
	}
	std::sort(names.begin(), names.end(),
		  [](const found_name &a, const found_name &b) { return a.name < b.name; });

	// The daily files and their heads; odd entries are named once and
	// left out of everything that follows.
	int status = EXIT_OK;
	std::vector<daily_file> files;
	for (const found_name &n : names) {
		const std::string path = dir + "/" + n.name;
		struct stat st {};
		if (fstatat(dir_fd.get(), n.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
			if (errno != ENOENT) {
				std::fprintf(stderr, "%s: %s: %s; skipped\n", prog, path.c_str(), std::strerror(errno));
				status = EXIT_SKIPPED;
			}
			continue;
		}
		if (const char *what = odd_entry(st)) {
			std::fprintf(stderr, "%s: %s: %s, skipped\n", prog, path.c_str(), what);
			status = EXIT_SKIPPED;
			continue;
		}
		daily_file f;
		f.n = n;
		f.mtime = st.st_mtim.tv_sec;
		f.has_head = read_day_at(dir_fd.get(), dir, n.name, false, &f.facts);
		files.push_back(f);
	}

	// The newest day of the directory, by the heads, and its last record.
	// A head dated after tomorrow (the clock's; a day of slack for a
	// time zone east of the job's) was written by a clock far ahead, or
	// planted: it is never finished, and no day's age is counted from it.
	bool have_newest = false;
	int64_t newest_day = 0, newest_record = 0;
	for (const daily_file &f : files)
		if (f.has_head && f.facts.day <= today + 1 && (!have_newest || f.facts.day > newest_day)) {
			newest_day = f.facts.day;
			have_newest = true;
		}
	for (daily_file &f : files)
		if (have_newest && f.has_head && f.facts.day == newest_day) {
			day_facts walked;
			if (read_day_at(dir_fd.get(), dir, f.n.name, true, &walked))
				newest_record = std::max(newest_record, walked.last_time);
		}

	// Retention first: no point compressing a day that is due to go.
	bool retain = keep_days > 0 && have_newest;
	if (retain && now_time - newest_record > CLOCK_AHEAD_SECONDS) {
		const date_time clock = date_time_text(now_time, time_zone::clock);
		const date_time newest = date_time_text(newest_record, time_zone::clock);
		std::fprintf(stderr,
			     "%s: %s: the clock (%s) is more than a day ahead of the newest record (%s): no "
			     "day is removed\n",
			     prog, dir.c_str(), clock.text, newest.text);
		status = EXIT_SKIPPED;
		retain = false;
	}
	std::vector<daily_file> keep;
	for (const daily_file &f : files) {
		const daily_name &n = f.n.says;
		const int64_t named_day = n.dated ? days_from_civil(n.year, static_cast<unsigned>(n.month),
								    static_cast<unsigned>(n.day))
						  : 0;
		const bool expired = retain && n.dated && newest_day - named_day > keep_days && named_day <= today &&
				     !(f.has_head && f.facts.day == newest_day);
		if (!expired) {
			keep.push_back(f);
			continue;
		}
		if (!n.compressed && locked_elsewhere(dir_fd.get(), f.n.name)) {
			std::fprintf(stderr, "%s: %s/%s: locked by another process, left as it is\n", prog,
				     dir.c_str(), f.n.name.c_str());
			continue;
		}
		if (unlinkat(dir_fd.get(), f.n.name.c_str(), 0) != 0 && errno != ENOENT) {
			std::fprintf(stderr, "%s: cannot remove %s/%s: %s\n", prog, dir.c_str(), f.n.name.c_str(),
				     std::strerror(errno));
			return EXIT_IO;
		}
	}

	for (const daily_file &f : keep) {
		if (f.n.says.compressed)
			continue;
		const std::string path = dir + "/" + f.n.name;
		// Modified lately (or after the clock's now): a writer may not
		// be done with it.
		if (now_time - f.mtime < QUIET_SECONDS)
			continue;
		if (!f.has_head) {
			std::fprintf(stderr, "%s: %s: %s; left uncompressed\n", prog, path.c_str(), f.facts.why.c_str());
			continue;
		}
		// The newest day is the one being written, whatever the clock
		// says.
		if (!have_newest || f.facts.day >= newest_day)
			continue;
		switch (compress_one(dir_fd.get(), dir, f.n.name, f.facts.creation_time)) {
		case outcome::failed:
			return EXIT_IO;
		case outcome::skipped:
			status = EXIT_SKIPPED;
			break;
		case outcome::compressed:
		case outcome::left:
			break;
		}
	}
	return status;
}
