// The loop from the decoder's events to a renderer, over one input or
// several read one after the other.
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/lorvdump/dump.h"

namespace {

void print_lines(const std::string &name, const std::string &lines)
{
	for (size_t at = 0; at < lines.size();) {
		size_t nl = lines.find('\n', at);
		fmt::print(stderr, "lorvdump: {}: {}\n", name, lines.substr(at, nl - at));
		at = nl == std::string::npos ? lines.size() : nl + 1;
	}
}

bool regular_file(const input_source &src)
{
	struct stat st;
	return src.fd >= 0 && fstat(src.fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Decodes one input into the renderer (its heads and records, not the
// end); the input's fault is printed; returns its status.
int feed_input(dump &d, input_source &src, bool &headless, bool &complete)
{
	decoder dec(src);
	for (;;) {
		const decoder_event &e = decoder_next(dec);
		if (e.kind == event_kind::head) {
			d.head = &e.head;
			d.shown = shown_entries(e.head, d.sel);
			d.render->head(d, e.head, headless);
			headless = false;
			continue;
		}
		if (e.kind == event_kind::record) {
			if (time_selected(d.sel, e.record))
				d.render->record(d, e.record);
			continue;
		}
		// The head and records of this input are no longer held.
		d.head = nullptr;
		complete = e.kind == event_kind::end && e.complete;
		if (complete)
			return EXIT_READ_TO_END;
		fmt::print(stderr, "lorvdump: {}: {}\n", src.name, e.message);
		return e.kind == event_kind::error && e.error == decoder_error::read_failed ? EXIT_USAGE
											    : EXIT_DAMAGED;
	}
}

} // namespace

int dump_input(dump &d, input_source &src)
{
	bool headless = true, complete = false;
	int status = feed_input(d, src, headless, complete);
	// An input that could not be read at all gives no output; any other
	// ends well-formed.
	if (!(headless && status == EXIT_USAGE))
		d.render->finish(d, complete, headless);
	out_flush(d.out);
	print_lines(src.name, d.notes);
	return status;
}

int dump_inputs(dump &d, const std::vector<std::string> &paths, bool name_inputs,
		const std::vector<input_open> &opens)
{
	auto how = [&](size_t i) { return i < opens.size() ? opens[i] : input_open::any; };
	if (paths.size() == 1 && !name_inputs) {
		input_source src;
		if (!open_input(paths[0], src, how(0))) {
			fmt::print(stderr, "lorvdump: {}: {}\n", paths[0], input_error(errno));
			return EXIT_USAGE;
		}
		d.out.streaming = !regular_file(src);
		int status = dump_input(d, src);
		close_input(src);
		return status;
	}
	// Several: each is read in turn, its heads framing its records; an
	// input that cannot be opened or is damaged is told and skipped, and
	// the output says it is complete when every input was read whole.
	d.several_inputs = true;
	bool headless = true, all_complete = true;
	int status = EXIT_READ_TO_END;
	for (size_t i = 0; i < paths.size(); ++i) {
		const std::string &path = paths[i];
		input_source src;
		if (!open_input(path, src, how(i))) {
			fmt::print(stderr, "lorvdump: {}: {}\n", path, input_error(errno));
			status = std::max(status, EXIT_USAGE);
			all_complete = false;
			continue;
		}
		d.input = path;
		d.out.streaming = !regular_file(src);
		bool complete = false;
		status = std::max(status, feed_input(d, src, headless, complete));
		all_complete = all_complete && complete;
		close_input(src);
		out_flush(d.out);
		print_lines(path, d.notes);
		d.notes.clear();
	}
	if (!headless)
		d.render->finish(d, all_complete, headless);
	else if (status != EXIT_USAGE)
		d.render->finish(d, false, headless);
	out_flush(d.out);
	print_lines(paths.back(), d.notes);
	return status;
}

int64_t last_record_time(input_source &src)
{
	decoder dec(src);
	int64_t last = 0;
	for (;;) {
		const decoder_event &e = decoder_next(dec);
		if (e.kind == event_kind::record)
			last = e.record.header.timestamp;
		else if (e.kind != event_kind::head)
			return last;
	}
}

bool first_record_time(input_source &src, int64_t &first)
{
	decoder dec(src);
	for (;;) {
		const decoder_event &e = decoder_next(dec);
		if (e.kind == event_kind::record) {
			first = e.record.header.timestamp;
			return true;
		}
		if (e.kind != event_kind::head)
			return false;
	}
}
