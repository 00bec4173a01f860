// Placeholder until the data-file writer lands.
#include "datafile/datafile.h"

#include <cstdlib>

sample_header current_sample_header;
data_file_header file_header;

void write_file_header(int) {}
ssize_t write_all(int, const void *, ssize_t) { return 0; }
int lock_output_file(int, bool) { return 0; }
void write_sample(int) {}
void write_special_record(int, uint8_t) {}
void report_write_error() { std::exit(2); }
int open_output_file(const char *) { return -1; }
int create_output_file(const char *) { return -1; }
void report_invalid_file(int, const void *, const char *, ssize_t) { std::exit(3); }
