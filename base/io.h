// The write loop every binary output of the programs goes through.
#pragma once

#include <sys/types.h>

// write(2) loop: retries EINTR; returns the bytes written (fewer only when
// write returned 0), a negative value on another error, 0 for length <= 0.
ssize_t write_all(int fd, const void *data, ssize_t length);
