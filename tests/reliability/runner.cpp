#include "tests/reliability/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/e2e.h"
#include "tests/support/fixture.h"
#include "tools/lorvdump/decode.h"

namespace {

int64_t now_us()
{
	timespec ts{};
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Whether the process has a handler for SIGALRM (SigCgt of its status).
bool catches_alarm(pid_t pid)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(in, line)) {
		if (line.rfind("SigCgt:", 0) == 0) {
			unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
			return mask & (1ull << (SIGALRM - 1));
		}
	}
	return false;
}

} // namespace

lorv_run run_lorv(const std::vector<std::string> &args, const lorv_run_options &opt)
{
	lorv_run res;
	std::vector<std::string> argv_s{binary_path("lorv")};
	argv_s.insert(argv_s.end(), args.begin(), args.end());
	std::vector<std::string> env_s{"PATH=/usr/bin:/bin", "LC_ALL=C", "LANGUAGE=C"};
	for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"})
		if (const char *v = getenv(keep))
			env_s.push_back(std::string(keep) + "=" + v);
	for (const std::string &e : opt.env) {
		std::string name = e.substr(0, e.find('='));
		bool replaced = false;
		for (std::string &have : env_s)
			if (have.compare(0, name.size() + 1, name + "=") == 0) {
				have = e;
				replaced = true;
			}
		if (!replaced)
			env_s.push_back(e);
	}
	std::vector<char *> argv, envp;
	for (std::string &s : argv_s)
		argv.push_back(s.data());
	argv.push_back(nullptr);
	for (std::string &s : env_s)
		envp.push_back(s.data());
	envp.push_back(nullptr);

	int err_pipe[2];
	if (pipe2(err_pipe, O_CLOEXEC) != 0)
		return res;
	int out_fd = open(opt.stdout_path.empty() ? "/dev/null" : opt.stdout_path.c_str(),
			  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	pid_t pid = fork();
	if (pid == 0) {
		signal(SIGALRM, SIG_DFL);
		signal(SIGINT, SIG_DFL);
		signal(SIGPIPE, SIG_DFL);
		sigset_t none;
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, nullptr);
		int devnull = open("/dev/null", O_RDONLY);
		dup2(devnull, 0);
		dup2(out_fd, 1);
		dup2(err_pipe[1], 2);
		execve(argv[0], argv.data(), envp.data());
		_exit(127);
	}
	close(err_pipe[1]);
	close(out_fd);
	fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);

	int64_t start = now_us(), deadline = start + int64_t(opt.timeout_seconds) * 1000000;
	bool handler = false;
	int wstatus = 0;
	for (;;) {
		char buf[4096];
		ssize_t n;
		while ((n = read(err_pipe[0], buf, sizeof buf)) > 0)
			res.err.append(buf, static_cast<size_t>(n));
		pid_t w = waitpid(pid, &wstatus, WNOHANG);
		if (w == pid)
			break;
		int64_t t = now_us();
		if (opt.kill_after_us >= 0 && t - start >= opt.kill_after_us && !res.killed) {
			kill(pid, SIGKILL);
			res.killed = true;
		} else if (t > deadline) {
			kill(pid, SIGKILL);
		} else if (opt.fast_alarms && !res.killed) {
			if (!handler)
				handler = catches_alarm(pid);
			if (handler)
				kill(pid, SIGALRM);
		}
		pollfd p{err_pipe[0], POLLIN, 0};
		int wait_ms = opt.kill_after_us >= 0 ? 0 : 2;
		if (opt.kill_after_us >= 0) {
			int64_t left = opt.kill_after_us - (now_us() - start);
			if (left > 0)
				usleep(static_cast<useconds_t>(left < 1000 ? left : 1000));
		} else {
			poll(&p, 1, wait_ms);
		}
	}
	char buf[4096];
	ssize_t n;
	while ((n = read(err_pipe[0], buf, sizeof buf)) > 0)
		res.err.append(buf, static_cast<size_t>(n));
	close(err_pipe[0]);
	res.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
	return res;
}

std::vector<std::string> fault_env(int call, const std::string &kind, const std::string &log,
				   const std::string &only)
{
	std::vector<std::string> env{"LD_PRELOAD=" LORV_WRITE_FAULTS, "LORV_FAULT_CALL=" + std::to_string(call),
				     "LORV_FAULT_KIND=" + kind};
	if (!log.empty())
		env.push_back("LORV_FAULT_LOG=" + log);
	if (!only.empty())
		env.push_back("LORV_FAULT_ONLY=" + only);
	// The shim comes before the sanitizer runtime in the sanitizer build.
	const char *asan = getenv("ASAN_OPTIONS");
	env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
	return env;
}

nlohmann::ordered_json decode_file(const std::string &path, std::string *why)
{
	std::string bytes = read_file(path);
	decode_result r = decode_activity_file(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
	if (r.status != decode_status::ok) {
		if (why)
			*why = r.message;
		return nullptr;
	}
	if (why)
		*why = r.message;
	return r.json;
}

size_t count_records(const nlohmann::ordered_json &j, const std::string &type)
{
	size_t n = 0;
	if (j.is_object())
		for (const auto &r : j["records"])
			n += r["type"] == type;
	return n;
}

void parallel_for(size_t n, const std::function<void(size_t)> &fn)
{
	unsigned threads = std::thread::hardware_concurrency();
	threads = threads < 2 ? 2 : threads > 8 ? 8 : threads;
	std::atomic<size_t> next{0};
	std::vector<std::thread> pool;
	for (unsigned t = 0; t < threads; ++t)
		pool.emplace_back([&] {
			for (size_t i; (i = next++) < n;)
				fn(i);
		});
	for (std::thread &t : pool)
		t.join();
}
