#include "tools/lorvdump/command_line.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <string_view>

#include "tools/common/time_arg.h"
#include "tools/lorvdump/names.h"

namespace {

const char usage_line[] = "usage: lorvdump [--json|--jsonl|--csv|--openmetrics] [-a activities] [--since time] "
			  "[--until time] [--utc] file|dir|-...\n";

const char help_text[] =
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

// -a, --since, --until and --utc, as given: the default mode and
// --remote-write choose records alike.
struct selection_args {
	std::vector<std::string> activities; // each a list separated by commas
	std::optional<std::string> since, until;
	bool utc = false;
};

void add_selection_options(CLI::App &app, selection_args &a)
{
	app.add_option("-a", a.activities, "only these activities (A_CPU,A_NET_DEV)")->allow_extra_args(false);
	app.add_option("--since", a.since, "only records from this time on")
		->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
	app.add_option("--until", a.until, "only records up to this time")
		->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
	app.add_flag("--utc", a.utc, "times without a zone are UTC (else local time, TZ)");
}

// The selection the arguments ask for; why not in why.
bool read_selection(const selection_args &a, selection &sel, std::string &why)
{
	for (std::string_view list : a.activities)
		for (size_t start = 0;;) {
			const size_t comma = list.find(',', start);
			const std::string_view name = list.substr(start, comma == std::string_view::npos
										 ? std::string_view::npos
										 : comma - start);
			std::optional<std::string> n = activity_name(name);
			if (name.empty() || !n) {
				why = fmt::format("unknown activity \"{}\"", name);
				return false;
			}
			sel.activities.push_back(*n);
			if (comma == std::string_view::npos)
				break;
			start = comma + 1;
		}
	for (auto [arg, to] : {std::pair{&a.since, &sel.since}, std::pair{&a.until, &sel.until}}) {
		if (!*arg)
			continue;
		*to = parse_time_arg(**arg);
		if (!*to) {
			why = fmt::format("bad time \"{}\": seconds since the Epoch or ISO 8601 (2026-12-22T10:00:00Z)",
					  **arg);
			return false;
		}
	}
	// A time without a zone is local time, as in pym (UTC with --utc).
	sel.refs.zone = a.utc ? zoneless::utc : zoneless::local;
	return true;
}

bool given(int argc, const char *const *argv, std::string_view option)
{
	for (int i = 1; i < argc; ++i) {
		const std::string_view a = argv[i];
		if (a == option || (a.starts_with(option) && a.size() > option.size() && a[option.size()] == '='))
			return true;
	}
	return false;
}

std::optional<int> parse_dump(int argc, const char *const *argv, lorvdump_command &c, std::string &message)
{
	CLI::App app{"", "lorvdump"};
	app.set_help_flag("-h,--help");
	// Told here, as the first of them.
	app.allow_extras();
	struct {
		bool on = false;
		const char *name;
		const renderer *render;
	} forms[] = {
		{false, "--json", &json_renderer},
		{false, "--jsonl", &jsonl_renderer},
		{false, "--csv", &csv_renderer},
		{false, "--openmetrics", &openmetrics_renderer},
	};
	for (auto &f : forms)
		app.add_flag(f.name, f.on)->disable_flag_override();
	selection_args sa;
	add_selection_options(app, sa);
	app.add_option("file", c.dump.operands);
	auto usage_error = [&](std::string_view why) {
		message = fmt::format("lorvdump: {}\n{}", why, usage_line);
		return EXIT_USAGE;
	};
	try {
		app.parse(argc, argv);
	} catch (const CLI::CallForHelp &) {
		c.help = std::string(usage_line) + help_text;
		return EXIT_READ_TO_END;
	} catch (const CLI::ParseError &e) {
		return usage_error(e.what());
	}
	if (!app.remaining().empty())
		return usage_error(fmt::format("unexpected argument \"{}\"", app.remaining().front()));
	const renderer *chosen = nullptr;
	for (const auto &f : forms) {
		if (!f.on)
			continue;
		if (chosen)
			return usage_error("choose one of --json, --jsonl, --csv and --openmetrics");
		chosen = f.render;
	}
	if (chosen)
		c.dump.render = chosen;
	std::string why;
	if (!read_selection(sa, c.dump.sel, why))
		return usage_error(why);
	if (c.dump.operands.empty()) {
		message = usage_line;
		return EXIT_USAGE;
	}
	return std::nullopt;
}

// Parses the line of --remote-write or --serve: a status when the
// program ends here, help_status after the help, usage_status after a
// usage error (said in message).
std::optional<int> parse_mode(CLI::App &app, int argc, const char *const *argv, lorvdump_command &c,
			      std::string &message, int help_status, int usage_status)
{
	try {
		app.parse(argc, argv);
	} catch (const CLI::CallForHelp &) {
		c.help = app.help();
		return help_status;
	} catch (const CLI::ParseError &e) {
		message = fmt::format("lorvdump: {}\n", e.what());
		return usage_status;
	}
	return std::nullopt;
}

std::optional<int> parse_remote_write(int argc, const char *const *argv, lorvdump_command &c,
				      std::string &message)
{
	remote_write_command &r = c.remote_write;
	rw_options &o = r.o;
	ship_options &so = r.so;
	CLI::App app{"Sends the records of a system activity file (\"-\": the stream on standard input) to a "
		     "Prometheus-compatible store by remote write.",
		     "lorvdump"};
	app.add_option("--remote-write", o.url, "the endpoint, such as http://localhost:9090/api/v1/write")
		->required();
	app.add_option("file", r.path, "the file, or - for standard input");
	app.add_option("--follow", so.dir,
		       "follow the daily files of this directory from the saved position, for ever");
	app.add_option("--state", so.state_path,
		       "with --follow: the position's file (default: position in $STATE_DIRECTORY)");
	app.add_option("--max-samples-per-second", so.max_samples_per_second,
		       "with --follow: the rate of a backlog (default 100000)")
		->check(CLI::Range(1.0, 1e9));
	app.add_option("--max-ahead", so.max_ahead_s,
		       "with --follow: records stamped more than this many seconds after the server's clock "
		       "are held back (default 300)")
		->check(CLI::Range(0, 86400 * 366));
	app.add_option("--max-delay", so.max_delay_ms,
		       "with --follow: ms a record waits for others to share its request (default 30000)")
		->check(CLI::Range(0, 3600000));
	app.add_option(
		   "--report-every", so.report_every_s,
		   "with --follow: seconds between the messages of an outage or of held records (default 60)")
		->check(CLI::Range(1, 86400));
	app.add_flag("--once", so.once, "with --follow: end once the newest file is sent");
	app.add_option("--cert-file", o.cert_file, "a TLS client certificate (PEM)")->check(CLI::ExistingFile);
	app.add_option("--key-file", o.key_file, "the client certificate's private key (PEM)")
		->check(CLI::ExistingFile);
	app.add_option("--label", r.labels,
		       "a label name=value on every series, in place of one of that name (repeatable)")
		->allow_extra_args(false);
	app.add_option("--bearer-token-file", r.token_file, "a file whose first line is the bearer token");
	app.add_option("--basic-auth-file", r.basic_file, "a file whose first line is user:password");
	app.add_option("--ca-file", o.ca_file, "certificates to check the endpoint's TLS certificate with")
		->check(CLI::ExistingFile);
	app.add_option("--batch-samples", r.batch_samples,
		       "most samples in one request (default 2000, with --follow 10000)")
		->check(CLI::Range(1, 1000000))
		->each([&](const std::string &) { r.batch_given = true; });
	app.add_option("--attempts", o.max_attempts, "attempts per request before giving up (default 10)")
		->check(CLI::Range(1, 1000));
	app.add_option("--retry-delay", o.retry_delay_ms,
		       "milliseconds before the first retry, doubled at each "
		       "retry (default 500)")
		->check(CLI::Range(1, 3600000));
	app.add_option("--max-retry-delay", o.max_retry_delay_ms, "longest wait between attempts, ms (default 30000)")
		->check(CLI::Range(1, 3600000));
	app.add_option("--queue", o.queue_batches, "requests held while the endpoint is slow (default 64)")
		->check(CLI::Range(1, 100000));
	app.add_flag("--summary", r.summary, "at the end, the samples, requests and bytes sent");
	selection_args sa;
	add_selection_options(app, sa);
	app.add_option("--timeout", o.timeout_s, "seconds per attempt (default 30)")->check(CLI::Range(1, 3600));
	if (std::optional<int> status = parse_mode(app, argc, argv, c, message, EXIT_READ_TO_END, EXIT_USAGE))
		return status;
	std::string why;
	if (!read_selection(sa, r.sel, why)) {
		message = fmt::format("lorvdump: {}\n", why);
		return EXIT_USAGE;
	}
	// A span counted back needs the end of the input, which a sender
	// does not wait for.
	for (auto [arg, t] : {std::pair{&sa.since, &r.sel.since}, std::pair{&sa.until, &r.sel.until}})
		if (*t && needs_last(**t)) {
			message = fmt::format("lorvdump: --remote-write takes no time counted back (\"{}\")\n", **arg);
			return EXIT_USAGE;
		}
	r.chosen = !sa.activities.empty() || sa.since || sa.until;
	return std::nullopt;
}

std::optional<int> parse_serve(int argc, const char *const *argv, lorvdump_command &c, std::string &message)
{
	serve_command &s = c.serve;
	CLI::App app{
		"Serves /metrics, for a Prometheus server that scrapes: the newest record of today's daily "
		"file in DIR, read from the file at each scrape (OpenMetrics when the scraper asks for it, "
		"else the classic text format).  Exit status: 0 stopped by SIGTERM or SIGINT, 2 usage "
		"error or a directory that cannot be read, 3 the address cannot be bound.",
		"lorvdump"};
	app.add_option("--serve", s.where, "ADDR:PORT to listen on; PORT alone listens on 127.0.0.1")->required();
	app.add_option("dir", s.dir, "the directory of the daily files")->required();
	app.add_option("--threads", s.threads, "threads answering requests (default 4)")->check(CLI::Range(1, 64));
	app.add_option("--max-connections", s.connections, "connections at once, more are refused (default 256)")
		->check(CLI::Range(1, 10000));
	app.add_option("--max-connections-per-client", s.per_client,
		       "connections at once from one address (default 16)")
		->check(CLI::Range(1, 10000));
	app.add_option("--timeout", s.timeout_s, "seconds a connection may stay idle (default 10)")
		->check(CLI::Range(1, 3600));
	return parse_mode(app, argc, argv, c, message, EXIT_SERVE_STOPPED, EXIT_SERVE_USAGE);
}

} // namespace

std::optional<int> parse_command_line(int argc, const char *const *argv, lorvdump_command &c, std::string &message)
{
	if (given(argc, argv, "--remote-write")) {
		c.mode = lorvdump_mode::remote_write;
		return parse_remote_write(argc, argv, c, message);
	}
	if (given(argc, argv, "--serve")) {
		c.mode = lorvdump_mode::serve;
		return parse_serve(argc, argv, c, message);
	}
	return parse_dump(argc, argv, c, message);
}
