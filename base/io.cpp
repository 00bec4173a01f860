#include "base/io.h"

#include <unistd.h>

#include <cerrno>

ssize_t write_all(int fd, const void *data, ssize_t length)
{
	if (length <= 0)
		return 0;
	ssize_t done = 0;
	while (done < length) {
		ssize_t n = write(fd, static_cast<const char *>(data) + done, static_cast<size_t>(length - done));
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return n;
		}
		if (n == 0) {
			errno = ENOSPC;
			return done;
		}
		done += n;
	}
	return done;
}
