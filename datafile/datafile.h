// Writing the data file: head, records, the -L lock, and the opening and
// validation of the output file.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "datafile/format.h"

// The current record header, filled by the sampling loop (and by
// write_special_record) and written by write_sample.
extern sample_header current_sample_header;

// The header of an existing file read by open_output_file.
extern data_file_header file_header;

// Builds and writes the head (preamble, header, activity list of the
// selected activities in id_sequence order) to fd.  Does not return on a
// write failure.
void write_file_header(int fd);

// write(2) loop: retries EINTR; returns the bytes written (fewer only when
// write returned 0), a negative value on another error, 0 for length <= 0.
ssize_t write_all(int fd, const void *data, ssize_t length);

// The -L lock: 0 when no lock is wanted or it was taken; 1 when the file is
// locked elsewhere and fatal_when_busy is false.
int lock_output_file(int fd, bool fatal_when_busy);

// Writes current_sample_header and the payload of every selected activity.
void write_sample(int fd);

// Writes a REC_RESTART or REC_COMMENT record.
void write_special_record(int fd, uint8_t type);

[[noreturn]] void report_write_error();

// Opens (appending to a valid file, creating a missing or empty one) and
// returns the descriptor; -1 when path is empty.
int open_output_file(const char *path);
int create_output_file(const char *path);
[[noreturn]] void report_invalid_file(int fd, const void *preamble, const char *path, ssize_t bytes_read);

// The end of the last whole record of an open file whose records start at
// records_start and are framed by list (count entries): the file length
// when the last record is whole, less when it is torn.  -1 when a record of
// an unknown type makes the rest unframeable (nothing is then taken for
// torn).  Reads the file in large chunks, not record by record.
int64_t whole_records_end(int fd, const activity_entry *list, uint32_t count, int64_t records_start);
