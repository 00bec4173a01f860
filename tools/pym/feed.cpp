#include "tools/pym/feed.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/fatal.h"
#include "base/text.h"
#include "tools/common/decoder.h"
#include "tools/common/time_arg.h"

namespace pym {

namespace {

bool is_sample(uint8_t type)
{
	return type == REC_SAMPLE || type == REC_LAST_SAMPLE;
}

// What a pipe holds at most, asked for when it holds less.
constexpr int PIPE_BYTES = 1 << 20;

// A pipe is read in pieces of what it holds, and each piece read wakes
// its writer: with the kernel's 64 KiB a day's file through a pipe cost a
// third more in the kernel than read from the file.  A larger pipe (where
// the system allows it: a user's pipes have a limit) gives larger pieces;
// a record written is still read at once.
void widen_pipe(int fd)
{
	struct stat st;
	if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
		return;
	// A refusal leaves the pipe the size it had.
	int size = fcntl(fd, F_GETPIPE_SZ);
	if (size >= 0 && size < PIPE_BYTES)
		(void)fcntl(fd, F_SETPIPE_SZ, PIPE_BYTES);
}

} // namespace

int feed_input(model &m, input_source &src, const feed_hooks &hooks)
{
	// What a pipe or a terminal gives is reported as it arrives; a file
	// may be reported in batches.
	struct stat st;
	bool file = hooks.batched ? *hooks.batched
				  : src.fd >= 0 && fstat(src.fd, &st) == 0 && S_ISREG(st.st_mode);
	model_set_stream(m, !file);
	if (!file)
		widen_pipe(src.fd);
	decoder d(src);
	std::vector<activity_entry> entries;
	std::vector<activity_view> acts;
	bool first = true;
	uint64_t out_of_range = 0; // samples skipped for their time stamps
	// A sample dated outside what the reporter can place in time is told
	// (the first one) and skipped; the input then ends with EXIT_DAMAGED.
	auto status = [&](int st) {
		if (out_of_range > 1)
			fmt::print(stderr,
				   fmt::runtime(_("pym: {}: {} samples dated outside the years 0000 to 9999 "
						  "skipped\n")),
				   src.name, out_of_range);
		return out_of_range > 0 ? std::max(st, EXIT_DAMAGED) : st;
	};
	for (;;) {
		const decoder_event &e = decoder_next(d);
		if (e.kind == event_kind::head) {
			const data_file_header &h = e.head.header;
			entries.clear();
			for (const head_entry &he : e.head.entries)
				entries.push_back(he.entry);
			head_view hv;
			hv.host = text_field(h.nodename);
			hv.sysname = text_field(h.sysname);
			hv.release = text_field(h.release);
			hv.machine = text_field(h.machine);
			hv.cpu_items = h.cpu_items;
			hv.creation_time = h.creation_time;
			hv.entries = entries;
			hv.source = src.name;
			hv.ticks_per_second = h.ticks_per_second;
			model_head(m, hv);
		} else if (e.kind == event_kind::record) {
			const record_event &r = e.record;
			if (is_sample(r.header.record_type) && !time_in_range(r.header.timestamp)) {
				if (out_of_range++ == 0)
					// TRANSLATORS: the input, the byte offset, seconds since the Epoch.
					fmt::print(stderr,
						   fmt::runtime(
							   _("pym: {}: the sample at offset {} is dated {}, "
							     "outside the years 0000 to 9999: skipped\n")),
						   src.name, r.offset, r.header.timestamp);
			} else if (is_sample(r.header.record_type)) {
				if (first && hooks.first_sample)
					hooks.first_sample(r.header.timestamp);
				first = false;
				acts.resize(r.activities.size());
				for (size_t i = 0; i < r.activities.size(); ++i) {
					const sample_activity &sa = r.activities[i];
					acts[i] = {&sa.entry->entry, sa.bytes.data(), sa.items};
				}
				sample_view sv{r.header.uptime_cs, r.header.timestamp, r.header.record_type,
					       acts};
				model_sample(m, sv);
			} else if (r.header.record_type == REC_RESTART) {
				model_restart(m, r.header.timestamp);
			}
		} else if (e.kind == event_kind::end) {
			model_flush(m); // what came before the message
			if (e.complete)
				return status(EXIT_OK);
			fmt::print(stderr, "pym: {}: {}\n", src.name, e.message);
			return status(EXIT_DAMAGED);
		} else {
			model_flush(m);
			if (e.error == decoder_error::read_failed)
				fmt::print(stderr, "pym: {}: {}\n", src.name, std::strerror(e.error_number));
			else
				fmt::print(stderr, "pym: {}: {}\n", src.name, e.message);
			return status(EXIT_DAMAGED);
		}
		if (hooks.go_on && !hooks.go_on())
			return status(EXIT_OK);
	}
}

bool sample_span(const std::string &path, int64_t &first, int64_t &last)
{
	input_source src;
	if (!open_input(path, src, input_open::regular_only))
		return false;
	bool any = false;
	{
		decoder d(src);
		for (;;) {
			const decoder_event &e = decoder_next(d);
			if (e.kind != event_kind::head && e.kind != event_kind::record)
				break;
			if (e.kind == event_kind::record && is_sample(e.record.header.record_type) &&
			    time_in_range(e.record.header.timestamp)) {
				if (!any)
					first = e.record.header.timestamp;
				last = e.record.header.timestamp;
				any = true;
			}
		}
	}
	close_input(src);
	return any;
}

} // namespace pym
