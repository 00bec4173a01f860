// The write loop every output of the programs goes through.
#pragma once

#include <sys/types.h>

#include <string_view>

// write(2) loop: retries EINTR; returns the bytes written (fewer only when
// write returned 0, with errno set to ENOSPC), a negative value on another
// error, 0 for length <= 0.
ssize_t write_all(int fd, const void *data, ssize_t length);

// The same for a run of bytes: whether all of them were written (errno
// set when not).
inline bool write_all(int fd, std::string_view bytes)
{
	const auto length = static_cast<ssize_t>(bytes.size());
	return write_all(fd, bytes.data(), length) == length;
}
