/*
 * Puts a shared prefix in front of a path, in a stack buffer, and passes the result to the
 * matching system call. The prefix and its length are plain statics without locking, so the prefix
 * must be settled before threads use the wrappers. A path too long for the buffer fails before any
 * system call, with ENAMETOOLONG in errno, so callers handle it like any other failure.
 */
#include "collectors/common/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
char root_prefix[4096];
size_t root_len;
} // namespace

void set_source_root(std::string_view root)
{
	root_len = root.size() < sizeof root_prefix ? root.size() : sizeof root_prefix - 1;
	std::memcpy(root_prefix, root.data(), root_len);
	root_prefix[root_len] = '\0';
}

const char *source_root()
{
	return root_prefix;
}

rooted_path::rooted_path(const char *path)
{
	size_t n = std::strlen(path);
	// The strict comparison leaves a byte for the terminator: with an empty prefix, 8191
	// characters fit and 8192 do not.
	ok_ = root_len + n < sizeof buf_;
	if (!ok_) {
		buf_[0] = '\0';
		return;
	}
	std::memcpy(buf_, root_prefix, root_len);
	std::memcpy(buf_ + root_len, path, n + 1);
}

int src_open(const char *path, int flags)
{
	rooted_path p(path);
	if (!p) {
		errno = ENAMETOOLONG;
		return -1;
	}
	// O_CLOEXEC keeps the descriptor out of programs started by exec.
	return open(p.c_str(), flags | O_CLOEXEC);
}

DIR *src_opendir(const char *path)
{
	rooted_path p(path);
	if (!p) {
		errno = ENAMETOOLONG;
		return nullptr;
	}
	return opendir(p.c_str());
}

int src_stat(const char *path, struct stat *st)
{
	rooted_path p(path);
	if (!p) {
		errno = ENAMETOOLONG;
		return -1;
	}
	return stat(p.c_str(), st);
}

int src_lstat(const char *path, struct stat *st)
{
	rooted_path p(path);
	if (!p) {
		errno = ENAMETOOLONG;
		return -1;
	}
	return lstat(p.c_str(), st);
}

int src_statvfs(const char *path, struct statvfs *st)
{
	rooted_path p(path);
	if (!p) {
		errno = ENAMETOOLONG;
		return -1;
	}
	return statvfs(p.c_str(), st);
}

int src_access(const char *path, int mode)
{
	rooted_path p(path);
	if (!p) {
		errno = ENAMETOOLONG;
		return -1;
	}
	return access(p.c_str(), mode);
}

ssize_t src_readlink(const char *path, char *buf, size_t size)
{
	rooted_path p(path);
	if (!p) {
		errno = ENAMETOOLONG;
		return -1;
	}
	return readlink(p.c_str(), buf, size);
}

unique_fd &unique_fd::operator=(unique_fd &&o) noexcept
{
	// o gives up its descriptor before the old one here is closed.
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

unique_dir::~unique_dir()
{
	if (d_)
		closedir(d_);
}
