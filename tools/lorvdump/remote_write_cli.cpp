#include "remote_write_cli.h"

#include <poll.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "metric_map.h"
#include "rw_batch.h"
#include "rw_sender.h"
#include "tools/common/decoder.h"
#include "tools/common/input.h"

namespace {

constexpr int EXIT_SENT = 0;
constexpr int EXIT_DAMAGED = 1;
constexpr int EXIT_FAILED = 2;

// Reads a credential file: its first line, without the line end.  The
// content is never printed.
bool read_secret(const std::string &path, std::string &out, std::string &why)
{
	FILE *f = std::fopen(path.c_str(), "r");
	if (!f) {
		why = std::strerror(errno);
		return false;
	}
	char buf[4096];
	size_t n = std::fread(buf, 1, sizeof buf, f);
	bool bad = std::ferror(f);
	std::fclose(f);
	if (bad) {
		why = "cannot be read";
		return false;
	}
	std::string_view s(buf, n);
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
	if (n.empty() || (n[0] >= '0' && n[0] <= '9') || n.rfind("__", 0) == 0)
		return false;
	for (char c : n)
		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
			return false;
	return true;
}

// The renderer: samples of the mapping into requests of at most
// batch_samples samples.
struct pusher {
	rw_sender *sender;
	size_t batch_samples;
	std::vector<std::pair<std::string, std::string>> external;
	rw_batch batch;
	std::string body;
	std::string key;
	std::vector<rw_label_view> labels;
	// The last time stamp of every series: one that does not move forward
	// is left out, as receivers refuse it.
	std::unordered_map<std::string, int64_t> last;
	int64_t ms = 0;
	uint64_t left_out = 0;
	bool gave_up = false;
};

void flush(pusher &p)
{
	size_t n = rw_sample_count(p.batch);
	if (n == 0 || p.gave_up)
		return;
	rw_encode(p.batch, p.body);
	if (!rw_submit(*p.sender, std::move(p.body), n))
		p.gave_up = true;
	p.body = std::string();
}

void push_sample(void *ctx, const metric_sample &s)
{
	auto &p = *static_cast<pusher *>(ctx);
	p.key.assign(s.name);
	for (const metric_label &l : s.labels) {
		p.key += '\xff';
		p.key.append(l.name);
		p.key += '=';
		p.key.append(l.value);
	}
	auto [it, fresh] = p.last.try_emplace(p.key, p.ms);
	if (!fresh) {
		if (p.ms <= it->second) {
			++p.left_out;
			return;
		}
		it->second = p.ms;
	}
	p.labels.clear();
	for (const auto &[n, v] : p.external)
		p.labels.push_back({n, v});
	p.labels.push_back({"__name__", s.name});
	for (const metric_label &l : s.labels)
		p.labels.push_back({l.name, l.value});
	size_t series = rw_series(p.batch, p.key, p.labels);
	rw_sample(p.batch, series, s.value, p.ms);
	if (rw_sample_count(p.batch) >= p.batch_samples)
		flush(p);
}

// Whether reading the input now would wait for its writer.
bool would_wait(const input_source &src)
{
	if (src.fd < 0)
		return false;
	pollfd pfd{src.fd, POLLIN, 0};
	return poll(&pfd, 1, 0) == 0;
}

} // namespace

