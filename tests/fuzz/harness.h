// Shared pieces of the fuzz targets.
//
// The code under test ends the program on bad input (fatal(), print_usage()
// and report_invalid_file() call exit).  The fuzz binaries are linked with
// -Wl,--wrap=exit: while a call runs under run_catching_exit(), exit()
// jumps back to it with the status instead of ending the process, so every
// input runs in process and its coverage reaches the fuzzer (a forked
// child's coverage would be lost with the child).  The jump skips no
// destructor of the code under test that matters: buffers are freed by
// reset_activity_table(), and descriptors left open are closed by
// close_stray_fds() after each input.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct exit_trap {
	std::jmp_buf where;
	bool armed = false;
	int status = 0;
};
extern exit_trap fuzz_exit_trap;

// Runs f(); returns -1 when it returned, else the status it passed to exit.
template <class F> int run_catching_exit(F &&f)
{
	fuzz_exit_trap.armed = true;
	if (setjmp(fuzz_exit_trap.where) == 0) {
		f();
		fuzz_exit_trap.armed = false;
		return -1;
	}
	fuzz_exit_trap.armed = false;
	return fuzz_exit_trap.status;
}

// Sends the program's own messages (stdio stderr and stdout) to /dev/null
// unless LORV_FUZZ_VERBOSE is set; the sanitizer and fuzzer reports still
// go to descriptor 2.
void quiet_program_output();

// Closes every descriptor left open on a file of the scratch directory:
// the leaks of an exit path caught by run_catching_exit.
void close_stray_fds();

// A private scratch directory for the whole fuzzing session.
const std::string &scratch_dir();

// Writes data to path (created or truncated); aborts on failure.
void write_whole_file(const std::string &path, const uint8_t *data, size_t size);

// Writes all of data to fd; a failed or short write ends the run.
void write_all_or_abort(int fd, const uint8_t *data, size_t size);
std::string read_whole_file(const std::string &path);

#define FUZZ_CHECK(cond)                                                        \
	do {                                                                    \
		if (!(cond)) {                                                  \
			std::fprintf(fuzz_report, "check failed: %s (%s:%d)\n", #cond, \
				     __FILE__, __LINE__);                       \
			std::abort();                                           \
		}                                                               \
	} while (0)
extern FILE *fuzz_report;
