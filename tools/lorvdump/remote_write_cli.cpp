#include "remote_write_cli.h"

#include <signal.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dump.h"
#include "names.h"
#include "remote_write.h"
#include "rw_sender.h"
#include "ship.h"
#include "tools/common/input.h"
#include "tools/common/time_arg.h"

namespace {

// The shared exit statuses under the names that fit here; the failure status serves for usage
// errors and for an endpoint that did not take everything.
constexpr int EXIT_SENT = EXIT_READ_TO_END;
constexpr int EXIT_FAILED = EXIT_USAGE;

// Reads a credential file: its first line, without the line end.  The
// content is never printed.
bool read_secret(const std::string &path, std::string &out, std::string &why)
{
	// On failure out is left as it was and why holds the reason; on success why is not touched,
	// which the basic-auth check below relies on.
	FILE *f = std::fopen(path.c_str(), "r");
	if (!f) {
		why = std::strerror(errno);
		return false;
	}
	// One read of at most 4096 bytes: the first line has to fit in it.
	char buf[4096];
	size_t n = std::fread(buf, 1, sizeof buf, f);
	bool bad = std::ferror(f);
	std::fclose(f);
	if (bad) {
		why = "cannot be read";
		return false;
	}
	std::string_view s(buf, n);
	// Without a line end find() gives npos and the whole text is kept. Blanks and a carriage
	// return are cut at the end only, so "abc \r\n" gives "abc".
	s = s.substr(0, s.find('\n'));
	while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
		s.remove_suffix(1);
	if (s.empty()) {
		why = "it is empty";
		return false;
	}
	out = std::string(s);
	return true;
}

bool valid_label_name(std::string_view n)
{
	// Prometheus reserves names beginning with "__" for itself; "__name__" carries the metric
	// name, which push_sample() adds to each series.
	if (n.empty() || (n[0] >= '0' && n[0] <= '9') || n.rfind("__", 0) == 0)
		return false;
	for (char c : n)
		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
			return false;
	return true;
}

} // namespace

bool remote_write_requested(int argc, char **argv)
{
	for (int i = 1; i < argc; ++i) {
		std::string_view a = argv[i];
		// The second form includes the "=", so a longer option that merely begins with the same
		// letters does not match.
		if (a == "--remote-write" || a.rfind("--remote-write=", 0) == 0)
			return true;
	}
	return false;
}