bool remote_write_requested(int argc, char **argv)
{
	for (int i = 1; i < argc; ++i) {
		std::string_view a = argv[i];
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
	std::vector<std::string> label_args;
	size_t batch_samples = 2000;
	app.add_option("--remote-write", o.url, "the endpoint, such as http://localhost:9090/api/v1/write")->required();
	app.add_option("file", path, "the file, or - for standard input")->required();
	app.add_option("--label", label_args, "an external label name=value added to every series (repeatable)");
	app.add_option("--bearer-token-file", token_file, "a file whose first line is the bearer token");
	app.add_option("--basic-auth-file", basic_file, "a file whose first line is user:password");
	app.add_option("--ca-file", o.ca_file, "certificates to check the endpoint's TLS certificate with")
		->check(CLI::ExistingFile);
	app.add_option("--batch-samples", batch_samples, "most samples in one request (default 2000)")
		->check(CLI::Range(1, 1000000));
	app.add_option("--attempts", o.max_attempts, "attempts per request before giving up (default 10)")
		->check(CLI::Range(1, 1000));
	app.add_option("--retry-delay", o.retry_delay_ms, "milliseconds before the first retry, doubled at each "
							  "retry (default 500)")
		->check(CLI::Range(1, 3600000));
	app.add_option("--max-retry-delay", o.max_retry_delay_ms, "longest wait between attempts, ms (default 30000)")
		->check(CLI::Range(1, 3600000));
	app.add_option("--queue", o.queue_batches, "requests held while the endpoint is slow (default 64)")
		->check(CLI::Range(1, 100000));
	app.add_option("--timeout", o.timeout_s, "seconds per attempt (default 30)")->check(CLI::Range(1, 3600));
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
		fmt::print(stderr, "lorvdump: --remote-write needs an http:// or https:// URL, not \"{}\"\n", o.url);
		return EXIT_FAILED;
	}
	pusher p;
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
		p.external.emplace_back(name, l.substr(eq + 1));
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
		fmt::print(stderr, "lorvdump: warning: {} is sent in clear text to another host{}\n", o.url,
			   o.bearer_token.empty() && o.basic_user.empty() ? "" : ", credentials included");

	input_source src;
	if (!open_input(path, src)) {
		fmt::print(stderr, "lorvdump: {}: {}\n", path, std::strerror(errno));
		return EXIT_FAILED;
	}
	struct stat st {};
	// A file waits for the endpoint; a stream must keep up with its writer.
	o.drop_oldest = !(fstat(src.fd, &st) == 0 && S_ISREG(st.st_mode));
	o.user_agent = "lorvdump/" LORV_VERSION_TEXT;

	int status = EXIT_SENT;
	{
		rw_sender sender(o);
		p.sender = &sender;
		p.batch_samples = batch_samples;
		metric_mapper mapper;
		decoder d(src);
		for (;;) {
			// Send what is gathered before waiting for the next record.
			if (rw_sample_count(p.batch) > 0 && would_wait(src))
				flush(p);
			if (p.gave_up || rw_failed(sender))
				break;
			const decoder_event &e = decoder_next(d);
			if (e.kind == event_kind::head) {
				metric_head(mapper, e.head);
				continue;
			}
			if (e.kind == event_kind::record) {
				p.ms = e.record.header.timestamp * 1000;
				metric_record(mapper, e.record, push_sample, &p);
				continue;
			}
			if (e.kind == event_kind::end) {
				if (!e.complete) {
					fmt::print(stderr, "lorvdump: {}: {}\n", path, e.message);
					status = EXIT_DAMAGED;
				}
			} else if (e.error == decoder_error::read_failed) {
				fmt::print(stderr, "lorvdump: {}: {}\n", path, e.message);
				status = EXIT_FAILED;
			} else if (e.error == decoder_error::foreign) {
				fmt::print(stderr, "lorvdump: {}: not a system activity file ({})\n", path, e.message);
				status = EXIT_DAMAGED;
			} else if (e.error == decoder_error::bad_head) {
				fmt::print(stderr, "lorvdump: {}: corrupt head: {}\n", path, e.message);
				status = EXIT_DAMAGED;
			} else {
				fmt::print(stderr, "lorvdump: {}: {}\n", path, e.message);
				status = EXIT_DAMAGED;
			}
			break;
		}
		flush(p);
		rw_outcome out = rw_finish(sender);
		if (p.left_out)
			fmt::print(stderr, "lorvdump: {}: {} samples left out: their time stamps repeat or go back\n", path,
				   p.left_out);
		if (out != rw_outcome::sent)
			status = EXIT_FAILED;
	}
	close_input(src);
	return status;
}
