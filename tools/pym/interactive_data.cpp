#include "tools/pym/interactive_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <system_error>
#include <thread>

#include "base/fatal.h"
#include "base/io.h"
#include "base/text.h"
#include "tools/common/decoder.h"
#include "tools/pym/feed.h"

namespace pym {

const frame_section *frame_find(const frame &f, uint32_t activity_id)
{
	for (const frame_section &s : f.sections)
		if (s.activity_id == activity_id)
			return &s;
	return nullptr;
}

int value_index(const frame_section &s, const char *name)
{
	for (size_t i = 0; i < s.names.size(); ++i)
		if (s.names[i] == name)
			return static_cast<int>(i);
	return -1;
}

report_sink frame_sink(std::function<void(frame &&)> done, std::function<void(int64_t)> restart)
{
	auto cur = std::make_shared<frame>();
	report_sink sink;
	sink.row = [cur](const interval_row &r) {
		frame &f = *cur;
		if (!f.valid) {
			f.valid = true;
			f.start = r.start;
			f.end = r.end;
			f.seconds = r.seconds;
			f.host = *r.host;
		}
		f.seconds = std::max(f.seconds, r.seconds);
		frame_section *s = nullptr;
		for (frame_section &x : f.sections)
			if (x.activity_id == r.section->activity_id)
				s = &x;
		if (!s) {
			f.sections.push_back({});
			s = &f.sections.back();
			s->activity_id = r.section->activity_id;
			s->name = r.section->name;
			for (const value_info &v : r.section->values) {
				s->names.push_back(v.name);
				s->units.push_back(v.unit);
			}
		}
		s->items.push_back({*r.item, std::vector<std::optional<double>>(r.values.begin(), r.values.end()),
				    r.offline});
	};
	sink.interval_done = [cur, done](int64_t) {
		if (!cur->valid)
			return;
		done(std::move(*cur));
		*cur = frame{};
	};
	if (restart)
		sink.restart = [restart](int64_t t, const std::string &) { restart(t); };
	return sink;
}

// ---------------------------------------------------------------------
// The index.

namespace {

struct input_file {
	std::string name;
	int fd = -1;
	uint64_t size = 0;
};

struct head_ref {
	uint32_t file;
	uint64_t offset, end;
};

struct sample_ref {
	uint64_t offset, end; // of the record in its file
	int64_t time;
	uint32_t file, head;
};

struct restart_ref {
	int64_t time;
	uint32_t before; // the index of the first interval after it
};

constexpr size_t FRAME_CACHE = 256; // frames kept: the steps shown and some either side
constexpr size_t SECTION_CACHE = 512; // a sparkline's sections kept: a few sparklines' worth
constexpr size_t SERIES_PARTS = 8;      // threads that read a sparkline's records at most
constexpr uint64_t PART_RECORDS = 8192; // records below which one thread reads them

// One step's section of one activity, as a sparkline reads it (has:
// the step has rows of it).
struct section_entry {
	uint32_t every, activity_id;
	size_t k;
	bool has;
	frame_section section;
};

// A source that reads byte ranges of files, one after the other.
struct segment {
	int fd;
	uint64_t offset, length;
};

struct segment_ctx {
	std::vector<segment> segs;
	size_t i = 0;
	uint64_t pos = 0;
};

ssize_t segment_read(input_source &src, void *buf, size_t n)
{
	auto *c = static_cast<segment_ctx *>(src.ctx);
	while (c->i < c->segs.size()) {
		const segment &s = c->segs[c->i];
		if (c->pos >= s.length) {
			++c->i;
			c->pos = 0;
			continue;
		}
		size_t want = static_cast<size_t>(std::min<uint64_t>(n, s.length - c->pos));
		ssize_t got = pread(s.fd, buf, want, static_cast<off_t>(s.offset + c->pos));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return got < 0 ? -1 : 0; // (a file that shrank ends the range)
		c->pos += static_cast<uint64_t>(got);
		return got;
	}
	return 0;
}

constexpr input_ops segment_ops{segment_read, nullptr};

// A source that copies what another gives into a file.
struct tee_ctx {
	input_source *inner;
	int fd;
	bool failed = false;
};

ssize_t tee_read(input_source &src, void *buf, size_t n)
{
	auto *c = static_cast<tee_ctx *>(src.ctx);
	ssize_t got = input_read(*c->inner, buf, n);
	if (got == 0 && !c->inner->damage.empty())
		src.damage = c->inner->damage;
	if (got > 0 && !c->failed && write_all(c->fd, buf, got) != got) {
		c->failed = true;
		src.damage = std::string("cannot keep a copy: ") + std::strerror(errno);
		return 0;
	}
	return got;
}

constexpr input_ops tee_ops{tee_read, nullptr};

// Whether the input can be read at offsets as it stands: a regular file
// that does not begin with the zstd magic number.
bool seekable(const std::string &path)
{
	if (path == "-")
		return false;
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	struct stat st;
	unsigned char magic[4] = {};
	bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
	if (ok && pread(fd, magic, 4, 0) == 4)
		ok = !(magic[0] == 0x28 && magic[1] == 0xb5 && magic[2] == 0x2f && magic[3] == 0xfd);
	close(fd);
	return ok;
}

} // namespace

struct replay {
	replay_options opt;
	std::vector<input_file> files;
	std::vector<head_ref> heads;
	std::vector<sample_ref> samples;
	std::vector<uint32_t> intervals; // the sample that ends each interval
	std::vector<restart_ref> restarts;
	time_window win;
	time_refs refs;
	// What a jump to a time is resolved against: the first and the last
	// sample of the inputs.
	time_refs jump_refs;
	bool any_sample = false;
	// The steps of one bucket width: the first interval of each.
	uint32_t steps_every = 0;
	bool steps_built = false;
	std::vector<uint32_t> step_first;
	// Frames made, most recent first.
	std::list<std::pair<std::pair<uint32_t, size_t>, frame>> cache;
	// Sections made for sparklines, most recent first.
	std::list<section_entry> sections;
	frame none;
};

void replay_deleter::operator()(replay *r) const
{
	for (input_file &f : r->files)
		if (f.fd >= 0)
			close(f.fd);
	delete r;
}

namespace {

// The series rules of the model, followed while the index is built, so
// that the intervals of the index are the model's.
struct series_state {
	bool have_head = false, prev_valid = false, told = false;
	uint8_t prev_type = 0;
	uint64_t prev_uptime = 0;
	int64_t prev_time = 0;
	std::string host;
	uint32_t cpu_items = 0;
};

void end_series(replay &r, series_state &s, int64_t time)
{
	if (s.prev_valid && !s.told && time >= r.win.since && time <= r.win.until)
		r.restarts.push_back({time, static_cast<uint32_t>(r.intervals.size())});
	if (s.prev_valid)
		s.told = true;
	s.prev_valid = false;
}

bool index_input(replay &r, uint32_t file, input_source &src, series_state &ss, int &status)
{
	decoder d(src);
	bool pending = false; // the last head or sample waits for its end
	bool pending_head = false;
	auto close_pending = [&](uint64_t at) {
		if (!pending)
			return;
		if (pending_head)
			r.heads.back().end = at;
		else
			r.samples.back().end = at;
		pending = false;
	};
	for (;;) {
		const decoder_event &e = decoder_next(d);
		if (e.kind == event_kind::head) {
			close_pending(e.head.offset);
			const data_file_header &h = e.head.header;
			std::string host(text_field(h.nodename));
			bool continuation = ss.prev_valid && ss.prev_type == REC_LAST_SAMPLE && host == ss.host &&
					    h.cpu_items == ss.cpu_items;
			if (!continuation) {
				end_series(r, ss, h.creation_time);
				ss.host = host;
				ss.cpu_items = h.cpu_items;
			}
			ss.have_head = true;
			r.heads.push_back({file, e.head.offset, e.head.offset});
			pending = pending_head = true;
		} else if (e.kind == event_kind::record) {
			close_pending(e.record.offset);
			const sample_header &h = e.record.header;
			if (h.record_type == REC_RESTART) {
				end_series(r, ss, h.timestamp);
				continue;
			}
			if ((h.record_type != REC_SAMPLE && h.record_type != REC_LAST_SAMPLE) || !ss.have_head)
				continue;
			if (!r.any_sample)
				r.jump_refs.first = h.timestamp;
			r.any_sample = true;
			r.jump_refs.last = h.timestamp;
			if (!r.opt.resolved) {
				r.refs.first = h.timestamp;
				r.win = resolve_window(r.opt.window, r.refs);
				r.opt.resolved = true;
			}
			if (ss.prev_valid && h.uptime_cs < ss.prev_uptime)
				end_series(r, ss, h.timestamp);
			r.samples.push_back({e.record.offset, e.record.offset, h.timestamp, file,
					     static_cast<uint32_t>(r.heads.size() - 1)});
			pending = true;
			pending_head = false;
			if (ss.prev_valid && ss.prev_time >= r.win.since && h.timestamp <= r.win.until)
				r.intervals.push_back(static_cast<uint32_t>(r.samples.size() - 1));
			ss.prev_valid = true;
			ss.told = false;
			ss.prev_uptime = h.uptime_cs;
			ss.prev_time = h.timestamp;
			ss.prev_type = h.record_type;
		} else {
			close_pending(e.offset);
			if (e.kind == event_kind::end && e.complete)
				return true;
			if (r.opt.message) {
				if (e.kind == event_kind::error && e.error == decoder_error::read_failed)
					r.opt.message(src.name + ": " + std::strerror(e.error_number));
				else
					r.opt.message(src.name + ": " + e.message);
			}
			status = std::max(status, EXIT_DAMAGED);
			return false;
		}
	}
}

void build_steps(replay &r, uint32_t every)
{
	if (r.steps_built && r.steps_every == every)
		return;
	r.steps_built = true;
	r.steps_every = every;
	r.step_first.clear();
	int64_t cur = 0;
	for (size_t i = 0; i < r.intervals.size(); ++i) {
		int64_t t = r.samples[r.intervals[i]].time;
		int64_t b = every ? bucket_end_of(t, every) : 0;
		if (i == 0 || !every || b != cur)
			r.step_first.push_back(static_cast<uint32_t>(i));
		cur = b;
	}
}

size_t step_last(const replay &r, size_t k)
{
	return k + 1 < r.step_first.size() ? r.step_first[k + 1] - 1 : r.intervals.size() - 1;
}

} // namespace

replay_ptr replay_open(const std::vector<std::string> &inputs, const replay_options &opt, int &status)
{
	replay_ptr r(new replay);
	r->opt = opt;
	r->win = opt.win;
	r->refs = opt.refs;
	r->jump_refs.zone = opt.refs.zone;
	status = EXIT_OK;
	series_state ss;
	for (const std::string &path : inputs) {
		input_source src;
		if (!open_input(path, src)) {
			if (opt.message)
				opt.message(path + ": " + std::strerror(errno));
			status = std::max(status, EXIT_TROUBLE);
			continue;
		}
		input_file f;
		f.name = path;
		bool ok;
		if (seekable(path)) {
			f.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
			r->files.push_back(f);
			ok = index_input(*r, static_cast<uint32_t>(r->files.size() - 1), src, ss, status);
		} else {
			f.fd = unlinked_temp_file();
			if (f.fd < 0) {
				if (opt.message)
					opt.message(std::string("cannot keep a copy of ") + path + ": " +
						    std::strerror(errno));
				close_input(src);
				status = std::max(status, EXIT_TROUBLE);
				continue;
			}
			r->files.push_back(f);
			tee_ctx tc{&src, f.fd};
			input_source tee;
			tee.ops = &tee_ops;
			tee.ctx = &tc;
			tee.name = src.name;
			ok = index_input(*r, static_cast<uint32_t>(r->files.size() - 1), tee, ss, status);
		}
		close_input(src);
		struct stat st;
		input_file &back = r->files.back();
		back.size = back.fd >= 0 && fstat(back.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
		(void)ok;
	}
	return r;
}

size_t replay_intervals(const replay &r)
{
	return r.intervals.size();
}

size_t replay_steps(replay &r, uint32_t every)
{
	build_steps(r, every);
	return r.step_first.size();
}

int64_t replay_step_end(replay &r, uint32_t every, size_t k)
{
	build_steps(r, every);
	if (k >= r.step_first.size())
		return 0;
	return r.samples[r.intervals[step_last(r, k)]].time;
}

int64_t replay_step_start(replay &r, uint32_t every, size_t k)
{
	build_steps(r, every);
	if (k >= r.step_first.size())
		return 0;
	return r.samples[r.intervals[r.step_first[k]] - 1].time;
}

size_t replay_step_at(replay &r, uint32_t every, int64_t t)
{
	build_steps(r, every);
	for (size_t k = 0; k < r.step_first.size(); ++k)
		if (replay_step_start(r, every, k) >= t)
			return k;
	return r.step_first.size();
}

size_t replay_step_of_interval(replay &r, uint32_t every, size_t i)
{
	build_steps(r, every);
	auto it = std::upper_bound(r.step_first.begin(), r.step_first.end(), static_cast<uint32_t>(i));
	return it == r.step_first.begin() ? 0 : static_cast<size_t>(it - r.step_first.begin()) - 1;
}

size_t replay_first_interval(replay &r, uint32_t every, size_t k)
{
	build_steps(r, every);
	return k < r.step_first.size() ? r.step_first[k] : 0;
}

namespace {

// Runs the model over the records of steps k0 to k1 (from the start of
// k0's first interval to the end of k1's last, after the head that frames
// the first), with these sections; the sink has its rows.
void read_steps(const replay &r, uint32_t every, size_t k0, size_t k1, const std::vector<uint32_t> &sections,
		const report_sink &sink)
{
	const sample_ref &a = r.samples[r.intervals[r.step_first[k0]] - 1];
	const sample_ref &b = r.samples[r.intervals[step_last(r, k1)]];
	segment_ctx sc;
	const head_ref &h = r.heads[a.head];
	sc.segs.push_back({r.files[h.file].fd, h.offset, h.end - h.offset});
	for (uint32_t f = a.file; f <= b.file; ++f) {
		uint64_t from = f == a.file ? a.offset : 0;
		uint64_t to = f == b.file ? b.end : r.files[f].size;
		if (to > from)
			sc.segs.push_back({r.files[f].fd, from, to - from});
	}
	input_source src;
	src.ops = &segment_ops;
	src.ctx = &sc;
	src.name = r.files[a.file].name;

	model_options mo = r.opt.model;
	mo.sections = sections;
	mo.since = r.win.since;
	mo.until = r.win.until;
	mo.every = every;
	mo.rows = true;
	mo.batch = false;
	model_ptr m = model_create(mo, sink);
	feed_hooks hooks;
	hooks.batched = false;
	feed_input(*m, src, hooks);
	model_finish(*m);
}

// The frames of steps k0 to k1, of one section alone.  A long run is read
// in a few parts at once, each from the start of one of its steps as a
// step read alone is, so the frames are the same: an hour's buckets of 1 s
// samples are 60 x 3,600 records, too many for one thread within a
// keypress's time.
std::vector<frame> read_section_steps(const replay &r, uint32_t every, size_t k0, size_t k1, uint32_t activity_id)
{
	const std::vector<uint32_t> sections = {activity_id};
	uint64_t records = r.intervals[step_last(r, k1)] - r.intervals[r.step_first[k0]] + 1;
	size_t parts = records < PART_RECORDS ? 1 : std::min(SERIES_PARTS, k1 - k0 + 1);
	std::vector<std::vector<frame>> made(parts);
	auto read_part = [&](size_t p) {
		size_t n = k1 - k0 + 1;
		size_t a = k0 + n * p / parts, b = k0 + n * (p + 1) / parts - 1;
		read_steps(r, every, a, b, sections,
			   frame_sink([&made, p](frame &&f) { made[p].push_back(std::move(f)); }));
	};
	std::vector<std::thread> threads;
	size_t p = 1;
	try {
		for (; p < parts; ++p)
			threads.emplace_back(read_part, p);
	} catch (const std::system_error &) {
		// (No thread to be had: the rest in this one.)
	}
	read_part(0);
	for (std::thread &t : threads)
		t.join();
	for (; p < parts; ++p)
		read_part(p);
	std::vector<frame> out;
	for (std::vector<frame> &part : made)
		for (frame &f : part)
			out.push_back(std::move(f));
	return out;
}

} // namespace

const frame &replay_frame(replay &r, uint32_t every, size_t k)
{
	build_steps(r, every);
	if (k >= r.step_first.size())
		return r.none;
	auto key = std::make_pair(every, k);
	for (auto it = r.cache.begin(); it != r.cache.end(); ++it)
		if (it->first == key) {
			r.cache.splice(r.cache.begin(), r.cache, it);
			return r.cache.front().second;
		}

	frame out;
	read_steps(r, every, k, k, r.opt.model.sections,
		   frame_sink([&out](frame &&f) { out = std::move(f); }));

	if (r.cache.size() >= FRAME_CACHE)
		r.cache.pop_back();
	r.cache.emplace_front(key, std::move(out));
	return r.cache.front().second;
}

std::vector<const frame_section *> replay_section_series(replay &r, uint32_t every, size_t from, size_t to,
							uint32_t activity_id)
{
	build_steps(r, every);
	std::vector<const frame_section *> out;
	if (from > to || to >= r.step_first.size())
		return out;
	auto find = [&](size_t k) -> section_entry * {
		for (auto it = r.sections.begin(); it != r.sections.end(); ++it)
			if (it->every == every && it->activity_id == activity_id && it->k == k) {
				r.sections.splice(r.sections.begin(), r.sections, it);
				return &r.sections.front();
			}
		return nullptr;
	};
	auto put = [&](size_t k, const frame_section *s) {
		if (find(k))
			return;
		if (r.sections.size() >= SECTION_CACHE)
			r.sections.pop_back();
		r.sections.push_front({every, activity_id, k, s != nullptr, s ? *s : frame_section{}});
	};
	// The frame a step gives ends at its bucket's bound, or at its
	// interval's end.
	auto step_bound = [&](size_t k) {
		int64_t last = r.samples[r.intervals[step_last(r, k)]].time;
		return every ? bucket_end_of(last, every) : last;
	};

	// The steps not made yet, in one reading of the records from the
	// first of them to the last, of this section alone: as the report
	// reads them, so the values are the report's for these steps.
	size_t lo = SIZE_MAX, hi = 0;
	for (size_t k = from; k <= to; ++k)
		if (!find(k)) {
			lo = std::min(lo, k);
			hi = k;
		}
	if (lo != SIZE_MAX) {
		std::vector<frame> made = read_section_steps(r, every, lo, hi, activity_id);
		// The frames come in the steps' order; a step without a row of
		// the section gives none.
		size_t k = lo;
		for (const frame &f : made) {
			size_t j = k;
			while (j <= hi && step_bound(j) != f.end)
				++j;
			if (j > hi)
				continue;
			for (; k < j; ++k)
				put(k, nullptr);
			put(j, frame_find(f, activity_id));
			k = j + 1;
		}
		for (; k <= hi; ++k)
			put(k, nullptr);
	}
	for (size_t k = from; k <= to; ++k) {
		const section_entry *e = find(k);
		out.push_back(e && e->has ? &e->section : nullptr);
	}
	return out;
}

std::vector<int64_t> replay_restarts(replay &r, uint32_t every, size_t k)
{
	build_steps(r, every);
	std::vector<int64_t> out;
	if (k >= r.step_first.size())
		return out;
	size_t first = r.step_first[k], last = step_last(r, k);
	for (const restart_ref &x : r.restarts)
		if (x.before >= first && x.before <= last)
			out.push_back(x.time);
	return out;
}

time_refs replay_refs(const replay &r)
{
	return r.jump_refs;
}

int unlinked_temp_file()
{
	const char *dir = std::getenv("TMPDIR");
	std::string path = std::string(dir && *dir ? dir : "/tmp") + "/pym-view-XXXXXX";
	int fd = mkostemp(path.data(), O_CLOEXEC);
	if (fd >= 0)
		unlink(path.c_str());
	return fd;
}

size_t replay_index_bytes(const replay &r)
{
	return r.samples.capacity() * sizeof(sample_ref) + r.intervals.capacity() * sizeof(uint32_t) +
	       r.heads.capacity() * sizeof(head_ref) + r.restarts.capacity() * sizeof(restart_ref) +
	       r.step_first.capacity() * sizeof(uint32_t);
}

} // namespace pym
