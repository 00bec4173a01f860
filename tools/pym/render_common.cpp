// What the renderers share: the output buffer, the time stamps and the
// columns each section shows.
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>

#include "base/fatal.h"
#include "base/io.h"
#include "tools/pym/render.h"

namespace pym {

namespace {

// Above this the buffer of a file report is written out.
constexpr size_t OUTPUT_CHUNK = 1 << 16;

// The columns of the text report by default, where the first columns that
// fit are not the ones read first.  Other sections show their columns in
// order as far as they fit TEXT_WIDTH.
struct default_columns {
	const char *section;
	std::array<const char *, 8> names; // nullptr after the last
};
constexpr default_columns text_defaults_table[] = {
	{"cpu", {"user", "nice", "system", "iowait", "irq", "softirq", "steal", "idle"}},
	{"memory", {"used", "used_pct", "mem_available", "buffers", "cached", "swap_used_pct", "commit_pct"}},
	{"disk", {"tps", "read_kBps", "write_kBps", "req_kB", "await_ms", "queue", "util_pct"}},
	{"net_dev", {"rx_pps", "tx_pps", "rx_kBps", "tx_kBps", "util_pct"}},
	{"psi_cpu", {"some_pct"}},
	{"psi_io", {"some_pct", "full_pct"}},
	{"psi_mem", {"some_pct", "full_pct"}},
	{"fs", {"used_pct", "inodes_used_pct", "avail_bytes"}},
};

// Every section the reporter knows, for the names of -o.
struct known_sections {
	model_ptr m;
	std::vector<uint32_t> ids;
};

known_sections every_section()
{
	known_sections k;
	std::string bad;
	resolve_sections("all", k.ids, bad);
	model_options o;
	o.sections = k.ids;
	k.m = model_create(o, {});
	return k;
}

bool has_value(const section_info &s, const std::string &name)
{
	return std::any_of(s.values.begin(), s.values.end(),
			   [&](const value_info &v) { return v.name == name; });
}

} // namespace

std::vector<size_t> chosen_values(const column_choice &c, const section_info &s, bool text_defaults)
{
	std::vector<size_t> idx;
	bool every = c.all, named = false;
	auto add = [&](const std::string &name) {
		for (size_t i = 0; i < s.values.size(); ++i)
			if (s.values[i].name == name && std::find(idx.begin(), idx.end(), i) == idx.end())
				idx.push_back(i);
	};
	for (const auto &[id, name] : c.qualified) {
		if (id != s.activity_id)
			continue;
		named = true;
		if (name == "all")
			every = true;
		else
			add(name);
	}
	for (const std::string &name : c.plain) {
		named |= has_value(s, name);
		add(name);
	}
	if (every || (!named && !text_defaults))
		return {};
	if (named)
		return idx;
	for (const default_columns &d : text_defaults_table) {
		if (s.name != d.section)
			continue;
		for (const char *n : d.names)
			if (n)
				add(n);
		return idx;
	}
	size_t width = TEXT_LEAD;
	for (size_t i = 0; i < s.values.size(); ++i) {
		width += 1 + std::max<size_t>(9, s.values[i].name.size());
		if (width > TEXT_WIDTH)
			break;
		idx.push_back(i);
	}
	return idx;
}

namespace {

struct chosen_section {
	const section_info *from = nullptr;
	section_info info;
	std::vector<size_t> idx;
};

struct column_filter {
	report_sink inner;
	column_choice choice;
	bool text_defaults = false;
	std::vector<std::unique_ptr<chosen_section>> by_id;
	const chosen_section *last = nullptr;
	std::vector<std::optional<double>> v, lo, hi;
	std::vector<int64_t> lo_at, hi_at;

