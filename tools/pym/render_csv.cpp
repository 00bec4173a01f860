// CSV (RFC 4180, lines ended by CR LF): one table per section, a header
// row, then one row per interval and item, then the averages (with
// --summary the average, minimum and maximum rows only).  The header
// names each value's unit after it in brackets.  A report of one section
// is one table on standard output, written as it goes; with --csv DIR
// each section's table is a file of its own, DIR/SECTION.csv.
//
//   type,start,end,seconds,host,cpu,user[%],nice[%],...
//   interval,2026-12-23T10:00:00Z,2026-12-23T10:00:10Z,10,h,all,12.5,0,...
//
// --csv-long is one table of every section, a line per value:
//
//   time,section,item,column,value,unit
//   2026-12-23T10:00:10Z,cpu,all,user,12.5,%
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/fatal.h"
#include "base/io.h"
#include "tools/common/csv_field.h"
#include "tools/common/escape.h"
#include "tools/common/time_arg.h"
#include "tools/pym/render.h"

namespace pym {

namespace {

struct csv_state {
	render_options ro;
	output *out;
	const section_info *table_of = nullptr; // the section of the table being written
};

// A value's column: its name, then its unit in brackets when it has one
// (user[%], read_kBps[kB/s], context_switches[/s], runnable_tasks).
std::string unit_name(const value_info &v)
{
	return v.unit.empty() ? v.name : v.name + "[" + v.unit + "]";
}

std::string header_row(const section_info &s)
{
	std::string h = "type,start,end,seconds,host";
	for (const std::string &k : s.key_names)
		h += "," + csv_field(k);
	for (const value_info &v : s.values)
		h += "," + csv_field(unit_name(v));
	return h + "\r\n";
}

std::string data_row(const char *type, const section_info &s, const item_info &item, int64_t start,
		     int64_t end, double seconds, const std::string &host, value_list values)
{
	std::string r = fmt::format("{},{},{},{},{}", type, utc_iso_text(start), utc_iso_text(end), seconds,
				    csv_field(escaped(host)));
	for (const std::string &k : s.key_names) {
		r += ',';
		for (const key_part &p : item.parts)
			if (p.name == k)
				r += csv_field(escaped(p.text));
	}
	for (size_t i = 0; i < s.values.size(); ++i) {
		r += ',';
		if (i < values.size() && values[i])
			r += fmt::format("{}", *values[i]);
	}
	return r + "\r\n";
}

// The table of the report's one section on standard output (a row of
// another section begins a table of its own after an empty line).
void put(csv_state &st, const section_info &s, const std::string &row)
{
	if (st.table_of != &s) {
		if (st.table_of)
			st.out->buf += "\r\n";
		st.out->buf += header_row(s);
		st.table_of = &s;
	}
	st.out->buf += row;
	out_line_done(*st.out);
}

// --csv DIR: the table of each section in a file of its own.
struct csv_file {
	int fd = -1;
	bool open_tried = false;
	std::string buf;
};

struct csv_dir_state {
	render_options ro;
	int dir_fd = -1;
	std::string dir;
	const output *out = nullptr;
	bool *failed = nullptr;
	std::map<uint32_t, csv_file> files;
};

// Above this a file's rows are written out.
constexpr size_t FILE_CHUNK = 1 << 16;

void write_out(csv_dir_state &st, const std::string &name, csv_file &f)
{
	if (f.fd >= 0 && !write_all(f.fd, f.buf)) {
		fmt::print(stderr, "pym: {}/{}: {}\n", st.dir, name, std::strerror(errno));
		*st.failed = true;
		close(f.fd);
		f.fd = -1;
	}
	f.buf.clear();
}

void put_file(csv_dir_state &st, const section_info &s, const std::string &row)
{
	csv_file &f = st.files[s.activity_id];
	std::string name = s.name + ".csv";
	if (!f.open_tried) {
		f.open_tried = true;
		// Never through a link left in the directory; a FIFO or a device
		// in its place is refused, not waited on.
		f.fd = openat(st.dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
			      0644);
		struct stat sb {};
		if (f.fd < 0) {
			fmt::print(stderr, "pym: {}/{}: {}\n", st.dir, name, std::strerror(errno));
			*st.failed = true;
		} else if (fstat(f.fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
			fmt::print(stderr, "pym: {}/{}: {}\n", st.dir, name, _("not a regular file"));
			*st.failed = true;
			close(f.fd);
			f.fd = -1;
		} else {
			f.buf = header_row(s);
		}
	}
	if (f.fd < 0)
		return;
	f.buf += row;
	if (f.buf.size() >= FILE_CHUNK)
		write_out(st, name, f);
}

void finish_dir(csv_dir_state &st)
{
	for (auto &[id, f] : st.files) {
		write_out(st, section_name(id) + ".csv", f);
		if (f.fd >= 0 && close(f.fd) != 0) {
			fmt::print(stderr, "pym: {}/{}.csv: {}\n", st.dir, section_name(id), std::strerror(errno));
			*st.failed = true;
		}
		f.fd = -1;
	}
}

} // namespace

renderer make_csv_dir_renderer(const render_options &ro, const output &out, int dir_fd, const std::string &dir,
			       bool &failed)
{
	auto st = std::shared_ptr<csv_dir_state>(new csv_dir_state, [](csv_dir_state *p) {
		for (auto &kv : p->files)
			if (kv.second.fd >= 0)
				close(kv.second.fd);
		delete p;
	});
	st->ro = ro;
	st->dir_fd = dir_fd;
	st->dir = dir;
	st->out = &out;
	st->failed = &failed;
	renderer r;
	r.state = st;
	csv_dir_state *s = st.get();
	if (!ro.summary) {
		r.sink.row = [s](const interval_row &row) {
			put_file(*s, *row.section,
				 data_row("interval", *row.section, *row.item, row.start, row.end, row.seconds,
					  *row.host, row.values));
		};
		r.sink.interval_done = [s](int64_t) {
			if (!s->out->flush_each)
				return;
			for (auto &[id, f] : s->files)
				write_out(*s, section_name(id) + ".csv", f);
		};
	}
	r.sink.average = [s](const average_row &row) {
		const section_info &sec = *row.section;
		put_file(*s, sec,
			 data_row("average", sec, *row.item, row.start, row.end, row.seconds, *row.host,
				  row.values));
		if (s->ro.summary) {
			put_file(*s, sec,
				 data_row("min", sec, *row.item, row.start, row.end, row.seconds, *row.host,
					  row.min));
			put_file(*s, sec,
				 data_row("max", sec, *row.item, row.start, row.end, row.seconds, *row.host,
					  row.max));
		}
	};
	r.finish = [s]() { finish_dir(*s); };
	return r;
}

renderer make_csv_long_renderer(output &out)
{
	renderer r;
	output *o = &out;
	auto header = std::make_shared<bool>(false);
	r.state = header;
	r.sink.row = [o, h = header.get()](const interval_row &row) {
		if (!*h) {
			o->buf += "time,section,item,column,value,unit\r\n";
			*h = true;
		}
		const section_info &s = *row.section;
		std::string lead = utc_iso_text(row.end) + "," + csv_field(s.name) + "," +
				   csv_field(s.single_item ? std::string() : escaped(row.item->label)) + ",";
		for (size_t i = 0; i < s.values.size(); ++i) {
			o->buf += lead;
			o->buf += csv_field(s.values[i].name);
			o->buf += ',';
			if (i < row.values.size() && row.values[i])
				o->buf += fmt::format("{}", *row.values[i]);
			o->buf += ',';
			o->buf += csv_field(s.values[i].unit);
			o->buf += "\r\n";
		}
		out_line_done(*o);
	};
	r.sink.interval_done = [o](int64_t) { out_interval_done(*o); };
	r.finish = [o, h = header.get()]() {
		if (!*h)
			o->buf += "time,section,item,column,value,unit\r\n";
		out_flush(*o);
	};
	return r;
}

renderer make_csv_renderer(const render_options &ro, output &out)
{
	auto st = std::make_shared<csv_state>();
	st->ro = ro;
	st->out = &out;
	renderer r;
	r.state = st;
	csv_state *s = st.get();
	if (!ro.summary) {
		r.sink.row = [s](const interval_row &row) {
			put(*s, *row.section,
			    data_row("interval", *row.section, *row.item, row.start, row.end, row.seconds,
				     *row.host, row.values));
		};
		r.sink.interval_done = [s](int64_t) { out_interval_done(*s->out); };
	}
	r.sink.average = [s](const average_row &row) {
		const section_info &sec = *row.section;
		put(*s, sec,
		    data_row("average", sec, *row.item, row.start, row.end, row.seconds, *row.host,
			     row.values));
		if (s->ro.summary) {
			put(*s, sec,
			    data_row("min", sec, *row.item, row.start, row.end, row.seconds, *row.host,
				     row.min));
			put(*s, sec,
			    data_row("max", sec, *row.item, row.start, row.end, row.seconds, *row.host,
				     row.max));
		}
	};
	r.finish = [s]() { out_flush(*s->out); };
	return r;
}

} // namespace pym
