#include "collectors/common/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {
char root_prefix[4096];
size_t root_len;
source_dir_scope *innermost_scope;

// The scope and relative path that a call on path takes, if any.
source_dir_scope *scope_of(const char *path, const char **relative)
{
	for (source_dir_scope *s = innermost_scope; s; s = s->outer()) {
		const char *rel = s->relative(path);
		if (!rel)
			continue;
		// The first calls take the whole path: a scope that sees
		// only a few pays no open and close of its directory.
		if (!s->count_call() || s->dir() < 0)
			return nullptr;
		*relative = rel;
		return s;
	}
	return nullptr;
}

bool usable_relative(const char *relative)
{
	return relative[0] != '\0' && relative[0] != '/';
}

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
	const char *rel;
	if (source_dir_scope *scope = scope_of(path, &rel)) {
		return openat(scope->dir(), rel, flags | O_CLOEXEC);
	}
	rooted_path p(path);
	if (!p) {
		errno = ENAMETOOLONG;
		return -1;
	}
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
	const char *rel;
	if (source_dir_scope *scope = scope_of(path, &rel)) {
		return faccessat(scope->dir(), rel, mode, 0);
	}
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

unique_fd src_open_dir(const char *path)
{
	rooted_path p(path);
	if (!p) {
		errno = ENAMETOOLONG;
		return unique_fd();
	}
	return unique_fd(open(p.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

int src_openat(int dir, const char *relative, int flags)
{
	if (!usable_relative(relative)) {
		errno = EINVAL;
		return -1;
	}
	return openat(dir, relative, flags | O_CLOEXEC);
}

ssize_t src_readlinkat(int dir, const char *relative, char *buf, size_t size)
{
	if (!usable_relative(relative)) {
		errno = EINVAL;
		return -1;
	}
	return readlinkat(dir, relative, buf, size);
}

int src_accessat(int dir, const char *relative, int mode)
{
	if (!usable_relative(relative)) {
		errno = EINVAL;
		return -1;
	}
	return faccessat(dir, relative, mode, 0);
}

source_dir_scope::source_dir_scope(const char *dir)
    : dir_(dir), len_(std::strlen(dir)), outer_(innermost_scope)
{
	innermost_scope = this;
}

source_dir_scope::~source_dir_scope()
{
	innermost_scope = outer_;
	if (fd_ >= 0)
		close(fd_);
}

const char *source_dir_scope::relative(const char *path) const
{
	if (std::strncmp(path, dir_, len_) != 0 || path[len_] != '/')
		return nullptr;
	const char *rel = path + len_ + 1;
	return usable_relative(rel) ? rel : nullptr;
}

int source_dir_scope::dir()
{
	if (!tried_) {
		tried_ = true;
		fd_ = src_open_dir(dir_).release();
	}
	return fd_;
}

unique_dir::~unique_dir()
{
	if (d_)
		closedir(d_);
}
