// What the renderers share: the output buffer and the time stamps.
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <ctime>

#include "base/io.h"
#include "tools/pym/render.h"

namespace pym {

namespace {

// Above this the buffer of a file report is written out.
constexpr size_t OUTPUT_CHUNK = 1 << 16;

} // namespace

void out_flush(output &o)
{
	if (!o.failed && !write_all(STDOUT_FILENO, o.buf))
		o.failed = true;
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
