#include "collectors/common/reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "collectors/common/scan.h"

line_reader::line_reader(const char *path)
    : fd_(src_open(path, O_RDONLY)), buf_(own_), cap_(sizeof own_)
{
}

line_reader::line_reader(const char *path, std::span<char> storage)
    : fd_(src_open(path, O_RDONLY)), buf_(storage.data()), cap_(storage.size())
{
	if (cap_ < 2) {
		buf_ = own_;
		cap_ = sizeof own_;
	}
}

// Moves the unread bytes to the front and reads more behind them.  Returns
// false when nothing more could be read.
bool line_reader::fill()
{
	if (eof_ || !fd_)
		return false;
	if (pos_ > 0) {
		std::memmove(buf_, buf_ + pos_, len_ - pos_);
		len_ -= pos_;
		pos_ = 0;
	}
	while (len_ < cap_) {
		ssize_t r = read(fd_.get(), buf_ + len_, cap_ - len_);
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0) {
			eof_ = true;
			return false;
		}
		len_ += static_cast<size_t>(r);
		return true;
	}
	// Reached only with a full buffer; next() avoids this by capping its request at cap_.
	return false;
}

bool line_reader::next(size_t size, std::string_view &line)
{
	bool newline;
	return next(size, line, newline);
}

bool line_reader::next(size_t size, std::string_view &line, bool &newline)
{
	newline = false;
	if (!fd_ || size < 2)
		return false;
	size_t want = size - 1;
	if (want > cap_)
		want = cap_;
	// With size 8, "abcdefghij\n" yields "abcdefg" without newline, then "hij\n" with it.
	for (;;) {
		size_t avail = len_ - pos_;
		size_t scan = avail < want ? avail : want;
		const char *start = buf_ + pos_;
		const void *nl = std::memchr(start, '\n', scan);
		size_t n = 0;
		if (nl) {
			n = static_cast<size_t>(static_cast<const char *>(nl) - start) + 1;
			newline = true;
		} else if (avail >= want) {
			n = want;
		} else if (!fill()) {
			n = len_ - pos_; // the last piece, without newline
			if (n == 0)
				return false;
		} else {
			continue;
		}
		// A fill() that returned false may still have moved the bytes, so the start is computed
		// again.
		start = buf_ + pos_;
		pos_ += n;
		// The position has already passed the whole piece, so a NUL shortens only the view;
		// newline can be true though the view lacks it.
		const void *nul = std::memchr(start, '\0', n);
		size_t shown = nul ? static_cast<size_t>(static_cast<const char *>(nul) - start) : n;
		line = std::string_view(start, shown);
		return true;
	}
}

bool line_source::next(size_t size, std::string_view &line)
{
	bool newline;
	return next(size, line, newline);
}

bool line_source::next(size_t size, std::string_view &line, bool &newline)
{
	newline = false;
	if (size < 2 || pos_ >= text_.size())
		return false;
	const char *start = text_.data() + pos_;
	size_t avail = text_.size() - pos_;
	size_t scan = avail < size - 1 ? avail : size - 1;
	const void *nl = std::memchr(start, '\n', scan);
	size_t n = scan;
	if (nl) {
		n = static_cast<size_t>(static_cast<const char *>(nl) - start) + 1;
		newline = true;
	}
	pos_ += n;
	const void *nul = std::memchr(start, '\0', n);
	line = std::string_view(start, nul ? static_cast<size_t>(static_cast<const char *>(nul) - start) : n);
	return true;
}

std::string_view read_file_start(const char *path, std::span<char> buf, bool *opened)
{
	unique_fd fd(src_open(path, O_RDONLY));
	if (opened)
		*opened = static_cast<bool>(fd);
	size_t len = 0;
	while (fd && len < buf.size()) {
		ssize_t r = read(fd.get(), buf.data() + len, buf.size() - len);
		if (r < 0 && errno == EINTR)
			continue;
		// An error after some bytes ends the loop as the end of the file does, and the bytes so
		// far are returned.
		if (r <= 0)
			break;
		len += static_cast<size_t>(r);
	}
	return std::string_view(buf.data(), len);
}

std::string_view read_first_word(int fd, std::span<char> buf)
{
	size_t len = 0;
	bool in_word = false;
	while (fd >= 0 && len < buf.size()) {
		ssize_t r = read(fd, buf.data() + len, buf.size() - len);
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0)
			break;
		size_t end = len + static_cast<size_t>(r);
		for (; len < end; ++len) {
			bool blank = scan_is_space(buf[len]);
			if (in_word && blank)
				return std::string_view(buf.data(), end);
			in_word = in_word || !blank;
		}
	}
	return std::string_view(buf.data(), len);
}
