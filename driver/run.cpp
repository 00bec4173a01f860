// The run sequence and the sampling loop.
//
// After the command line the run counts the items and sizes the buffers,
// opens the output, writes the head to standard output when a copy goes
// there, and then either writes one restart (or comment) record and ends,
// or samples at the interval.  Pacing is SIGALRM plus pause(): on_alarm
// re-arms the alarm, so the alarms keep the interval from the first sample
// on and a sample that takes too long lets one alarm pass unseen.
//
// A sample is one pass over the activity table: clear the buffers, stamp
// current_sample_header, call the selected collectors in table order, then
// write the record to standard output (never locked) and to the file.  On
// daily files the loop rebuilds the file name after each sample; when the
// day has changed, the next sample goes to standard output as
// REC_LAST_SAMPLE, ends the old file as REC_SAMPLE, and starts the new file
// after its head.
#include "driver/run.h"

#include <poll.h>
#include <sensors/sensors.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string_view>

#include "base/fatal.h"
#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "collectors/common/snapshot.h"
#include "datafile/datafile.h"
#include "driver/options.h"
#include "registry/activity.h"
#include "registry/buffers.h"

int output_fd = -1;
int stdout_fd = -1;
volatile sig_atomic_t interrupted = 0;

namespace {

// /proc/uptime is one short line ("350735.47 234388.90"); the first 127
// characters are all that is read.
constexpr size_t UPTIME_LINE = 128;

// A run without interval under -L waits this long for a file that another
// writer is starting, trying again every SPECIAL_RETRY_MS.
constexpr int SPECIAL_WAIT_MS = 2000;
constexpr int SPECIAL_RETRY_MS = 20;

// The daily file name computed after the previous sample differs from
// output_path.
bool day_changed = false;
char next_file[MAX_PATH_LEN];
// The output file could not be opened yet (OUTPUT_BUSY).
bool reopen_pending = false;

void install_handler(int signo, void (*handler)(int))
{
	// Empty mask and no flags: an interrupted system call is not restarted,
	// so the signal ends pause() and write_all retries a broken write.
	struct sigaction sa;
	std::memset(&sa, 0, sizeof sa);
	sigemptyset(&sa.sa_mask);
	sa.sa_handler = handler;
	sa.sa_flags = 0;
	sigaction(signo, &sa, nullptr);
}

// Opens the output file; under -L a file that another writer is starting
// is opened again at the next sample (its samples are skipped until then,
// as those of a file locked elsewhere are).
void open_output()
{
	output_fd = open_output_file(output_path, run_output_options(), run_head_facts());
	reopen_pending = output_fd == OUTPUT_BUSY;
	if (reopen_pending)
		output_fd = -1;
}

// The same sample, already written to the old file, starts the next day's
// file after its head.
void change_daily_file()
{
	if (output_fd >= 0) {
		sync_output(output_fd);
		close(output_fd);
	}
	std::memcpy(output_path, next_file, MAX_PATH_LEN);
	allocate_activity_buffers();
	clamp_item_counts();
	open_output();
	if (stdout_fd != -1)
		write_file_header(stdout_fd, run_head_facts());
	if (output_fd >= 0)
		write_sample(output_fd, file_lock_policy());
}

// Steps of one sample; returns false when the loop is to end.
bool take_sample()
{
	// Opened before the collectors run: the file's activity list decides
	// what this sample holds.
	if (reopen_pending && !day_changed)
		open_output();
	collect_sample(day_changed ? REC_LAST_SAMPLE : REC_SAMPLE);

	if (stdout_fd != -1)
		write_sample(stdout_fd, lock_policy::none);
	current_sample_header.record_type = REC_SAMPLE;
	if (output_fd >= 0)
		write_sample(output_fd, file_lock_policy());

	if (day_changed)
		change_daily_file();

	if ((run_flags & RUN_FDATASYNC) && output_fd >= 0)
		sync_output(output_fd);

	if (sample_count > 0)
		--sample_count;
	if (sample_count != 0)
		pause();

	if (interrupted)
		return false;

	if (run_flags & RUN_DEFAULT_FILE) {
		size_t len = strnlen(output_dir, MAX_PATH_LEN - 1);
		std::memcpy(next_file, output_dir, len);
		std::memset(next_file + len, 0, MAX_PATH_LEN - len);
		set_default_file(next_file, run_flags & RUN_DATED_NAME);
		day_changed = std::strcmp(next_file, output_path) != 0;
	}
	return sample_count != 0;
}

} // namespace

