// Standard output of lorvdump.  Output is buffered and written with
// write(2); any failure (a full disk, a pipe closed while SIGPIPE is
// ignored) ends the program with a message and status 2, so that a
// truncated export never looks like a whole one.
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/io.h"
#include "tools/lorvdump/dump.h"

namespace {

constexpr size_t FLUSH_AT = 64 * 1024;

[[noreturn]] void write_failed(int err)
{
	fmt::print(stderr, "lorvdump: cannot write to standard output: {}\n", std::strerror(err));
	std::exit(2);
}

} // namespace

void out_flush(output &o)
{
	if (o.capture) {
		o.capture->append(o.buf);
		o.buf.clear();
		return;
	}
	ssize_t n = write_all(STDOUT_FILENO, o.buf.data(), static_cast<ssize_t>(o.buf.size()));
	if (n < 0)
		write_failed(errno);
	if (static_cast<size_t>(n) < o.buf.size())
		write_failed(EIO);
	o.buf.clear();
}

void out_put(output &o, std::string_view s)
{
	o.buf.append(s);
	if (o.buf.size() >= FLUSH_AT)
		out_flush(o);
}

void out_record_done(output &o)
{
	if (o.streaming)
		out_flush(o);
}
