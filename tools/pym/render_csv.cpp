// CSV (RFC 4180, lines ended by CR LF): one table per section, a header
// row, then one row per interval and item, then the averages (with
// --summary the average, minimum and maximum rows only).  Tables are
// separated by an empty line.  The rows of each section are kept in a
// temporary file until the end, so memory stays bounded; a report of one
// section is written as it goes.
//
//   type,start,end,seconds,host,cpu,user,nice,...
//   interval,2026-12-23T10:00:00Z,2026-12-23T10:00:10Z,10,h,all,12.5,0,...
#include <fmt/format.h>

#include <cstdio>
#include <map>

#include "tools/common/csv_field.h"
#include "tools/common/escape.h"
#include "tools/common/time_arg.h"
#include "tools/pym/render.h"

namespace pym {

namespace {

struct table {
	const section_info *info = nullptr;
	std::FILE *spill = nullptr; // rows until the end; null: written straight out
	bool header_done = false;
};

struct csv_state {
	render_options ro;
	output *out;
	std::vector<uint32_t> order;
	std::map<uint32_t, table> tables;
	bool direct = false; // one section: no spill
	bool spill_failed = false;
};

std::string header_row(const section_info &s)
{
	std::string h = "type,start,end,seconds,host";
	for (const std::string &k : s.key_names)
		h += "," + csv_field(k);
	for (const value_info &v : s.values)
		h += "," + csv_field(v.name);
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

void put(csv_state &st, const section_info &s, const std::string &row)
{
	table &t = st.tables[s.activity_id];
	t.info = &s;
	if (st.direct) {
		if (!t.header_done) {
			st.out->buf += header_row(s);
			t.header_done = true;
		}
		st.out->buf += row;
		out_line_done(*st.out);
		return;
	}
	if (!t.spill && !st.spill_failed) {
		t.spill = std::tmpfile();
		if (!t.spill) {
			st.spill_failed = true;
			std::perror("pym: tmpfile");
		}
	}
	if (t.spill)
		std::fwrite(row.data(), 1, row.size(), t.spill);
}

void finish(csv_state &st)
{
	if (!st.direct) {
		bool first = true;
		for (uint32_t id : st.order) {
			auto it = st.tables.find(id);
			if (it == st.tables.end() || !it->second.spill)
				continue;
			table &t = it->second;
			if (!first)
				st.out->buf += "\r\n";
			first = false;
			st.out->buf += header_row(*t.info);
			std::rewind(t.spill);
			char chunk[1 << 16];
			size_t n;
			while ((n = std::fread(chunk, 1, sizeof chunk, t.spill)) > 0) {
				st.out->buf.append(chunk, n);
				out_interval_done(*st.out);
			}
			std::fclose(t.spill);
			t.spill = nullptr;
		}
	}
	out_flush(*st.out);
}

} // namespace

renderer make_csv_renderer(const render_options &ro, output &out, std::vector<uint32_t> sections)
{
	auto st = std::shared_ptr<csv_state>(new csv_state, [](csv_state *p) {
		for (auto &kv : p->tables)
			if (kv.second.spill)
				std::fclose(kv.second.spill);
		delete p;
	});
	st->ro = ro;
	st->out = &out;
	st->order = std::move(sections);
	st->direct = st->order.size() == 1;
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
	r.finish = [s]() { finish(*s); };
	return r;
}

} // namespace pym
