// Line reading of pseudo-files.
//
// The collectors' results depend on how their sources split into lines: a
// line longer than a collector's buffer is read in pieces, each piece being
// tested as a line of its own.  `line_reader::next(size, ...)` gives exactly
// the piece that fgets(buf, size, f) would give: at most size-1 characters,
// up to and including a newline.  Underneath, the file is taken with one
// read(2) loop into the reader's storage (64 KiB unless the caller supplies
// more), so a sample costs one open, usually two reads and one close per
// source, and no allocation.
//
// A piece may hold NUL bytes (a hostile or broken file).  A C string in an
// fgets buffer ends at the first NUL, so the view returned ends there too;
// the next piece still starts where fgets would have continued.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "collectors/common/paths.h"

class line_reader {
public:
	static constexpr size_t default_storage = 65536;

	// Opens path through the source root.  ok() tells whether it opened.
	explicit line_reader(const char *path);
	// Same, with caller-supplied storage; it must be at least as large as
	// the largest piece asked for.
	line_reader(const char *path, std::span<char> storage);
	line_reader(const line_reader &) = delete;
	line_reader &operator=(const line_reader &) = delete;

	bool ok() const { return static_cast<bool>(fd_); }

	// The next piece as fgets(buf, size, f) would read it (size >= 2).
	// Returns false at the end of the file (or on a read error) when no
	// character was read.  newline tells whether the piece ends with '\n'.
	bool next(size_t size, std::string_view &line);
	bool next(size_t size, std::string_view &line, bool &newline);

	// Closes the file early; the destructor also closes it.
	void close() { fd_.reset(); }

private:
	bool fill();

	unique_fd fd_;
	char *buf_;
	size_t cap_;
	size_t pos_ = 0;
	size_t len_ = 0;
	bool eof_ = false;
	char own_[default_storage];
};

// The same pieces over bytes already in memory (a source's snapshot, or a
// string in a test): parsers take one of these, so they never open a file.
class line_source {
public:
	explicit line_source(std::string_view bytes) : text_(bytes) {}

	// The next piece as fgets(buf, size, f) would read it from a file
	// holding these bytes (size >= 2); false at their end.
	bool next(size_t size, std::string_view &line);
	bool next(size_t size, std::string_view &line, bool &newline);

private:
	std::string_view text_;
	size_t pos_ = 0;
};

// The first buf.size() bytes of a file, for the one-line procfs and sysfs
// files that are scanned as a whole: one read loop, EINTR retried.  Empty
// when the file cannot be opened; *opened (when given) tells which.
std::string_view read_file_start(const char *path, std::span<char> buf, bool *opened = nullptr);

// The start of an open file, read until its first blank-delimited word is
// complete (a blank follows it), the file ends or buf is full: a scan of
// one word or number gives the same on these bytes as on all of buf.  The
// one-word sysfs files are taken with one read(2) this way, without the
// second read that only sees the end.  fd may be -1 (nothing is read).
std::string_view read_first_word(int fd, std::span<char> buf);
