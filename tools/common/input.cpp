#include "tools/common/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace {

ssize_t fd_read(input_source &src, void *buf, size_t n)
{
	return read(src.fd, buf, n);
}

constexpr input_ops borrowed_fd_ops{fd_read, nullptr};

// The first bytes of an input, read to tell its kind, and given back first.
constexpr size_t SNIFF = 4;
constexpr unsigned char ZSTD_MAGIC[SNIFF] = {0x28, 0xb5, 0x2f, 0xfd};

struct sniffed_ctx {
	unsigned char first[SNIFF];
	size_t len = 0, pos = 0;
	bool owned = false;
};

ssize_t sniffed_read(input_source &src, void *buf, size_t n)
{
	auto &c = *static_cast<sniffed_ctx *>(src.ctx);
	if (c.pos < c.len) {
		size_t k = n < c.len - c.pos ? n : c.len - c.pos;
		std::memcpy(buf, c.first + c.pos, k);
		c.pos += k;
		return static_cast<ssize_t>(k);
	}
	return read(src.fd, buf, n);
}

void sniffed_close(input_source &src)
{
	auto *c = static_cast<sniffed_ctx *>(src.ctx);
	if (c->owned)
		close(src.fd);
	delete c;
}

constexpr input_ops sniffed_ops{sniffed_read, sniffed_close};

// A zstd stream (one frame or several) decompressed as it is read.  The
// decompressor's window is bounded by its default limit (128 MiB), so a
// frame that asks for more is refused rather than allocated.
struct zstd_ctx {
	ZSTD_DStream *ds = nullptr;
	std::vector<unsigned char> in;
	size_t in_pos = 0, in_len = 0;
	bool in_eof = false;
	bool in_frame = false; // inside a frame that has not ended
	bool ended = false;    // the source has ended (or broke off)
	bool owned = false;
};

ssize_t zstd_read(input_source &src, void *buf, size_t n)
{
	auto &c = *static_cast<zstd_ctx *>(src.ctx);
	if (c.ended || n == 0)
		return 0;
	ZSTD_outBuffer out{buf, n, 0};
	for (;;) {
		if (c.in_pos == c.in_len && !c.in_eof) {
			ssize_t r = read(src.fd, c.in.data(), c.in.size());
			if (r < 0) {
				if (out.pos > 0 && errno == EINTR)
					return static_cast<ssize_t>(out.pos);
				return out.pos > 0 ? static_cast<ssize_t>(out.pos) : -1;
			}
			c.in_pos = 0;
			c.in_len = static_cast<size_t>(r);
			c.in_eof = r == 0;
		}
		if (c.in_pos == c.in_len && c.in_eof) {
			// Output still held by the decompressor comes out with
			// an empty input; a frame without its end is cut short.
			ZSTD_inBuffer none{nullptr, 0, 0};
			size_t ret = c.in_frame ? ZSTD_decompressStream(c.ds, &out, &none) : 0;
			if (ZSTD_isError(ret)) {
				src.damage = std::string("zstd: ") + ZSTD_getErrorName(ret);
				c.ended = true;
				return static_cast<ssize_t>(out.pos);
			}
			c.in_frame = ret != 0;
			if (out.pos == 0) {
				if (c.in_frame)
					src.damage = "zstd: the compressed data is cut short";
				c.ended = true;
			}
			return static_cast<ssize_t>(out.pos);
		}
		ZSTD_inBuffer input{c.in.data(), c.in_len, c.in_pos};
		size_t ret = ZSTD_decompressStream(c.ds, &out, &input);
		c.in_pos = input.pos;
		if (ZSTD_isError(ret)) {
			src.damage = std::string("zstd: ") + ZSTD_getErrorName(ret);
			c.ended = true;
			return static_cast<ssize_t>(out.pos);
		}
		c.in_frame = ret != 0;
		if (out.pos > 0)
			return static_cast<ssize_t>(out.pos);
	}
}