void clear_sample_buffers()
{
	for (activity_desc &a : activity_table) {
		if (a.items > 0 && a.buffer) {
			int64_t bytes = activity_buffer_bytes(a, a.items_allocated);
			if (bytes > 0)
				std::memset(a.buffer, 0, static_cast<size_t>(bytes));
		}
	}
}

void collect_sample(uint8_t record_type)
{
	// Each source is read at most once in the sample.
	source_snapshot_scope snapshot;
	clear_sample_buffers();

	std::memset(&current_sample_header, 0, sizeof current_sample_header);
	struct tm tm;
	current_sample_header.timestamp = get_sample_time(&tm);
	current_sample_header.hour = static_cast<uint8_t>(tm.tm_hour);
	current_sample_header.minute = static_cast<uint8_t>(tm.tm_min);
	current_sample_header.second = static_cast<uint8_t>(tm.tm_sec);
	current_sample_header.record_type = record_type;
	current_sample_header.uptime_cs = read_uptime_cs();

	for (activity_desc &a : activity_table)
		if (a.options & ACT_SELECTED)
			a.collect(&a);
}

void on_alarm(int)
{
	alarm(static_cast<unsigned>(interval));
}

void on_interrupt(int)
{
	// Only async-signal-safe calls here: the signal may come in the middle
	// of a collector, a write or an allocation.
	pid_t parent = getppid();
	interrupted = 1;
	if (child_mode && parent != 1 && kill(parent, SIGINT) == 0)
		return;
	_exit(1);
}

uint64_t read_uptime_cs()
{
	line_reader in(PROC_UPTIME);
	std::string_view line;
	uint32_t seconds = 0, hundredths = 0;
	if (!in.ok() || !in.next(UPTIME_LINE, line) ||
	    scan(line, "%lu.%lu", &seconds, &hundredths) < 2)
		fatal(2, _("Cannot read %s\n"), PROC_UPTIME);
	return static_cast<uint64_t>(seconds) * 100 + hundredths;
}

void sync_output(int fd)
{
	if (fdatasync(fd) < 0)
		fatal_errno(4, "fdatasync");
}

void clamp_item_counts()
{
	for (activity_desc &a : activity_table)
		if ((a.options & ACT_SELECTED) && a.items > a.items_allocated)
			a.items = a.items_allocated;
}

int run_collection()
{
	allocate_activity_buffers();
	int selected = 0;
	for (const activity_desc &a : activity_table)
		selected += (a.options & ACT_SELECTED) != 0;
	if (!selected)
		fatal(1, "%s", _("Requested activities not available\n"));

	open_output();
	// A file that another -L writer is starting, met at the first open of
	// a run, is a file locked by another process: the flock error, before
	// anything is written.  Only a day change inside the run (a file the
	// other writer starts at the same midnight) waits for it.
	if (reopen_pending && interval != -1) {
		errno = EWOULDBLOCK;
		fatal_errno(1, "flock");
	}
	if (reopen_pending && interval == -1) {
		// A special record waits for the lock as long as it would for an
		// existing file, then gives the error of a held lock.
		for (int waited = 0; reopen_pending && waited < SPECIAL_WAIT_MS; waited += SPECIAL_RETRY_MS) {
			poll(nullptr, 0, SPECIAL_RETRY_MS);
			open_output();
		}
		if (reopen_pending) {
			errno = EWOULDBLOCK;
			fatal_errno(1, "flock");
		}
	}

	stdout_fd = -1;
	if (stdout_copy) {
		// With standard output closed the output file has taken its
		// descriptor: duplicating that would send the stream into the file.
		if (output_fd == STDOUT_FILENO) {
			errno = EBADF;
			fatal_errno(4, "dup");
		}
		stdout_fd = dup(STDOUT_FILENO);
		if (stdout_fd < 0)
			fatal_errno(4, "dup");
		write_file_header(stdout_fd, run_head_facts());
	}

	if (interval == -1) {
		if (output_fd >= 0) {
			lock_policy lock = (run_flags & RUN_LOCK) ? lock_policy::wait_briefly : lock_policy::none;
			write_special_record(output_fd, comment_text[0] ? REC_COMMENT : REC_RESTART, run_head_facts(),
					     lock);
			close(output_fd);
			output_fd = -1;
		}
		free_activity_buffers();
		return 0;
	}

	install_handler(SIGALRM, on_alarm);
	alarm(static_cast<unsigned>(interval));
	install_handler(SIGINT, on_interrupt);
	day_changed = false;

	while (take_sample()) {
	}

	if (stdout_fd != -1)
		close(stdout_fd);
	if (output_fd >= 0)
		close(output_fd);
	stdout_fd = output_fd = -1;
	sensors_cleanup();
	free_activity_buffers();
	return 0;
}
