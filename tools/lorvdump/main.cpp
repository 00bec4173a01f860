// lorvdump: decodes system activity files, the daily files of a
// directory, or the stream lorv writes on its standard output ("-"), as
// readable text, as JSON, as CSV tables or as an OpenMetrics exposition.
// Records are decoded and printed as they are read: a stream is printed
// record by record as it arrives.  Several inputs are read one after the
// other, as one input with several heads.
//
// Exit status, the same in every mode: 0 the input was read to its end;
// 1 it is not a system activity file, its head is damaged, or it ends in
// a partial record or one that cannot be decoded (what comes before the
// fault is printed, and the output stays well-formed); 2 usage errors,
// input that cannot be opened or read, a directory that cannot be read or
// has no daily file in the window, output that cannot be written, and
// memory that cannot be had.  Of several inputs, the worst status.
#include <clocale>
#include <cstdio>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "tools/common/input_plan.h"
#include "tools/lorvdump/command_line.h"
#include "tools/lorvdump/dump.h"

namespace {

// The time of the first or last record of a file; none when it cannot
// be read (or, for the first, has no record).
std::optional<int64_t> record_time_of(const std::string &path, bool last)
{
	input_source src;
	if (!open_input(path, src, input_open::regular_only))
		return std::nullopt;
	int64_t t = 0;
	bool found = true;
	if (last)
		t = last_record_time(src); // 0 when it has none, as before
	else
		found = first_record_time(src, t);
	close_input(src);
	return found ? std::optional<int64_t>(t) : std::nullopt;
}

// The files to read: the operands, each directory replaced by its daily
// files in the window (today's when no window is given).  The time range
// is resolved against the files where a directory's files are chosen by
// it, else at the first record read; it counts back from the last record
// of the last file (from now after a stream).  A status when the program
// ends here.
std::optional<int> plan_inputs(const dump_command &c, selection &sel, std::vector<std::string> &paths,
			       std::vector<input_open> &opens, bool &any_dir)
{
	input_plan_rules rules;
	rules.program = "lorvdump";
	rules.zone = sel.refs.zone;
	rules.now = static_cast<int64_t>(std::time(nullptr));
	rules.record_time = record_time_of;
	rules.resolve_early = false;
	rules.back_from_now_after_stream = true;
	input_plan ip;
	if (!plan_inputs(c.operands, window_args{sel.since, sel.until}, rules, ip))
		return EXIT_USAGE;
	sel.refs = ip.refs;
	if (ip.resolved)
		resolve_selection(sel);
	paths = std::move(ip.paths);
	opens = std::move(ip.opens);
	any_dir = ip.any_dir;
	return std::nullopt;
}

int dump_main(dump_command &c)
{
	dump d;
	d.render = c.render;
	d.sel = std::move(c.sel);
	std::vector<std::string> paths;
	std::vector<input_open> opens;
	bool any_dir = false;
	if (std::optional<int> status = plan_inputs(c, d.sel, paths, opens, any_dir))
		return *status;
	return dump_inputs(d, paths, any_dir, opens);
}

int run(int argc, char **argv)
{
	lorvdump_command c;
	std::string message;
	std::optional<int> status = parse_command_line(argc, argv, c, message);
	std::fputs(message.c_str(), stderr);
	if (!c.help.empty()) {
		output out;
		out_put(out, c.help);
		out_flush(out);
	}
	if (status)
		return *status;
	switch (c.mode) {
	case lorvdump_mode::remote_write:
		return remote_write_main(c.remote_write);
	case lorvdump_mode::serve:
		return serve_main(c.serve);
	case lorvdump_mode::dump:
		break;
	}
	return dump_main(c.dump);
}

} // namespace

int main(int argc, char **argv)
{
	std::setlocale(LC_MESSAGES, "");
	std::setlocale(LC_CTYPE, "");
	bindtextdomain(TEXT_DOMAIN, LOCALE_DIR);
	textdomain(TEXT_DOMAIN);
	try {
		return run(argc, argv);
	} catch (const std::bad_alloc &) {
		std::fputs("lorvdump: out of memory\n", stderr);
		return EXIT_USAGE;
	}
}
