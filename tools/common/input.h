// Where a reader's bytes come from: a plain descriptor, a file opened by
// path, or standard input ("-").  A source is a plain struct with a read
// function and its context, so that other kinds (a compressed file, say)
// are added by a table of two functions, without touching the decoder.
#pragma once

#include <sys/types.h>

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

// Opens path ("-": standard input) for reading.  False, with errno set,
// when it cannot be opened.  Input that begins with the zstd magic number
// (28 b5 2f fd), whatever its name, is decompressed as it is read, one
// window at a time, so a compressed file or stream reads exactly as the
// plain one would; anything else is read as it stands.
bool open_input(const std::string &path, input_source &out);

// The same for a descriptor opened already, which stays open when the
// source is closed (and when this fails).
bool fd_input_sniffed(int fd, std::string name, input_source &out);

// Reads through the source, retrying EINTR.
ssize_t input_read(input_source &src, void *buf, size_t n);

// Closes the source and leaves it empty.
void close_input(input_source &src);
