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
#include <fmt/format.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>

#include "base/fatal.h"
#include "base/version.h"
#include "dump.h"
#include "names.h"
#include "remote_write_cli.h"
#include "serve.h"
#include "tools/common/input_plan.h"

namespace {

const char help_text[] =
	"usage: lorvdump [--json|--jsonl|--csv|--openmetrics] [-a activities] [--since time] [--until time] "
	"[--utc] file|dir|-...\n"
	"\n"
	"Decodes system activity files (file \"-\": the stream on standard input,\n"
	"printed record by record as it arrives).  Several files are read one after\n"
	"the other, as one file with several heads.  A directory stands for its\n"
	"daily files (kxDD, kxYYYYMMDD, plain or compressed .zst) in time order: with\n"
	"--since or --until those that can hold records of the window, else today's.\n"
	"\n"
	"  (no format)     readable text: the head, then every record field by field,\n"
	"                  each item named by its key (cpu=all, interface=\"eth0\",\n"
	"                  device=\"sda\"...); times as ISO 8601 dates in UTC\n"
	"  --json          one JSON document {\"file\", \"activities\", \"records\", \"complete\"};\n"
	"                  each record's \"time\" is its time stamp in UTC (ISO 8601, Z);\n"
	"                  of several inputs or a directory, each head names its \"input\"\n"
	"  --jsonl         JSON Lines: one object per head ({\"type\": \"head\", \"file\",\n"
	"                  \"activities\"}) and per record (as in --json), then\n"
	"                  {\"type\": \"end\", \"complete\": true or false}\n"
	"  --csv           RFC 4180 tables, lines ended by CR LF.  Each activity is one\n"
	"                  block: a header row, then one row per item (and sub-item) per\n"
	"                  record.  Every row, header rows included, begins with the\n"
	"                  column \"activity\"; then come timestamp (seconds since the\n"
	"                  Epoch), time (ISO 8601 UTC), host (the node name of the\n"
	"                  file's head), the item's key columns (cpu: \"all\" or the\n"
	"                  processor number; item: the item's index; or the record's\n"
	"                  own key fields such as device numbers or mount point, with\n"
	"                  sensor or instance numbering the items that share them,\n"
	"                  such as the fans of one chip), and the record's fields.\n"
	"  --openmetrics   OpenMetrics text with explicit time stamps, in Prometheus\n"
	"                  conventions: base units (seconds, bytes), _total on counters,\n"
	"                  labels for the host, processor and mode, device, interface,\n"
	"                  mount point; lorv_host_info names the host; aggregates and\n"
	"                  saturated 32-bit values are left out; within a series a time\n"
	"                  stamp that repeats is left out.  Ends with \"# EOF\".\n"
	"  -a list         only these activities, separated by commas (A_CPU,A_NET_DEV),\n"
	"                  in the records and in the activity lists of the heads\n"
	"  --since time    only records from this time on\n"
	"  --until time    only records up to this time\n"
	"                  time: seconds since the Epoch, or ISO 8601 such as\n"
	"                  2026-12-22T10:00:00Z (an offset such as +01:00 may stand for\n"
	"                  the Z; without either the time is local time, TZ), or\n"
	"                  HH:MM[:SS] (local time) on the day of the first record, or\n"
	"                  -10m, -2h, -1d before the last record of a file (before now\n"
	"                  on standard input)\n"
	"  --utc           times without a zone (in --since and --until) are UTC\n"
	"\n"
	"lorvdump --remote-write URL [options] file sends the same series to a\n"
	"Prometheus-compatible store by remote write (lorvdump --remote-write URL --help).\n"
	"lorvdump --serve ADDR:PORT dir serves the newest record of today's daily file\n"
	"at /metrics, for a Prometheus server that scrapes (lorvdump --serve x --help).\n"
	"\n"
	"Exit status: 0 the file was read to its end; 1 it is not a system activity\n"
	"file, its head is damaged, or it ends in a partial or undecodable record (all\n"
	"that comes before is printed); 2 usage error, the file cannot be opened or\n"
	"read, a directory cannot be read or has no daily file in the window, or the\n"
	"output cannot be written.  Of several inputs, the highest status.\n";

int usage(const std::string &why = "")
{
	if (!why.empty())
		fmt::print(stderr, "lorvdump: {}\n", why);
	std::fputs("usage: lorvdump [--json|--jsonl|--csv|--openmetrics] [-a activities] [--since time] "
		   "[--until time] [--utc] "
		   "file|dir|-...\n",
		   stderr);
	return EXIT_USAGE;
}

struct command {
	const renderer *render = &text_renderer;
	selection sel;
	std::vector<std::string> operands;
	bool help = false;
	zoneless zone = zoneless::local; // of times without one (--utc)
};

// Reads the command line into c; a status when the program ends here.
std::optional<int> parse_command_line(int argc, char **argv, command &c)
{
	bool mode_given = false;
	// The value of an option given as "--opt value", "--opt=value" or, for
	// -a, "-avalue".
	auto value_of = [&](int &i, std::string_view a, std::string_view opt, std::string_view &val) {
		if (a == opt) {
			if (i + 1 >= argc)
				return false;
			val = argv[++i];
			return true;
		}
		if (opt.size() > 2 && a.substr(0, opt.size() + 1) == std::string(opt) + "=") {
			val = a.substr(opt.size() + 1);
			return true;
		}
		if (opt.size() == 2 && a.size() > 2 && a.substr(0, 2) == opt) {
			val = a.substr(2);
			return true;
		}
		return false;
	};
	for (int i = 1; i < argc; ++i) {
		std::string_view a = argv[i];
		std::string_view val;
		const renderer *chosen = a == "--json"          ? &json_renderer
					 : a == "--jsonl"       ? &jsonl_renderer
					 : a == "--csv"         ? &csv_renderer
					 : a == "--openmetrics" ? &openmetrics_renderer
								: nullptr;
		if (chosen) {
			if (mode_given && chosen != c.render)
				return usage("choose one of --json, --jsonl, --csv and --openmetrics");
			c.render = chosen;
			mode_given = true;
		} else if (a == "--utc") {
			c.zone = zoneless::utc;
		} else if (a == "--help" || a == "-h") {
			c.help = true;
			return std::nullopt;
		} else if (a == "-a" || (a.size() > 2 && a.substr(0, 2) == "-a")) {
			if (!value_of(i, a, "-a", val))
				return usage("-a needs a list of activities");
			for (size_t start = 0;;) {
				size_t comma = val.find(',', start);
				std::string_view name = val.substr(start, comma == std::string_view::npos
										  ? std::string_view::npos
										  : comma - start);
				std::optional<std::string> n = activity_name(name);
				if (name.empty() || !n)
					return usage(fmt::format("unknown activity \"{}\"", name));
				c.sel.activities.push_back(*n);
				if (comma == std::string_view::npos)
					break;
				start = comma + 1;
			}
		} else if (a.rfind("--since", 0) == 0 || a.rfind("--until", 0) == 0) {
			bool since = a.rfind("--since", 0) == 0;
			if (!value_of(i, a, since ? "--since" : "--until", val))
				return usage(fmt::format("{} needs a time", since ? "--since" : "--until"));
			std::optional<time_arg> t = parse_time_arg(val);
			if (!t)
				return usage(
					fmt::format("bad time \"{}\": seconds since the Epoch or ISO 8601 "
						    "(2026-12-22T10:00:00Z)",
						    val));
			(since ? c.sel.since : c.sel.until) = *t;
		} else if (a == "-" || a.empty() || a[0] != '-') {
			c.operands.emplace_back(a);
		} else {
			return usage(fmt::format("unexpected argument \"{}\"", a));
		}
	}
	if (c.operands.empty())
		return usage();
	return std::nullopt;
}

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
std::optional<int> plan_inputs(const command &c, selection &sel, std::vector<std::string> &paths,
			       std::vector<input_open> &opens, bool &any_dir)
{
	input_plan_rules rules;
	rules.program = "lorvdump";
	rules.zone = c.zone;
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

int run(int argc, char **argv)
{
	command c;
	if (std::optional<int> status = parse_command_line(argc, argv, c))
		return *status;
	dump d;
	if (c.help) {
		out_put(d.out, help_text);
		out_flush(d.out);
		return EXIT_READ_TO_END;
	}
	d.render = c.render;
	d.sel = std::move(c.sel);
	// A time without a zone is local time, as in pym (UTC with --utc).
	d.sel.refs.zone = c.zone;
	std::vector<std::string> paths;
	std::vector<input_open> opens;
	bool any_dir = false;
	if (std::optional<int> status = plan_inputs(c, d.sel, paths, opens, any_dir))
		return *status;
	return dump_inputs(d, paths, any_dir, opens);
}

} // namespace

int main(int argc, char **argv)
{
	std::setlocale(LC_MESSAGES, "");
	std::setlocale(LC_CTYPE, "");
	bindtextdomain(TEXT_DOMAIN, LOCALE_DIR);
	textdomain(TEXT_DOMAIN);
	try {
		if (remote_write_requested(argc, argv))
			return remote_write_main(argc, argv);
		if (serve_requested(argc, argv))
			return serve_main(argc, argv);
		return run(argc, argv);
	} catch (const std::bad_alloc &) {
		std::fputs("lorvdump: out of memory\n", stderr);
		return EXIT_USAGE;
	}
}
