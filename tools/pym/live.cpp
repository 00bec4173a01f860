#include "tools/pym/live.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "tools/pym/model.h"

namespace pym {

namespace {

volatile sig_atomic_t interrupted = 0;
volatile sig_atomic_t forwarded = 0;
volatile pid_t child_pid = 0;

// Ctrl-C reaches lorv too; a SIGINT sent to pym alone is passed on once
// (lorv in child mode sends one back, which finds it passed on already).
void on_interrupt(int)
{
	interrupted = 1;
	if (!forwarded && child_pid > 0) {
		forwarded = 1;
		kill(child_pid, SIGINT);
	}
}

bool executable(const std::string &p)
{
	return !p.empty() && access(p.c_str(), X_OK) == 0;
}

std::string own_directory()
{
	char buf[4096];
	ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
	if (n <= 0)
		return {};
	std::string p(buf, static_cast<size_t>(n));
	size_t slash = p.rfind('/');
	return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

} // namespace

std::string find_lorv(std::vector<std::string> &tried)
{
	tried.clear();
	if (const char *e = std::getenv("LORV"); e && *e) {
		tried.push_back(std::string("$LORV=") + e);
		// A set LORV decides alone: when it names no executable the search ends here, without
		// trying the other places.
		return executable(e) ? std::string(e) : std::string();
	}
	std::string dir = own_directory();
	if (!dir.empty()) {
		for (const std::string &c : {dir + "/../libexec/vantrel/lorv", dir + "/lorv"}) {
			tried.push_back(c);
			if (executable(c))
				return c;
		}
	}
	const char *path = std::getenv("PATH");
	std::string_view rest = path ? path : "";
	while (!rest.empty()) {
		size_t colon = rest.find(':');
		std::string d(rest.substr(0, colon));
		// An empty element of PATH stands for the current directory: "/usr/bin::/bin" gives
		// /usr/bin/lorv, ./lorv and /bin/lorv.
		std::string c = (d.empty() ? std::string(".") : d) + "/lorv";
		tried.push_back(c);
		if (executable(c))
			return c;
		if (colon == std::string_view::npos)
			break;
		rest.remove_prefix(colon + 1);
	}
	return {};
}

std::vector<std::string> lorv_arguments(const std::string &lorv, const live_request &req)
{
	std::vector<std::string> args{lorv, "-Z"};
	std::string list = "A_NULL";
	for (uint32_t id : req.sections)
		list += "," + activity_name_of(id);
	args.push_back("-S");
	args.push_back(list);
	args.push_back(std::to_string(req.interval));
	// COUNT is the number of intervals reported: one sample more than that.
	if (req.count > 0)
		args.push_back(std::to_string(req.count + 1));
	if (!req.write_file.empty())
		args.push_back(req.write_file);
	return args;
}

int run_live(model &m, const live_request &req, const feed_hooks &hooks)
{
	std::vector<std::string> tried;
	std::string lorv = find_lorv(tried);
	if (lorv.empty()) {
		std::string list;
		for (const std::string &t : tried)
			list += "\n  " + t;
		fmt::print(stderr, fmt::runtime(_("pym: lorv not found; tried:{}\n")), list);
		return EXIT_TROUBLE;
	}
	std::vector<std::string> args = lorv_arguments(lorv, req);
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);

	int out[2], fail[2];
	if (pipe2(out, O_CLOEXEC) != 0 || pipe2(fail, O_CLOEXEC) != 0) {
		std::perror("pym: pipe");
		return EXIT_TROUBLE;
	}
	struct sigaction sa {};
	sigemptyset(&sa.sa_mask);
	sa.sa_handler = on_interrupt;
	sigaction(SIGINT, &sa, nullptr);

	pid_t pid = fork();
	if (pid < 0) {
		std::perror("pym: fork");
		return EXIT_TROUBLE;
	}
	if (pid == 0) {
		signal(SIGINT, SIG_DFL);
		dup2(out[1], STDOUT_FILENO);
		execv(argv[0], argv.data());
		int err = errno;
		ssize_t ignored = write(fail[1], &err, sizeof err);
		(void)ignored;
		_exit(127);
	}
	child_pid = pid;
	close(out[1]);
	close(fail[1]);
	int exec_errno = 0;
	ssize_t got;
	while ((got = read(fail[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
	}
	close(fail[0]);
	if (got == static_cast<ssize_t>(sizeof exec_errno)) {
		fmt::print(stderr, fmt::runtime(_("pym: cannot run {}: {}\n")), lorv,
			   std::strerror(exec_errno));
		close(out[0]);
		waitpid(pid, nullptr, 0);
		return EXIT_TROUBLE;
	}

	input_source src = fd_input(out[0], "lorv -Z");
	int status = feed_input(m, src, hooks);
	close_input(src);
	close(out[0]);
	int st = 0;
	while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
	}
	child_pid = 0;
	if (!interrupted && !(WIFEXITED(st) && WEXITSTATUS(st) == 0)) {
		int code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
		fmt::print(stderr, fmt::runtime(_("pym: {} failed with status {}\n")), lorv, code);
		return EXIT_TROUBLE;
	}
	return interrupted ? EXIT_OK : status;
}

} // namespace pym