void zstd_close(input_source &src)
{
	auto *c = static_cast<zstd_ctx *>(src.ctx);
	ZSTD_freeDStream(c->ds);
	if (c->owned)
		close(src.fd);
	delete c;
}

constexpr input_ops zstd_ops{zstd_read, zstd_close};

// Reads the first bytes of fd (up to SNIFF, fewer at its end); false with
// errno on a read error.
bool sniff(int fd, unsigned char *first, size_t *len)
{
	*len = 0;
	while (*len < SNIFF) {
		ssize_t r = read(fd, first + *len, SNIFF - *len);
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			return false;
		if (r == 0)
			break;
		*len += static_cast<size_t>(r);
	}
	return true;
}

// The source of fd, opened already; when owned, fd is closed on failure
// and with the source.
bool sniffed_input(int fd, bool owned, std::string name, input_source &out)
{
	unsigned char first[SNIFF];
	size_t len = 0;
	if (!sniff(fd, first, &len)) {
		int err = errno;
		if (owned)
			close(fd);
		errno = err;
		return false;
	}
	out = input_source{};
	out.fd = fd;
	out.name = std::move(name);
	if (len == SNIFF && std::memcmp(first, ZSTD_MAGIC, SNIFF) == 0) {
		auto *c = new (std::nothrow) zstd_ctx;
		ZSTD_DStream *ds = c ? ZSTD_createDStream() : nullptr;
		if (!ds) {
			delete c;
			if (owned)
				close(fd);
			errno = ENOMEM;
			return false;
		}
		c->ds = ds;
		c->owned = owned;
		c->in.resize(ZSTD_DStreamInSize() > SNIFF ? ZSTD_DStreamInSize() : SNIFF);
		std::memcpy(c->in.data(), first, SNIFF);
		c->in_len = SNIFF;
		c->in_frame = true;
		out.ops = &zstd_ops;
		out.ctx = c;
		return true;
	}
	auto *c = new (std::nothrow) sniffed_ctx;
	if (!c) {
		if (owned)
			close(fd);
		errno = ENOMEM;
		return false;
	}
	std::memcpy(c->first, first, len);
	c->len = len;
	c->owned = owned;
	out.ops = &sniffed_ops;
	out.ctx = c;
	return true;
}


} // namespace

input_source fd_input(int fd, std::string name)
{
	input_source s;
	s.ops = &borrowed_fd_ops;
	s.fd = fd;
	s.name = std::move(name);
	return s;
}

const char *input_error(int err)
{
	return err == NOT_REGULAR_FILE ? "not a regular file" : std::strerror(err);
}

namespace {

// Opens path without waiting: a regular file as it is; anything else is
// refused (regular_only) or, for a FIFO, opened again in the blocking
// mode, which waits for a writer as a reader of a named pipe expects.
int open_path(const std::string &path, input_open how)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		return -1;
	struct stat st {};
	if (fstat(fd, &st) != 0) {
		int err = errno;
		close(fd);
		errno = err;
		return -1;
	}
	if (!S_ISREG(st.st_mode) && how == input_open::regular_only) {
		close(fd);
		errno = NOT_REGULAR_FILE;
		return -1;
	}
	if (S_ISFIFO(st.st_mode)) {
		close(fd);
		return open(path.c_str(), O_RDONLY | O_CLOEXEC);
	}
	int flags = fcntl(fd, F_GETFL);
	if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
		int err = errno;
		close(fd);
		errno = err;
		return -1;
	}
	return fd;
}

} // namespace

bool open_input(const std::string &path, input_source &out, input_open how)
{
	const bool is_stdin = path == "-";
	int fd = is_stdin ? STDIN_FILENO : open_path(path, how);
	if (fd < 0)
		return false;
	return sniffed_input(fd, !is_stdin, path, out);
}

bool fd_input_sniffed(int fd, std::string name, input_source &out)
{
	return sniffed_input(fd, false, std::move(name), out);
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
