#include "input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

ssize_t fd_read(input_source &src, void *buf, size_t n)
{
	return read(src.fd, buf, n);
}

void fd_close_owned(input_source &src)
{
	close(src.fd);
}

constexpr input_ops borrowed_fd_ops{fd_read, nullptr};
constexpr input_ops owned_fd_ops{fd_read, fd_close_owned};

} // namespace

input_source fd_input(int fd, std::string name)
{
	input_source s;
	s.ops = &borrowed_fd_ops;
	s.fd = fd;
	s.name = std::move(name);
	return s;
}

bool open_input(const std::string &path, input_source &out)
{
	if (path == "-") {
		out = fd_input(STDIN_FILENO, path);
		return true;
	}
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	out = fd_input(fd, path);
	out.ops = &owned_fd_ops;
	return true;
}

ssize_t input_read(input_source &src, void *buf, size_t n)
{
	for (;;) {
		ssize_t r = src.ops->read(src, buf, n);
		if (r < 0 && errno == EINTR)
			continue;
		return r;
	}
}

void close_input(input_source &src)
{
	if (src.ops && src.ops->close)
		src.ops->close(src);
	src = input_source{};
}
