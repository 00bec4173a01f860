// Run options, the command line, the clock and the daily file names.
#pragma once

#include <cstdint>
#include <ctime>

#include "base/clock.h"
#include "base/fatal.h"
#include "base/version.h"
#include "datafile/datafile.h"

inline constexpr size_t MAX_PATH_LEN = 512;

// run_flags bits.
inline constexpr uint64_t RUN_DEFAULT_FILE = 0x2;
inline constexpr uint64_t RUN_FORCE_FILE = 0x8;
inline constexpr uint64_t RUN_LOCK = 0x40;
inline constexpr uint64_t RUN_DATED_NAME = 0x400;
inline constexpr uint64_t RUN_FDATASYNC = 0x8000000;

extern int32_t interval;              // seconds between samples; -1: none
extern int32_t sample_count;          // samples still to take; -1: until interrupted
extern char output_path[MAX_PATH_LEN]; // output file; empty: none
extern char output_dir[MAX_PATH_LEN];  // directory of the daily files; empty: default
extern char comment_text[COMMENT_LEN]; // -C comment, NUL-padded
extern bool stdout_copy;              // head and samples also go to standard output
extern int32_t child_mode;            // -Z
extern int32_t ticks_per_second;
extern uint64_t run_flags;

// Start-up steps before the command line: clock-tick rate, sensors
// library, locale and message catalogue.
void start_up();

// Parses argv into the run options and the selection, then resolves the
// output target.  Usage errors do not return.
void parse_command_line(int argc, char **argv);

[[noreturn]] void print_usage(const char *program_name);

// path (MAX_PATH_LEN bytes) holds a directory, or is empty for the default
// one; on return it holds today's daily file name inside it.
void set_default_file(char *path, bool dated);

// Puts every run option back to its initial value.  For tests.
void reset_run_options();

// What the data file is told of this run: the file options of run_flags
// (-L, -F, daily file), the facts of a head (version, clock-tick rate,
// processor count, comment), and the lock policy of the output file's
// samples (standard output is never locked).
output_options run_output_options();
head_facts run_head_facts();
lock_policy file_lock_policy();