int remote_write_main(int argc, char **argv)
{
	CLI::App app{"Sends the records of a system activity file (\"-\": the stream on standard input) to a "
		     "Prometheus-compatible store by remote write.",
		     "lorvdump"};
	rw_options o;
	std::string path, token_file, basic_file;
	std::vector<std::string> label_args, activity_args;
	std::string since_arg, until_arg;
	size_t batch_samples = 2000;
	bool summary = false, utc = false;
	app.add_option("--remote-write", o.url, "the endpoint, such as http://localhost:9090/api/v1/write")
		->required();
	app.add_option("file", path, "the file, or - for standard input");
	ship_options so;
	bool batch_given = false;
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
	app.add_option("--cert-file", o.cert_file, "a TLS client certificate (PEM)")
		->check(CLI::ExistingFile);
	app.add_option("--key-file", o.key_file, "the client certificate's private key (PEM)")
		->check(CLI::ExistingFile);
	app.add_option("--label", label_args,
		       "a label name=value on every series, in place of one of that name (repeatable)")
		->allow_extra_args(false);
	app.add_option("--bearer-token-file", token_file, "a file whose first line is the bearer token");
	app.add_option("--basic-auth-file", basic_file, "a file whose first line is user:password");
	app.add_option("--ca-file", o.ca_file, "certificates to check the endpoint's TLS certificate with")
		->check(CLI::ExistingFile);
	app.add_option("--batch-samples", batch_samples,
		       "most samples in one request (default 2000, with --follow 10000)")
		->check(CLI::Range(1, 1000000))
		->each([&](const std::string &) { batch_given = true; });
	app.add_option("--attempts", o.max_attempts, "attempts per request before giving up (default 10)")
		->check(CLI::Range(1, 1000));
	app.add_option("--retry-delay", o.retry_delay_ms,
		       "milliseconds before the first retry, doubled at each "
		       "retry (default 500)")
		->check(CLI::Range(1, 3600000));
	app.add_option("--max-retry-delay", o.max_retry_delay_ms,
		       "longest wait between attempts, ms (default 30000)")
		->check(CLI::Range(1, 3600000));
	app.add_option("--queue", o.queue_batches, "requests held while the endpoint is slow (default 64)")
		->check(CLI::Range(1, 100000));
	app.add_flag("--summary", summary, "at the end, the samples, requests and bytes sent");
	app.add_option("-a", activity_args, "only these activities (A_CPU,A_NET_DEV)")
		->delimiter(',')
		->allow_extra_args(false);
	app.add_option("--since", since_arg, "only records from this time on");
	app.add_option("--until", until_arg, "only records up to this time");
	app.add_flag("--utc", utc, "times without a zone are UTC (else local time, TZ)");
	app.add_option("--timeout", o.timeout_s, "seconds per attempt (default 30)")
		->check(CLI::Range(1, 3600));
	try {
		app.parse(argc, argv);
	} catch (const CLI::CallForHelp &e) {
		std::fputs(app.help().c_str(), stdout);
		return EXIT_SENT;
	} catch (const CLI::ParseError &e) {
		fmt::print(stderr, "lorvdump: {}\n", e.what());
		return EXIT_FAILED;
	}
	if (o.url.rfind("http://", 0) != 0 && o.url.rfind("https://", 0) != 0) {
		fmt::print(stderr, "lorvdump: --remote-write needs an http:// or https:// URL, not \"{}\"\n",
			   rw_shown_url(o.url));
		return EXIT_FAILED;
	}
	if (so.dir.empty() == path.empty()) {
		fmt::print(stderr, "lorvdump: --remote-write sends a file (or -) or follows a directory "
				   "(--follow DIR): one of them\n");
		return EXIT_FAILED;
	}
	if (so.dir.empty() && (!so.state_path.empty() || so.once)) {
		fmt::print(stderr, "lorvdump: --state and --once go with --follow\n");
		return EXIT_FAILED;
	}
	if (!so.dir.empty() && so.state_path.empty()) {
		// systemd's StateDirectory=: one directory, or several separated
		// by colons (the first is the unit's own).
		const char *sd = std::getenv("STATE_DIRECTORY");
		std::string first = sd ? std::string(sd).substr(0, std::string(sd).find(':')) : "";
		if (first.empty()) {
			fmt::print(stderr, "lorvdump: --follow needs --state FILE or $STATE_DIRECTORY\n");
			return EXIT_FAILED;
		}
		so.state_path = first + "/position";
	}
	std::vector<std::pair<std::string, std::string>> external;
	for (const std::string &l : label_args) {
		size_t eq = l.find('=');
		std::string name = l.substr(0, eq);
		if (eq == std::string::npos || !valid_label_name(name) || eq + 1 == l.size()) {
			fmt::print(stderr,
				   "lorvdump: --label \"{}\": name=value, the name of letters, digits and _ "
				   "(not beginning with a digit or __), the value not empty\n",
				   l);
			return EXIT_FAILED;
		}
		external.emplace_back(name, l.substr(eq + 1));
	}
	std::string why;
	if (!token_file.empty() && !basic_file.empty()) {
		fmt::print(stderr, "lorvdump: choose one of --bearer-token-file and --basic-auth-file\n");
		return EXIT_FAILED;
	}
	if (!token_file.empty() && !read_secret(token_file, o.bearer_token, why)) {
		fmt::print(stderr, "lorvdump: --bearer-token-file {}: {}\n", token_file, why);
		return EXIT_FAILED;
	}
	if (!basic_file.empty()) {
		std::string both;
		if (!read_secret(basic_file, both, why) || both.find(':') == std::string::npos) {
			fmt::print(stderr, "lorvdump: --basic-auth-file {}: {}\n", basic_file,
				   why.empty() ? "its first line is not user:password" : why);
			return EXIT_FAILED;
		}
		o.basic_user = both.substr(0, both.find(':'));
		o.basic_password = both.substr(both.find(':') + 1);
	}
	if (rw_cleartext_remote(o.url))
		fmt::print(stderr, "lorvdump: warning: {} is sent in clear text to another host{}\n",
			   rw_shown_url(o.url),
			   o.bearer_token.empty() && o.basic_user.empty() ? "" : ", credentials included");

	if (!so.dir.empty()) {
		if (!activity_args.empty() || !since_arg.empty() || !until_arg.empty()) {
			fmt::print(stderr,
				   "lorvdump: --follow sends every record: no -a, --since or --until\n");
			return EXIT_FAILED;
		}
		o.user_agent = "lorvdump/" LORV_VERSION_TEXT;
		so.rw = o;
		so.labels = std::move(external);
		if (batch_given)
			so.batch_samples = batch_samples;
		so.version = LORV_VERSION_TEXT;
		so.summary = summary;
		signal(SIGPIPE, SIG_IGN);
		return ship_follow(so);
	}

	dump d;
	for (const std::string &a : activity_args) {
		std::optional<std::string> n = activity_name(a);
		if (!n) {
			fmt::print(stderr, "lorvdump: unknown activity \"{}\"\n", a);
			return EXIT_FAILED;
		}
		d.sel.activities.push_back(*n);
	}
	for (auto [arg, to] : {std::pair{&since_arg, &d.sel.since}, std::pair{&until_arg, &d.sel.until}}) {
		if (arg->empty())
			continue;
		std::optional<time_arg> t = parse_time_arg(*arg);
		if (!t) {
			fmt::print(stderr,
				   "lorvdump: bad time \"{}\": seconds since the Epoch or ISO 8601 "
				   "(2026-12-22T10:00:00Z)\n",
				   *arg);
			return EXIT_FAILED;
		}
		if (needs_last(*t)) {
			fmt::print(stderr, "lorvdump: --remote-write takes no time counted back (\"{}\")\n",
				   *arg);
			return EXIT_FAILED;
		}
		*to = *t;
	}
	d.sel.refs.zone = utc ? zoneless::utc : zoneless::local;

	input_source src;
	if (!open_input(path, src)) {
		fmt::print(stderr, "lorvdump: {}: {}\n", path, input_error(errno));
		return EXIT_FAILED;
	}
	struct stat st {};
	// A file waits for the endpoint; a stream must keep up with its writer.
	d.out.streaming = !(src.fd >= 0 && fstat(src.fd, &st) == 0 && S_ISREG(st.st_mode));
	o.drop_oldest = d.out.streaming;
	o.user_agent = "lorvdump/" LORV_VERSION_TEXT;
	remote_write_setup(d, o, batch_samples, std::move(external), summary);
	// A connection the endpoint closed is an error of that request, not
	// the end of the program.
	signal(SIGPIPE, SIG_IGN);
	int status = dump_input(d, src);
	if (remote_write_done(d) != rw_outcome::sent)
		status = EXIT_FAILED;
	close_input(src);
	return status;
}
