// What the renderers share: the output buffer and the time stamps.
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <ctime>

#include "tools/pym/render.h"

namespace pym {

namespace {

// Above this the buffer of a file report is written out.
constexpr size_t OUTPUT_CHUNK = 1 << 16;

} // namespace

void out_flush(output &o)
{
	size_t done = 0;
	while (done < o.buf.size() && !o.failed) {
		ssize_t n = write(STDOUT_FILENO, o.buf.data() + done, o.buf.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			o.failed = true;
			break;
		}
		done += static_cast<size_t>(n);
	}
	o.buf.clear();
}

void out_line_done(output &o)
{
	if (o.buf.size() >= OUTPUT_CHUNK)
		out_flush(o);
}

void out_interval_done(output &o)
{
	if (o.flush_each || o.buf.size() >= OUTPUT_CHUNK)
		out_flush(o);
}

std::string iso_utc(int64_t t)
{
	time_t tt = static_cast<time_t>(t);
	struct tm tm {};
	gmtime_r(&tt, &tm);
	return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int64_t>(tm.tm_year) + 1900,
			   tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

kept_average keep(const average_row &r)
{
	kept_average k;
	k.section = r.section->name;
	for (const value_info &v : r.section->values)
		k.names.push_back(v.name);
	k.item = *r.item;
	k.host = *r.host;
	k.start = r.start;
	k.end = r.end;
	k.seconds = r.seconds;
	k.values.assign(r.values.begin(), r.values.end());
	return k;
}

} // namespace pym
