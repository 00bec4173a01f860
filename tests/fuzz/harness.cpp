/*
 * Lets code that calls exit run again and again in one fuzzing process. An armed trap turns exit
 * into a longjmp back to the call that set it, and descriptors such a jump leaves open are found
 * through /proc/self/fd and closed. The scratch directory is made on first use, and its path also
 * decides which descriptors count as strays.
 */
#include "tests/fuzz/harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <filesystem>

#include "datafile/datafile.h"

exit_trap fuzz_exit_trap;
FILE *fuzz_report = stderr;

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status)
{
	if (fuzz_exit_trap.armed) {
		fuzz_exit_trap.armed = false;
		fuzz_exit_trap.status = status;
		std::longjmp(fuzz_exit_trap.where, 1);
	}
	__real_exit(status);
}

void quiet_program_output()
{
	// Has its own copy of descriptor 2, so failed checks still show once stderr points at
	// /dev/null.
	fuzz_report = fdopen(dup(2), "w");
	if (!fuzz_report)
		fuzz_report = stderr;
	// Unbuffered, since abort() need not flush stdio and the message would be lost.
	setvbuf(fuzz_report, nullptr, _IONBF, 0);
	if (std::getenv("LORV_FUZZ_VERBOSE"))
		return;
	if (FILE *null = std::fopen("/dev/null", "w")) {
		stderr = null;
		stdout = null;
	}
}

void close_stray_fds()
{
	// Only descriptors on files of the scratch directory: the sanitizer's
	// symbolizer pipe and the fuzzer's own files stay open.
	DIR *d = opendir("/proc/self/fd");
	if (!d)
		return;
	// Collected first and closed after the walk, since closing changes the directory being read.
	std::vector<int> stray;
	while (dirent *e = readdir(d)) {
		int fd = std::atoi(e->d_name);
		if (fd <= 2 || fd == dirfd(d))
			continue;
		char link[4096];
		std::string name = std::string("/proc/self/fd/") + e->d_name;
		ssize_t n = readlink(name.c_str(), link, sizeof link - 1);
		if (n <= 0)
			continue;
		link[n] = '\0';
		// The prefix also matches unlinked files, whose link is the old path plus " (deleted)".
		if (std::strncmp(link, scratch_dir().c_str(), scratch_dir().size()) == 0 ||
		    std::strncmp(link, "/memfd:", 7) == 0)
			stray.push_back(fd);
	}
	closedir(d);
	for (int fd : stray)
		close(fd);
}

const std::string &scratch_dir()
{
	// Never destroyed: the clean-up at exit runs after static destructors.
	static const std::string &dir = *new std::string([] {
		// mkdtemp replaces the X's in place, so pattern becomes the real path.
		std::string pattern = (std::filesystem::temp_directory_path() / "lorv-fuzz.XXXXXX").string();
		if (!mkdtemp(pattern.data()))
			std::abort();
		// Removed at the end of the session.
		std::atexit([] {
			std::error_code ec;
			std::filesystem::remove_all(scratch_dir(), ec);
		});
		return pattern;
	}());
	return dir;
}

void write_whole_file(const std::string &path, const uint8_t *data, size_t size)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		std::abort();
	write_all_or_abort(fd, data, size);
	close(fd);
}

void write_all_or_abort(int fd, const uint8_t *data, size_t size)
{
	if (write_all(fd, data, static_cast<ssize_t>(size)) != static_cast<ssize_t>(size))
		std::abort();
}

std::string read_whole_file(const std::string &path)
{
	std::string out;
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return out;
	char buf[65536];
	for (;;) {
		ssize_t n = read(fd, buf, sizeof buf);
		// An error ends the loop like end of file: the caller gets what was read so far.
		if (n <= 0)
			break;
		out.append(buf, static_cast<size_t>(n));
	}
	close(fd);
	return out;
}
