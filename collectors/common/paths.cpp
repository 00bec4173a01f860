#include "collectors/common/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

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

// The entries of the directory that a listing scope read last, kept for
// the run: a sample reuses the storage of the samples before.
struct entry_listing {
	std::vector<char> names;      // NUL-terminated, one after the other
	std::vector<uint32_t> sorted; // offsets of the names, in name order
	std::string_view name(uint32_t at) const { return names.data() + at; }
};
entry_listing listing;

// Reads the entries of the directory fd (opened O_PATH) into listing;
// false when they cannot be read whole.
bool list_entries(int fd, entry_listing &out)
{
	out.names.clear();
	out.sorted.clear();
	if (fd < 0)
		return false;
	unique_fd dir(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
	if (!dir)
		return false;
	alignas(8) static char buf[32768];
	for (;;) {
		ssize_t n = getdents64(dir.get(), buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return false;
		if (n == 0)
			break;
		for (ssize_t at = 0; at < n;) {
			const auto *d = reinterpret_cast<const struct dirent64 *>(buf + at);
			size_t len = std::strlen(d->d_name);
			if (out.names.size() + len + 1 > UINT32_MAX)
				return false;
			out.sorted.push_back(static_cast<uint32_t>(out.names.size()));
			out.names.insert(out.names.end(), d->d_name, d->d_name + len + 1);
			at += d->d_reclen;
		}
	}
	std::sort(out.sorted.begin(), out.sorted.end(),
		  [&out](uint32_t a, uint32_t b) { return out.name(a) < out.name(b); });
	return true;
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
		if (scope->surely_missing(rel)) {
			errno = ENOENT;
			return -1;
		}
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
		if (scope->surely_missing(rel)) {
			errno = ENOENT;
			return -1;
		}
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

source_dir_scope::source_dir_scope(const char *dir, bool list_entries)
    : dir_(dir), len_(std::strlen(dir)), list_entries_(list_entries), outer_(innermost_scope)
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

bool source_dir_scope::surely_missing(const char *relative)
{
	if (!list_entries_ || calls_ <= LISTING_AFTER)
		return false;
	if (!listed_) {
		listed_ = true;
		if (!list_entries(dir(), listing)) {
			list_entries_ = false;
			return false;
		}
	}
	const char *slash = std::strchr(relative, '/');
	std::string_view first(relative,
			       slash ? static_cast<size_t>(slash - relative) : std::strlen(relative));
	if (first == "." || first == "..")
		return false;
	auto at = std::lower_bound(listing.sorted.begin(), listing.sorted.end(), first,
				   [](uint32_t a, std::string_view b) { return listing.name(a) < b; });
	return at == listing.sorted.end() || listing.name(*at) != first;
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
