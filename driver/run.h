// The run sequence, the sampling loop, the change of daily file and the
// signal handlers.
#pragma once

#include <csignal>
#include <cstdint>

// Runs after the command line has been parsed: counts, opens the output,
// samples, and returns the exit status of a normal end.
int run_collection();

// The output file (-1 when there is none) and the duplicate of standard
// output (-1 when no copy goes there).
extern int output_fd;
extern int stdout_fd;

// Set by the SIGINT handler; read by the loop after each wait.
extern volatile sig_atomic_t interrupted;

// Zeroes the used part of every sample buffer.
void clear_sample_buffers();

// The collecting steps of one sample: buffers cleared, the sample header
// stamped with the time, the uptime and record_type, then every selected
// collector in table order.  Writing is the caller's.
void collect_sample(uint8_t record_type);

// SIGALRM: re-arms the alarm with the interval.
void on_alarm(int signo);

// SIGINT: in child mode passes the signal on to the parent and lets the
// loop end; otherwise ends the process at once with status 1.  Does only
// async-signal-safe work.
void on_interrupt(int signo);

// The first line of /proc/uptime as hundredths of a second, computed in
// 64 bits.  Ends the program with status 2 when the file cannot be read or
// does not hold "seconds.hundredths".
uint64_t read_uptime_cs();

// fdatasync, or the "fdatasync" error and status 4.
void sync_output(int fd);

// After a recount that shrank a buffer: no selected activity may claim more
// items than its buffer holds.
void clamp_item_counts();
