#include "tools/remote_write/remote_write_main.h"

#include <signal.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/input.h"
#include "tools/lorvdump/dump.h"
#include "tools/remote_write/remote_write.h"
#include "tools/remote_write/rw_sender.h"
#include "tools/remote_write/ship.h"

namespace {

constexpr int EXIT_FAILED = EXIT_USAGE;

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

} // namespace

int remote_write_main(remote_write_command &c)
{
	rw_options &o = c.o;
	ship_options &so = c.so;
	const std::string &path = c.path;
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
	for (const std::string &l : c.labels) {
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
	if (!c.token_file.empty() && !c.basic_file.empty()) {
		fmt::print(stderr, "lorvdump: choose one of --bearer-token-file and --basic-auth-file\n");
		return EXIT_FAILED;
	}
	if (!c.token_file.empty() && !read_secret(c.token_file, o.bearer_token, why)) {
		fmt::print(stderr, "lorvdump: --bearer-token-file {}: {}\n", c.token_file, why);
		return EXIT_FAILED;
	}
	if (!c.basic_file.empty()) {
		std::string both;
		if (!read_secret(c.basic_file, both, why) || both.find(':') == std::string::npos) {
			fmt::print(stderr, "lorvdump: --basic-auth-file {}: {}\n", c.basic_file,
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
		if (c.chosen) {
			fmt::print(stderr,
				   "lorvdump: --follow sends every record: no -a, --since or --until\n");
			return EXIT_FAILED;
		}
		o.user_agent = "lorvdump/" LORV_VERSION_TEXT;
		so.rw = o;
		so.labels = std::move(external);
		if (c.batch_given)
			so.batch_samples = c.batch_samples;
		so.version = LORV_VERSION_TEXT;
		so.summary = c.summary;
		signal(SIGPIPE, SIG_IGN);
		return ship_follow(so);
	}

	dump d;
	d.sel = std::move(c.sel);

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
	remote_write_setup(d, o, c.batch_samples, std::move(external), c.summary);
	// A connection the endpoint closed is an error of that request, not
	// the end of the program.
	signal(SIGPIPE, SIG_IGN);
	int status = dump_input(d, src);
	if (remote_write_done(d) != rw_outcome::sent)
		status = EXIT_FAILED;
	close_input(src);
	return status;
}
