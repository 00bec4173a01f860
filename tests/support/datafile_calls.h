// The data-file calls as a run of lorv makes them: file options, head facts
// and lock policy taken from the run options (run_flags, ticks_per_second,
// comment_text), which the tests set as the command line would.
#pragma once

#include <cstdint>

#include "datafile/datafile.h"
#include "driver/options.h"

inline void write_file_header(int fd)
{
	write_file_header(fd, run_head_facts());
}

inline void write_sample(int fd)
{
	write_sample(fd, file_lock_policy());
}

inline void write_special_record(int fd, uint8_t type)
{
	write_special_record(fd, type, run_head_facts(),
			     (run_flags & RUN_LOCK) ? lock_policy::wait_briefly : lock_policy::none);
}

inline int open_output_file(const char *path)
{
	return open_output_file(path, run_output_options(), run_head_facts());
}

inline int create_output_file(const char *path)
{
	return create_output_file(path, run_output_options(), run_head_facts());
}
