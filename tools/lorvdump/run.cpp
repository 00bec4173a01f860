// The loop from the decoder's events to a renderer.
#include <fmt/format.h>

#include "dump.h"

namespace {

void print_lines(const std::string &name, const std::string &lines)
{
	for (size_t at = 0; at < lines.size();) {
		size_t nl = lines.find('\n', at);
		fmt::print(stderr, "lorvdump: {}: {}\n", name, lines.substr(at, nl - at));
		at = nl == std::string::npos ? lines.size() : nl + 1;
	}
}

} // namespace

int dump_input(dump &d, input_source &src)
{
	decoder dec(src);
	bool headless = true;
	int status = EXIT_READ_TO_END;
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
		bool complete = e.kind == event_kind::end && e.complete;
		if (!complete) {
			fmt::print(stderr, "lorvdump: {}: {}\n", src.name, e.message);
			status = e.kind == event_kind::error && e.error == decoder_error::read_failed
					 ? EXIT_USAGE
					 : EXIT_DAMAGED;
		}
		// An input that could not be read at all gives no output; any
		// other ends well-formed.
		if (!(headless && status == EXIT_USAGE))
			d.render->finish(d, complete, headless);
		break;
	}
	out_flush(d.out);
	print_lines(src.name, d.notes);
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