	const chosen_section &of(const section_info &s)
	{
		if (last && last->from == &s)
			return *last;
		if (s.activity_id >= by_id.size())
			by_id.resize(s.activity_id + 1);
		std::unique_ptr<chosen_section> &slot = by_id[s.activity_id];
		if (!slot || slot->from != &s) {
			slot = std::make_unique<chosen_section>();
			slot->from = &s;
			slot->info = s;
			slot->idx = chosen_values(choice, s, text_defaults);
			if (slot->idx.empty()) {
				for (size_t i = 0; i < s.values.size(); ++i)
					slot->idx.push_back(i);
			}
			slot->info.values.clear();
			for (size_t i : slot->idx)
				slot->info.values.push_back(s.values[i]);
		}
		last = slot.get();
		return *slot;
	}
};

template <class T>
std::span<const T> pick(const std::vector<size_t> &idx, std::span<const T> from, std::vector<T> &to)
{
	to.resize(idx.size());
	for (size_t k = 0; k < idx.size(); ++k)
		to[k] = idx[k] < from.size() ? from[idx[k]] : T{};
	return to;
}

} // namespace

bool parse_columns(std::string_view text, column_choice &c, std::string &bad)
{
	known_sections k = every_section();
	auto known_anywhere = [&](const std::string &name) {
		for (uint32_t id : k.ids) {
			const section_info *s = model_section(*k.m, id);
			if (s && has_value(*s, name))
				return true;
		}
		return false;
	};
	while (true) {
		size_t comma = text.find(',');
		std::string token(text.substr(0, comma));
		size_t colon = token.find(':');
		if (token == "all") {
			c.all = true;
		} else if (colon == std::string::npos) {
			if (!known_anywhere(token)) {
				bad = fmt::format(fmt::runtime(_("-o: unknown column \"{}\"")), token);
				return false;
			}
			c.plain.push_back(token);
		} else {
			std::string sec = token.substr(0, colon), name = token.substr(colon + 1), ignored;
			std::vector<uint32_t> ids;
			if (sec == "all" || !resolve_sections(sec, ids, ignored)) {
				bad = fmt::format(fmt::runtime(_("-o: unknown section \"{}\"")), sec);
				return false;
			}
			bool found = name == "all";
			for (uint32_t id : ids) {
				const section_info *s = model_section(*k.m, id);
				if (s && (name == "all" || has_value(*s, name))) {
					c.qualified.emplace_back(id, name);
					found = true;
				}
			}
			if (!found) {
				bad = fmt::format(fmt::runtime(_("-o: section {} has no column \"{}\"")), sec,
						  name);
				return false;
			}
		}
		if (comma == std::string_view::npos)
			break;
		text.remove_prefix(comma + 1);
	}
	return true;
}

bool columns_named(const column_choice &c, const section_info &s)
{
	if (c.all)
		return true;
	for (const auto &q : c.qualified)
		if (q.first == s.activity_id)
			return true;
	return std::any_of(c.plain.begin(), c.plain.end(), [&](const std::string &n) { return has_value(s, n); });
}

report_sink choose_columns(const report_sink &inner, const column_choice &c, bool text_defaults,
			   std::shared_ptr<void> &state)
{
	if (!text_defaults && (c.empty() || (c.all && c.qualified.empty() && c.plain.empty())))
		return inner;
	auto f = std::make_shared<column_filter>();
	f->inner = inner;
	f->choice = c;
	f->text_defaults = text_defaults;
	state = f;
	column_filter *p = f.get();
	report_sink s = inner;
	if (inner.row)
		s.row = [p](const interval_row &r) {
			const chosen_section &cs = p->of(*r.section);
			interval_row o = r;
			o.section = &cs.info;
			o.values = pick(cs.idx, r.values, p->v);
			p->inner.row(o);
		};
	if (inner.average)
		s.average = [p](const average_row &r) {
			const chosen_section &cs = p->of(*r.section);
			average_row o = r;
			o.section = &cs.info;
			o.values = pick(cs.idx, r.values, p->v);
			o.min = pick(cs.idx, r.min, p->lo);
			o.max = pick(cs.idx, r.max, p->hi);
			o.min_at = pick(cs.idx, r.min_at, p->lo_at);
			o.max_at = pick(cs.idx, r.max_at, p->hi_at);
			p->inner.average(o);
		};
	if (inner.hidden)
		s.hidden = [p](const section_info &sec, int64_t end, size_t n) {
			p->inner.hidden(p->of(sec).info, end, n);
		};
	return s;
}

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
