// The series of the interval model: heads, samples and restarts; the
// items of a section (matched between records by what names them) and
// their names; the window, the --every buckets and the averages.  The
// values themselves come from the interval kernel (kernel.h), which reads
// the plan of each section (plan.h).
//
// The steady state of a long file makes no allocation and no hashing: the
// previous record of each section is kept in a buffer of its own, its rows
// know the item (the accumulator) they belong to, and a row whose key bytes
// equal those of the row at the same position in the previous record is
// the same item.  Only when items appear, vanish or move is the key of a
// row built as text and looked up.  A file's steady records are staged in
// batches (kernel.h); a record that is not steady gives the rows of the
// batch before it and is computed as pairs of matched rows, as every
// record of a stream is (model_set_stream), when it comes.
#include "tools/pym/model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "registry/descriptions.h"
#include "tools/common/decoder.h"
#include "tools/pym/kernel.h"

namespace pym {

struct model {
	model_options opt;
	report_sink sink;
	std::vector<section_state> secs;
	kernel_scratch scratch;
	// The sections the current head records (entry >= 0): a sample looks
	// at these only.
	std::vector<uint32_t> recorded;

	// The current series.
	bool have_head = false;
	series_info series;
	bool announced = false;
	std::string host;
	uint32_t cpu_items = 0;
	disk_namer namer;
	std::unordered_map<uint64_t, std::string> disk_cache;

	bool prev_valid = false; // a sample of this series has been seen
	uint64_t prev_uptime = 0;
	int64_t prev_time = 0;
	uint8_t prev_type = 0;
	bool restart_told = false;

	bool bucket_open = false;
	int64_t bucket_end = 0;
	bool stream = false; // model_set_stream

