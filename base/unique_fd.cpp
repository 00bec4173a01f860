#include "base/unique_fd.h"

#include <unistd.h>

unique_fd &unique_fd::operator=(unique_fd &&o) noexcept
{
	if (this != &o)
		reset(o.release());
	return *this;
}

void unique_fd::reset(int fd)
{
	if (fd_ >= 0)
		close(fd_);
	fd_ = fd;
}
