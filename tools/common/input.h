// Where a reader's bytes come from: a plain descriptor, a file opened by
// path, or standard input ("-").  A source is a plain struct with a read
// function and its context, so that other kinds (a compressed file, say)
// are added by a table of two functions, without touching the decoder.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <string>

struct input_source;

// The functions behind a source.  read fills up to n bytes of buf and
// returns how many it gave, 0 at the end of the input, -1 on an error
// (with errno set); like read(2) it returns what is there, so a pipe is
// read as its writer writes.  close releases the context (may be null).
struct input_ops {
	ssize_t (*read)(input_source &src, void *buf, size_t n);
	void (*close)(input_source &src);
};

struct input_source {
	const input_ops *ops = nullptr;
	void *ctx = nullptr; // the kind's own state
	int fd = -1;         // the descriptor, for the kinds that have one
	std::string name;    // how messages name the input ("-" for standard input)
	// Set by a source whose bytes end short of what it holds, or turn out
	// damaged, though nothing failed to read: the decompressor's message
	// ("zstd: ...").  The source then ends (read returns 0), and the
	// decoder reports the input damaged with this message.
	std::string damage;
};

// A source reading fd, which stays open when the source is closed.
input_source fd_input(int fd, std::string name);

// What open_input takes for a path that is no regular file.
enum class input_open : uint8_t {
	any,          // a pipe or a device is read as a stream (what the user named)
	regular_only, // refused, with errno NOT_REGULAR_FILE (a directory's entries)
};

// The errno of an open refused by input_open::regular_only.
inline constexpr int NOT_REGULAR_FILE = 4096;

// strerror(err), or "not a regular file" for NOT_REGULAR_FILE.
const char *input_error(int err);

// Opens path ("-": standard input) for reading.  False, with errno set,
// when it cannot be opened.  The open itself never waits (a FIFO without a
// writer): a path is opened without blocking and looked at first, and a
// FIFO taken as a stream is opened again to wait for its writer.  Input
// that begins with the zstd magic number (28 b5 2f fd), whatever its name,
// is decompressed as it is read, one window at a time, so a compressed
// file or stream reads exactly as the plain one would; anything else is
// read as it stands.
bool open_input(const std::string &path, input_source &out, input_open how = input_open::any);

// The same for a descriptor opened already, which stays open when the
// source is closed (and when this fails).
bool fd_input_sniffed(int fd, std::string name, input_source &out);

// Reads through the source, retrying EINTR.
ssize_t input_read(input_source &src, void *buf, size_t n);

// Closes the source and leaves it empty.
void close_input(input_source &src);