	// The intervals staged, and the one of a record computed alone.
	interval_run batch, one;
	// The length of the last interval, in centiseconds and as used.
	uint64_t span_cs = 0;
	span_time span;
};

void model_deleter::operator()(model *m) const
{
	delete m;
}

namespace {

// A key field's value as text.
std::string number_text(const field_desc &f, const unsigned char *rec)
{
	return field_is_signed(f.kind) ? std::to_string(field_i64(f, rec))
				       : std::to_string(field_u64(f, rec));
}

bool cpu_shown(const model &m, uint32_t item)
{
	if (item == 0 || m.opt.all_cpus)
		return true;
	return std::find(m.opt.cpus.begin(), m.opt.cpus.end(), item - 1) != m.opt.cpus.end();
}

// Without a recorded "all" item the processors stand for themselves: all
// of them, or those --cpus names.
bool item_shown(const model &m, const section_plan &rt, uint32_t item)
{
	if (!rt.per_processor)
		return true;
	if (rt.all_recorded)
		return cpu_shown(m, item);
	return item != 0 && (m.opt.cpus.empty() || cpu_shown(m, item));
}

std::string disk_name(model &m, uint32_t major, uint32_t minor)
{
	uint64_t k = (static_cast<uint64_t>(major) << 32) | minor;
	auto it = m.disk_cache.find(k);
	if (it != m.disk_cache.end())
		return it->second;
	std::string name =
		m.namer ? m.namer(major, minor) : "dev" + std::to_string(major) + "-" + std::to_string(minor);
	m.disk_cache.emplace(k, name);
	return name;
}

// The text that identifies row r of a record: host, processor, key bytes,
// the number among equal keys.
void build_key(const model &m, section_state &s, const unsigned char *data, uint32_t r, std::string &key)
{
	key.assign(m.host);
	key.push_back('\x1f');
	auto put_u32 = [&](uint32_t v) { key.append(reinterpret_cast<const char *>(&v), sizeof v); };
	if (s.rt.per_processor)
		put_u32(r / s.items2);
	auto key_bytes = [&](uint32_t row, std::string &out) {
		const unsigned char *rec = key_record(s, data, row);
		for (const field_desc *f : s.rt.keys) {
			if (f->kind == field_kind::text)
				out.append(field_text(*f, rec));
			else
				out.append(reinterpret_cast<const char *>(rec + f->offset), f->width);
			out.push_back('\x1f');
		}
	};
	if (!s.rt.keys.empty()) {
		std::string mine;
		key_bytes(r, mine);
		key += mine;
		if (!s.rt.nth_name.empty()) {
			uint32_t nth = 0;
			std::string other;
			for (uint32_t q = 0; q < r; ++q) {
				other.clear();
				key_bytes(q, other);
				nth += other == mine;
			}
			put_u32(nth);
		}
	} else if (!s.rt.per_processor || s.items2 != 1) {
		put_u32(s.rt.per_processor ? r % s.items2 : r);
	}
}

item_info describe(model &m, const section_state &s, const unsigned char *data, uint32_t r)
{
	item_info info;
	std::vector<std::string> label;
	const unsigned char *rec = key_record(s, data, r);
	if (s.rt.per_processor) {
		uint32_t item = r / s.items2;
		if (item == 0)
			info.parts.push_back({"cpu", "all", false});
		else
			info.parts.push_back({"cpu", std::to_string(item - 1), true});
		label.push_back(info.parts.back().text);
	}
	if (s.rt.disk && s.rt.keys.size() == 2) {
		auto major = static_cast<uint32_t>(field_u64(*s.rt.keys[0], rec));
		auto minor = static_cast<uint32_t>(field_u64(*s.rt.keys[1], rec));
		info.parts.push_back({"device", disk_name(m, major, minor), false});
		label.push_back(info.parts.back().text);
	}
	for (size_t i = 0; i < s.rt.keys.size(); ++i) {
		const field_desc &f = *s.rt.keys[i];
		if (f.kind == field_kind::text)
			info.parts.push_back({s.rt.key_names[i], std::string(field_text(f, rec)), false});
		else
			info.parts.push_back({s.rt.key_names[i], number_text(f, rec), true});
		if (!s.rt.disk)
			label.push_back(info.parts.back().text);
	}
	if (!s.rt.nth_name.empty()) {
		// The same count as build_key's.
		uint32_t nth = 0;
		for (uint32_t q = 0; q < r; ++q) {
			const unsigned char *other = key_record(s, data, q);
			bool same = true;
			for (const field_desc *f : s.rt.keys)
				same &= f->kind == field_kind::text
						? field_text(*f, other) == field_text(*f, rec)
						: std::memcmp(other + f->offset, rec + f->offset, f->width) ==
							  0;
			nth += same;
		}
		info.parts.push_back({s.rt.nth_name, std::to_string(nth), true});
		label.push_back(info.parts.back().text);
	}
	if (s.rt.keys.empty()) {
		if (!s.rt.per_processor) {
			info.parts.push_back({"index", std::to_string(r), true});
			if (!s.rt.info.single_item)
				label.push_back(info.parts.back().text);
		} else if (s.items2 != 1) {
			info.parts.push_back({"sub_item", std::to_string(r % s.items2), true});
			label.push_back(info.parts.back().text);
		}
	}
	for (const std::string &t : label) {
		if (!info.label.empty())
			info.label += ' ';
		info.label += t.empty() ? "\"\"" : t;
	}
	return info;
}

// Items a section keeps at most (all hosts and windows together): a
// stream whose keys never repeat must not grow the report without bound.
// Rows of items beyond it are not reported.
constexpr size_t MAX_ITEMS = 1 << 18;

int32_t item_of_row(model &m, section_state &s, const unsigned char *data, uint32_t r)
{
	build_key(m, s, data, r, s.key);
	auto it = s.index.find(s.key);
	if (it != s.index.end())
		return it->second;
	if (s.items.size() >= MAX_ITEMS) {
		if (!s.items_capped && m.sink.note)
			m.sink.note(s.rt.info.name + ": more than " + std::to_string(MAX_ITEMS) +
				    " items; the others are not reported");
		s.items_capped = true;
		return -1;
	}
	item_state st;
	st.info = describe(m, s, data, r);
	st.host = m.host;
	st.shown = item_shown(m, s.rt, r / s.items2);
	reset_accumulator(s.rt, st.total);
	if (m.opt.every) { // (the buckets' sums: none without --every)
		st.bucket = std::make_unique<accumulator>();
		reset_accumulator(s.rt, *st.bucket);
	}
	auto id = static_cast<int32_t>(s.items.size());
	s.item_shown.push_back(st.shown);
	s.items.push_back(std::move(st));
	s.index.emplace(s.key, id);
	return id;
}

// Whether row r holds the same key bytes in both records.
bool same_key_bytes(const section_state &s, const unsigned char *a, const unsigned char *b, uint32_t r)
{
	if (s.rt.has_nth)
		return false;
	const unsigned char *ra = key_record(s, a, r), *rb = key_record(s, b, r);
	for (const field_desc *f : s.rt.keys)
		if (std::memcmp(ra + f->offset, rb + f->offset, f->width) != 0)
			return false;
	return true;
}

void to_optional(const double *in, std::vector<std::optional<double>> &out)
{
	for (size_t i = 0; i < out.size(); ++i)
		out[i] = std::isnan(in[i]) ? std::nullopt : std::optional<double>(in[i]);
}

// Computes the staged intervals, gives their rows, and keeps the last
// record as the previous one.
void flush_batch(model &m)
{
	interval_run &run = m.batch;
	uint32_t n = run.n;
	if (n == 0)
		return;
	bool rows_wanted = m.opt.rows && m.sink.row;
	for (uint32_t si : m.recorded) {
		section_state &s = m.secs[si];
		const size_t stride = static_cast<size_t>(s.prev_rows) * s.item_size;
		const size_t nv = s.rt.values.size();
		for (uint32_t r = 0; r < s.prev_rows; ++r) {
			int32_t id = s.prev_item[r];
			if (id < 0 || !s.item_shown[static_cast<size_t>(id)])
				continue;
			kernel_slots(s.rt, m.scratch, run,
				     s.prev.data() + static_cast<size_t>(r) * s.item_size, stride,
				     s.items[static_cast<size_t>(id)].total,
				     s.batch_val.data() + static_cast<size_t>(r) * BATCH * nv,
				     s.batch_offline.data() + static_cast<size_t>(r) * BATCH, rows_wanted);
		}
	}
	for (uint32_t b = 0; b < n && (rows_wanted || m.sink.interval_done); ++b) {
		for (uint32_t si : m.recorded) {
			section_state &s = m.secs[si];
			size_t nv = s.rt.values.size();
			for (uint32_t r = 0; rows_wanted && r < s.prev_rows; ++r) {
				int32_t id = s.prev_item[r];
				if (id < 0 || !s.item_shown[static_cast<size_t>(id)])
					continue;
				item_state &it = s.items[static_cast<size_t>(id)];
				to_optional(s.batch_val.data() + (static_cast<size_t>(r) * BATCH + b) * nv,
					    s.out.values);
				m.sink.row({&s.rt.info, &it.info, run.start[b], run.end[b], run.seconds[b],
					    &it.host, s.out.values,
					    s.batch_offline[static_cast<size_t>(r) * BATCH + b] != 0});
			}
		}
		if (m.opt.rows && m.sink.interval_done)
			m.sink.interval_done(run.end[b]);
	}
	run.n = 0;
	for (uint32_t si : m.recorded) {
		section_state &s = m.secs[si];
		size_t bytes = static_cast<size_t>(s.prev_rows) * s.item_size;
		if (bytes)
			std::memcpy(s.prev.data(), batch_slot(s, n), bytes);
	}
}

// Adds a record whose sections are all steady, and staged, to the batch.
void batch_sample(model &m, int64_t start, int64_t end, const span_time &t)
{
	m.batch.add(start, end, t);
	if (m.batch.n == BATCH)
		flush_batch(m);
}

void emit_bucket(model &m)
{
	if (!m.bucket_open)
		return;
	m.bucket_open = false;
	bool any = false;
	for (section_state &s : m.secs) {
		for (item_state &it : s.items) {
			if (!it.bucket || it.bucket->intervals == 0)
				continue;
			evaluate(s.rt, *it.bucket, s.out);
			any = true;
			if (m.sink.row)
				m.sink.row({&s.rt.info, &it.info,
					    m.bucket_end - static_cast<int64_t>(m.opt.every), m.bucket_end,
					    it.bucket->seconds, &it.host, s.out.values, s.out.offline});
			reset_accumulator(s.rt, *it.bucket);
		}
	}
	if (any && m.sink.interval_done)
		m.sink.interval_done(m.bucket_end);
}

int64_t bucket_of(int64_t end, uint32_t every)
{
	int64_t n = every;
	int64_t q = end / n;
	if (q * n < end)
		++q; // (k-1)N < end <= kN belongs to kN
	else if (end < 0 && q * n > end)
		--q;
	return q * n;
}

void end_series(model &m, int64_t time)
{
	if (m.prev_valid && !m.restart_told && m.sink.restart)
		m.sink.restart(time, m.host);
	if (m.prev_valid)
		m.restart_told = true;
	m.prev_valid = false;
	for (section_state &s : m.secs) {
		s.have_prev = false;
		s.prev_items_known = false;
	}
}

// A record of a section, its rows matched to the previous record's by
// key; interval: the interval that ends at it is reported (one.n == 1).
void process_section(model &m, section_state &s, const activity_view &av, bool interval,
		     const interval_run &one)
{
	const int64_t start = one.start[0], end = one.end[0];
	const double seconds = one.seconds[0];
	uint32_t rows = av.items * s.items2;
	size_t bytes = static_cast<size_t>(rows) * s.item_size;
	const unsigned char *cur = av.data;

	if (interval && s.have_prev) {
		// Items of this record.  In the steady state every row holds the
		// key of the row at its position in the previous record, and
		// is the item of that row.
		bool aligned = steady(s, av);
		if (!aligned)
			s.cur_item.resize(rows);
		for (uint32_t r = 0; !aligned && r < rows; ++r) {
			if (s.prev_items_known && r < s.prev_rows &&
			    same_key_bytes(s, s.prev.data(), cur, r)) {
				s.cur_item[r] = s.prev_item[r];
			} else {
				s.cur_item[r] = item_of_row(m, s, cur, r);
			}
		}
		if (!s.prev_items_known) {
			s.prev_item.resize(s.prev_rows);
			for (uint32_t r = 0; r < s.prev_rows; ++r)
				s.prev_item[r] = item_of_row(m, s, s.prev.data(), r);
		}
		if (!aligned) {
			s.prev_row_of.resize(s.items.size(), -1);
			for (uint32_t r = 0; r < s.prev_rows; ++r)
				if (s.prev_item[r] >= 0)
					s.prev_row_of[static_cast<size_t>(s.prev_item[r])] =
						static_cast<int32_t>(r);
			s.prev_matched.assign(s.prev_rows, 0);
		}
		bool rows_wanted = m.opt.rows && !m.opt.every && m.sink.row;
		const int32_t *item = aligned ? s.prev_item.data() : s.cur_item.data();

		for (uint32_t r = 0; r < rows; ++r) {
			if (item[r] < 0)
				continue;
			auto id = static_cast<size_t>(item[r]);
			int32_t pr = static_cast<int32_t>(r);
			if (!aligned) {
				pr = s.prev_row_of[id];
				if (pr >= 0)
					s.prev_matched[static_cast<size_t>(pr)] = 1;
			}
			if (!s.item_shown[id])
				continue;
			item_state &it = s.items[id];
			uint8_t *offline = m.scratch.offline.data();
			*offline = 0;
			if (pr >= 0) {
				const unsigned char *p =
					s.prev.data() + static_cast<size_t>(pr) * s.item_size;
				const unsigned char *c = cur + static_cast<size_t>(r) * s.item_size;
				double *val = m.scratch.val.data();
				kernel_pair(s.rt, m.scratch, one, p, c, it.total, val, offline, rows_wanted);
				if (it.bucket) // (the same values again, into the bucket's figures)
					kernel_pair(s.rt, m.scratch, one, p, c, *it.bucket, val, offline,
						    false);
				if (rows_wanted)
					to_optional(val, s.out.values);
			} else {
				for (auto &o : s.out.values)
					o.reset();
			}
			if (rows_wanted)
				m.sink.row({&s.rt.info, &it.info, start, end, seconds, &it.host, s.out.values,
					    *offline != 0});
		}
		// Items that vanished: shown with no values.
		for (uint32_t r = 0; !aligned && r < s.prev_rows; ++r) {
			int32_t id = s.prev_item[r];
			if (id < 0)
				continue;
			s.prev_row_of[static_cast<size_t>(id)] = -1;
			if (s.prev_matched[r])
				continue;
			item_state &it = s.items[static_cast<size_t>(id)];
			if (!it.shown || !rows_wanted)
				continue;
			for (auto &o : s.out.values)
				o.reset();
			m.sink.row(
				{&s.rt.info, &it.info, start, end, seconds, &it.host, s.out.values, false});
		}
		if (!aligned)
			s.prev_item.swap(s.cur_item);
		s.prev_items_known = true;
	} else {
		s.prev_items_known = false;
	}
	s.prev.assign(cur, cur + bytes);
	s.prev_rows = rows;
	s.have_prev = true;
}

} // namespace

model_ptr model_create(const model_options &opt, const report_sink &sink)
{
	model_ptr m(new model);
	m->opt = opt;
	m->sink = sink;
	for (uint32_t id : opt.sections) {
		const activity_description *a = description_of(id);
		if (!a || !a->layout)
			continue;
		section_state s;
		s.rt = plan_section(*a);
		s.activity_id = s.rt.info.activity_id;
		size_t v = s.rt.values.size();
		s.out.values.assign(v, std::nullopt);
		s.out.min.assign(v, std::nullopt);
		s.out.max.assign(v, std::nullopt);
		s.out.min_at.assign(v, 0);
		s.out.max_at.assign(v, 0);
		m->secs.push_back(std::move(s));
	}
	size_t fields = 1, values = 1;
	for (const section_state &s : m->secs) {
		fields = std::max(fields, s.rt.fields.size());
		values = std::max(values, s.rt.values.size());
	}
	m->scratch.size_for(fields, values);
	return m;
}

const section_info *model_section(const model &m, uint32_t activity_id)
{
	for (const section_state &s : m.secs)
		if (s.rt.info.activity_id == activity_id)
			return &s.rt.info;
	return nullptr;
}

void model_head(model &m, const head_view &h)
{
	flush_batch(m);
	std::string host(h.host);
	bool continuation = m.prev_valid && m.prev_type == REC_LAST_SAMPLE && host == m.host &&
			    h.cpu_items == m.cpu_items;
	if (!continuation) {
		end_series(m, h.creation_time);
		m.announced = false;
		m.host = host;
		m.cpu_items = h.cpu_items;
		m.series = series_info{host,        std::string(h.sysname), std::string(h.release),
				       std::string(h.machine), std::string(h.source),
				       h.cpu_items ? h.cpu_items - 1 : 0, 0, h.ticks_per_second};
		m.namer = m.opt.disk_names ? m.opt.disk_names(host) : disk_namer();
		m.disk_cache.clear();
	}
	m.have_head = true;
	for (section_state &s : m.secs) {
		int found = -1;
		for (size_t i = 0; i < h.entries.size(); ++i)
			if (h.entries[i].id == s.rt.info.activity_id)
				found = static_cast<int>(i);
		const activity_entry *e = found >= 0 ? &h.entries[static_cast<size_t>(found)] : nullptr;
		bool usable = e && e->magic == s.rt.act->magic && e->item_size == s.rt.act->layout->size &&
			      e->items2 >= 1;
		if (e && !usable && m.sink.note)
			m.sink.note(
				s.rt.info.name + ": records of a layout this build does not read (version " +
				std::to_string(e->magic) + ", " + std::to_string(e->item_size) +
				"-byte items, " + std::to_string(e->items2) + " per item) are not reported");
		if (!usable) {
			s.entry = -1;
			s.have_prev = false;
			continue;
		}
		if (continuation && (s.items2 != e->items2 || s.entry < 0))
			s.have_prev = false;
		s.entry = found;
		s.seen = true;
		s.items2 = e->items2;
		s.item_size = e->item_size;
		if (!continuation)
			s.have_prev = false;
		s.prev_items_known = s.prev_items_known && s.have_prev;
	}
	m.recorded.clear();
	for (size_t i = 0; i < m.secs.size(); ++i)
		if (m.secs[i].entry >= 0)
			m.recorded.push_back(static_cast<uint32_t>(i));
}

void model_restart(model &m, int64_t timestamp)
{
	flush_batch(m);
	end_series(m, timestamp);
}

void model_sample(model &m, const sample_view &sv)
{
	if (!m.have_head || (sv.record_type != REC_SAMPLE && sv.record_type != REC_LAST_SAMPLE))
		return;
	if (m.prev_valid && sv.uptime_cs < m.prev_uptime) {
		flush_batch(m);
		end_series(m, sv.timestamp);
	}
	if (!m.announced) {
		m.announced = true;
		m.series.first_time = sv.timestamp;
		if (m.sink.series)
			m.sink.series(m.series);
	}
	bool interval = m.prev_valid;
	int64_t start = m.prev_time, end = sv.timestamp;
	uint64_t span_cs = interval ? sv.uptime_cs - m.prev_uptime : 0;
	if (span_cs != m.span_cs) {
		// (Intervals are mostly of one length: it is looked at when it
		// changes.)
		m.span_cs = span_cs;
		m.span = span_time{};
		m.span.seconds = static_cast<double>(span_cs) / 100;
		int exponent = 0;
		if (m.span.seconds > 0 && std::frexp(m.span.seconds, &exponent) == 0.5) {
			// A power of two (1 s): multiplying by its inverse is exact.
			m.span.inverse = 1 / m.span.seconds;
			m.span.exact = true;
		}
	}
	const span_time t = m.span;
	bool in_window = interval && start >= m.opt.since && end <= m.opt.until;

	if (in_window && m.opt.every) {
		int64_t b = bucket_of(end, m.opt.every);
		if (m.bucket_open && b != m.bucket_end)
			emit_bucket(m);
		m.bucket_open = true;
		m.bucket_end = b;
	}
	bool batch = m.opt.batch && !m.stream && in_window && !m.opt.every;
	for (uint32_t si : m.recorded) {
		if (!batch)
			break;
		section_state &s = m.secs[si];
		auto at = static_cast<size_t>(s.entry);
		batch = at < sv.activities.size() && sv.activities[at].entry &&
			sv.activities[at].entry->id == s.activity_id && batch_fits(s) &&
			steady(s, sv.activities[at]);
		if (batch)
			stage_in_batch(s, sv.activities[at], m.batch.n);
	}
	if (batch) {
		batch_sample(m, start, end, t);
	} else {
		flush_batch(m);
		interval_run &one = m.one;
		one.n = 0;
		one.add(start, end, t);
		for (uint32_t si : m.recorded) {
			section_state &s = m.secs[si];
			auto at = static_cast<size_t>(s.entry);
			if (at >= sv.activities.size() || !sv.activities[at].entry ||
			    sv.activities[at].entry->id != s.activity_id) {
				s.have_prev = false;
				continue;
			}
			process_section(m, s, sv.activities[at], in_window, one);
		}
	}
	m.prev_valid = true;
	m.restart_told = false;
	m.prev_uptime = sv.uptime_cs;
	m.prev_time = sv.timestamp;
	m.prev_type = sv.record_type;
	if (!batch && in_window && m.opt.rows && !m.opt.every && m.sink.interval_done)
		m.sink.interval_done(end);
}

void model_flush(model &m)
{
	flush_batch(m);
}

void model_set_stream(model &m, bool stream)
{
	flush_batch(m);
	m.stream = stream;
}

void model_set_window(model &m, int64_t since, int64_t until)
{
	flush_batch(m);
	m.opt.since = since;
	m.opt.until = until;
}

int64_t bucket_end_of(int64_t end, uint32_t every)
{
	return bucket_of(end, every);
}

// The times of the extremes, as an average row gives them: with the
// averages alone (--summary), where no row shows the intervals.
static std::span<const int64_t> extremes_at(const model &m, const std::vector<int64_t> &at)
{
	return m.opt.rows ? std::span<const int64_t>() : std::span<const int64_t>(at);
}

void model_finish(model &m)
{
	flush_batch(m);
	if (m.opt.rows)
		emit_bucket(m);
	if (m.sink.missing && m.have_head)
		for (const section_state &s : m.secs)
			if (!s.seen)
				m.sink.missing(s.rt.info);
	if (!m.sink.average)
		return;
	for (section_state &s : m.secs) {
		for (item_state &it : s.items) {
			if (it.total.intervals == 0 || !it.shown)
				continue;
			evaluate(s.rt, it.total, s.out);
			m.sink.average({&s.rt.info, &it.info, it.total.start, it.total.end, it.total.seconds,
					it.total.intervals, &it.host, s.out.values, s.out.min, s.out.max,
					extremes_at(m, s.out.min_at), extremes_at(m, s.out.max_at),
					s.out.offline});
		}
	}
}

} // namespace pym
