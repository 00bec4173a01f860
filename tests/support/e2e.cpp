#include "tests/support/e2e.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "collectors/common/paths.h"
#include "tests/support/fixture.h"

extern char **environ;

namespace {

// Where the real procfs goes inside a fixture /proc, so that /proc/self and
// /proc/thread-self keep working (the sanitizer runtime reads
// /proc/self/maps at start-up).
constexpr const char *real_proc_name = ".host-proc";

int64_t now_ms()
{
	timespec ts{};
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Child side: reports why the set-up failed on the error pipe and exits.
[[noreturn]] void child_fail(int err_fd, const char *what, const std::string &arg)
{
	int saved = errno;
	std::string msg = std::string(what) + " " + arg + ": " + std::strerror(saved);
	ssize_t ignored = write(err_fd, msg.data(), msg.size());
	(void)ignored;
	_exit(127);
}

// Covers /proc with a tmpfs holding a bind mount of each top-level entry of
// the fixture, the real procfs under real_proc_name, and self/thread-self
// links into it (unless the fixture brings its own).
void cover_proc(const std::string &source, const std::string &target, int err_fd)
{
	// Taken before /proc is covered: the entries of the fixture.
	struct entry {
		std::string name;
		mode_t mode;
		std::string link;
	};
	std::vector<entry> entries;
	bool has_self = false, has_thread_self = false;
	if (DIR *d = opendir(source.c_str())) {
		while (dirent *de = readdir(d)) {
			std::string name = de->d_name;
			if (name == "." || name == "..")
				continue;
			std::string path = source + "/" + name;
			struct stat st {};
			if (lstat(path.c_str(), &st) != 0)
				continue;
			entry e{name, st.st_mode, {}};
			if (S_ISLNK(st.st_mode)) {
				char buf[4096];
				ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
				if (n < 0)
					continue;
				e.link.assign(buf, static_cast<size_t>(n));
			}
			has_self |= name == "self";
			has_thread_self |= name == "thread-self";
			entries.push_back(std::move(e));
		}
		closedir(d);
	} else {
		child_fail(err_fd, "opendir", source);
	}

	if (mount("lorv-proc", target.c_str(), "tmpfs", 0, "mode=0755") != 0)
		child_fail(err_fd, "mount tmpfs on", target);
	std::string real = target + "/" + real_proc_name;
	if (mkdir(real.c_str(), 0555) != 0)
		child_fail(err_fd, "mkdir", real);
	if (mount("proc", real.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
		child_fail(err_fd, "mount proc on", real);
	for (const entry &e : entries) {
		std::string from = source + "/" + e.name, to = target + "/" + e.name;
		if (S_ISLNK(e.mode)) {
			if (symlink(e.link.c_str(), to.c_str()) != 0)
				child_fail(err_fd, "symlink", to);
			continue;
		}
		if (S_ISDIR(e.mode)) {
			if (mkdir(to.c_str(), 0755) != 0)
				child_fail(err_fd, "mkdir", to);
		} else {
			int fd = open(to.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
			if (fd < 0)
				child_fail(err_fd, "create", to);
			close(fd);
		}
		if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
			child_fail(err_fd, "bind-mount over", to);
	}
	// The leak checker reads /proc/<pid>/task of the program by number: the
	// program is this process once exec'd.
	std::string pid = std::to_string(getpid());
	if (access((target + "/" + pid).c_str(), F_OK) != 0 &&
	    symlink((std::string(real_proc_name) + "/" + pid).c_str(), (target + "/" + pid).c_str()) != 0)
		child_fail(err_fd, "symlink", target + "/" + pid);
	if (!has_self && symlink((std::string(real_proc_name) + "/self").c_str(),
				 (target + "/self").c_str()) != 0)
		child_fail(err_fd, "symlink", target + "/self");
	if (!has_thread_self && symlink((std::string(real_proc_name) + "/thread-self").c_str(),
					(target + "/thread-self").c_str()) != 0)
		child_fail(err_fd, "symlink", target + "/thread-self");
}

void set_up_mounts(const std::vector<bind_mount> &mounts, int err_fd)
{
	if (unshare(CLONE_NEWNS) != 0)
		child_fail(err_fd, "unshare", "CLONE_NEWNS");
	if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
		child_fail(err_fd, "mount", "/ private");
	for (const bind_mount &m : mounts) {
		if (m.target == "/proc") {
			cover_proc(m.source, m.target, err_fd);
			continue;
		}
		if (mount(m.source.c_str(), m.target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
			child_fail(err_fd, ("bind-mount " + m.source + " over").c_str(), m.target);
	}
}

std::vector<std::string> build_env(const std::vector<std::string> &extra)
{
	std::vector<std::string> env;
	std::map<std::string, size_t> index;
	auto add = [&](const std::string &entry) {
		std::string name = entry.substr(0, entry.find('='));
		auto it = index.find(name);
		if (it != index.end()) {
			env[it->second] = entry;
		} else {
			index[name] = env.size();
			env.push_back(entry);
		}
	};
	for (char **e = environ; *e; ++e)
		add(*e);
	for (const std::string &e : extra)
		add(e);
	return env;
}

std::vector<char *> c_strings(std::vector<std::string> &v)
{
	std::vector<char *> out;
	for (std::string &s : v)
		out.push_back(s.data());
	out.push_back(nullptr);
	return out;
}

void set_nonblock(int fd)
{
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

bool namespaces_available(std::string *why)
{
	static std::optional<std::string> cached; // empty string: available
	if (!cached) {
		int err_pipe[2];
		if (pipe2(err_pipe, O_CLOEXEC) != 0) {
			cached = std::string("pipe: ") + std::strerror(errno);
		} else {
			pid_t pid = fork();
			if (pid == 0) {
				close(err_pipe[0]);
				set_up_mounts({}, err_pipe[1]);
				_exit(0);
			}
			close(err_pipe[1]);
			std::string msg;
			char buf[512];
			ssize_t n;
			while ((n = read(err_pipe[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
				if (n > 0)
					msg.append(buf, static_cast<size_t>(n));
			close(err_pipe[0]);
			int st = 0;
			if (pid < 0)
				msg = std::string("fork: ") + std::strerror(errno);
			else
				while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
				}
			if (msg.empty() && !(WIFEXITED(st) && WEXITSTATUS(st) == 0))
				msg = "set-up child failed";
			cached = msg;
		}
	}
	if (why)
		*why = *cached;
	return cached->empty();
}

std::vector<bind_mount> machine_mounts(const fixture_root &root)
{
	std::vector<bind_mount> mounts = {{root.host_path("/proc"), "/proc"}};
	root.mkdir("/proc");
	const char *sys_trees[] = {SYS_CPU_DIR,     SYS_CLASS_NET,   SYS_BLOCK,
				   SYS_FC_HOST,     SYS_USB_DEVICES, "/sys/class/hwmon"};
	struct stat st {};
	for (const char *tree : sys_trees) {
		if (stat(tree, &st) != 0 || !S_ISDIR(st.st_mode))
			continue;
		root.mkdir(tree);
		mounts.push_back({root.host_path(tree), tree});
	}
	for (const char *path : {ETC_MTAB, DEV_DISK_BY_ID})
		if (lstat(root.host_path(path).c_str(), &st) == 0 && stat(path, &st) == 0)
			mounts.push_back({root.host_path(path), path});
	return mounts;
}

std::string drain_fd(int fd)
{
	std::string s;
	char buf[65536];
	ssize_t n;
	while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
		if (n > 0)
			s.append(buf, static_cast<size_t>(n));
	close(fd);
	return s;
}

std::string binary_path(const std::string &name)
{
	return std::string(LORV_BINARY_DIR) + "/" + name;
}

run_result run_isolated(const std::vector<std::string> &argv, const run_options &opt)
{
	run_result res;
	if (argv.empty()) {
		ADD_FAILURE() << "run_isolated: empty command";
		return res;
	}
	std::vector<std::string> args = opt.prefix;
	for (size_t i = 0; i < argv.size(); ++i)
		args.push_back(i == 0 && argv[0].find('/') == std::string::npos ? binary_path(argv[0])
										  : argv[i]);
	std::vector<std::string> extra_env = opt.env;
	if (!opt.prefix.empty()) {
		// A wrapper such as faketime preloads its library before the
		// sanitizer runtime, and forks, so that the program is no longer
		// the process whose number the fixture /proc knows.
		bool covers_proc = false;
		for (const bind_mount &m : opt.mounts)
			covers_proc |= m.target == "/proc";
		const char *asan = getenv("ASAN_OPTIONS");
		std::string flags = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
		if (covers_proc)
			flags += ":detect_leaks=0";
		extra_env.insert(extra_env.begin(), "ASAN_OPTIONS=" + flags);
	}
	std::vector<std::string> env = build_env(extra_env);
	std::vector<char *> c_args = c_strings(args), c_env = c_strings(env);

	int in_pipe[2], out_pipe[2], err_pipe[2], fail_pipe[2];
	if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC) ||
	    pipe2(fail_pipe, O_CLOEXEC)) {
		ADD_FAILURE() << "pipe: " << std::strerror(errno);
		return res;
	}

	pid_t pid = fork();
	if (pid < 0) {
		ADD_FAILURE() << "fork: " << std::strerror(errno);
		return res;
	}
	if (pid == 0) {
		// The child gets its own process group so that a timeout or a
		// signal reaches a wrapper (faketime) and the program alike.
		setpgid(0, 0);
		signal(SIGPIPE, SIG_DFL);
		signal(SIGINT, SIG_DFL);
		signal(SIGALRM, SIG_DFL);
		sigset_t none;
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, nullptr);
		if (!opt.mounts.empty())
			set_up_mounts(opt.mounts, fail_pipe[1]);
		if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0)
			child_fail(fail_pipe[1], "chdir", opt.cwd);
		if (dup2(in_pipe[0], 0) < 0 || dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0)
			child_fail(fail_pipe[1], "dup2", "");
		if (opt.close_stdout)
			close(1);
		execvpe(c_args[0], c_args.data(), c_env.data());
		child_fail(fail_pipe[1], "exec", args[0]);
	}
	setpgid(pid, pid); // also here, so that no signal can come before it
	close(in_pipe[0]);
	close(out_pipe[1]);
	close(err_pipe[1]);
	close(fail_pipe[1]);

	int in_fd = in_pipe[1];
	set_nonblock(in_fd);
	set_nonblock(out_pipe[0]);
	set_nonblock(err_pipe[0]);
	set_nonblock(fail_pipe[0]);
	if (opt.stdin_data.empty()) {
		close(in_fd);
		in_fd = -1;
	}
	size_t in_off = 0;
	std::string fail_msg;
	int64_t start = now_ms(), deadline = start + int64_t(opt.timeout_seconds) * 1000;
	std::vector<timed_signal> signals = opt.signals;
	size_t next_signal = 0;
	bool killed = false;
	int open_fds = 3;
	int fds[3] = {out_pipe[0], err_pipe[0], fail_pipe[0]};
	std::string *sinks[3] = {&res.out, &res.err, &fail_msg};

	auto pump = [&](int timeout) {
		pollfd p[4];
		int n = 0;
		for (int i = 0; i < 3; ++i)
			if (fds[i] >= 0)
				p[n++] = {fds[i], POLLIN, 0};
		if (in_fd >= 0)
			p[n++] = {in_fd, POLLOUT, 0};
		int r = poll(p, static_cast<nfds_t>(n), timeout);
		if (r <= 0)
			return;
		for (int k = 0; k < n; ++k) {
			if (!p[k].revents)
				continue;
			if (p[k].fd == in_fd) {
				ssize_t w = write(in_fd, opt.stdin_data.data() + in_off,
						  opt.stdin_data.size() - in_off);
				if (w > 0)
					in_off += static_cast<size_t>(w);
				if ((w < 0 && errno != EAGAIN && errno != EINTR) ||
				    in_off == opt.stdin_data.size()) {
					close(in_fd);
					in_fd = -1;
				}
				continue;
			}
			for (int i = 0; i < 3; ++i) {
				if (fds[i] != p[k].fd)
					continue;
				char buf[65536];
				ssize_t got = read(fds[i], buf, sizeof buf);
				if (got > 0) {
					sinks[i]->append(buf, static_cast<size_t>(got));
				} else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
					close(fds[i]);
					fds[i] = -1;
					--open_fds;
				}
			}
		}
	};

	// Until the program has closed its output and exited.
	int status = 0;
	bool reaped = false;
	for (;;) {
		if (!reaped) {
			pid_t w = waitpid(pid, &status, WNOHANG);
			if (w == pid)
				reaped = true;
		}
		if (reaped && open_fds == 0)
			break;
		int64_t now = now_ms();
		while (!reaped && next_signal < signals.size() &&
		       now - start >= signals[next_signal].after_ms) {
			kill(-pid, signals[next_signal].signo);
			++next_signal;
		}
		if (!killed && now >= deadline) {
			kill(-pid, SIGKILL);
			killed = true;
		}
		int wait_ms = 20;
		if (!reaped && next_signal < signals.size())
			wait_ms = static_cast<int>(std::min<int64_t>(
				wait_ms, std::max<int64_t>(0, start + signals[next_signal].after_ms - now)));
		if (reaped && open_fds > 0 && now >= deadline + 2000) {
			// A grandchild holds the pipes: stop waiting for it.
			kill(-pid, SIGKILL);
			break;
		}
		pump(wait_ms);
	}
	for (int fd : fds)
		if (fd >= 0)
			close(fd);
	if (in_fd >= 0)
		close(in_fd);
	if (!reaped)
		while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
		}

	if (WIFEXITED(status))
		res.status = WEXITSTATUS(status);
	else if (WIFSIGNALED(status))
		res.status = 128 + WTERMSIG(status);
	if (!fail_msg.empty())
		ADD_FAILURE() << "run_isolated: " << fail_msg;
	return res;
}

nlohmann::json dump_json(const std::string &file)
{
	// 0: read to its end; 1: a damaged or foreign file, of which the JSON
	// (closed with "complete": false) holds what came before the fault.
	run_result r = run_isolated({"lorvdump", "--json", file});
	if (r.status != 0 && r.status != 1) {
		ADD_FAILURE() << "lorvdump --json " << file << " exited with " << r.status << ": "
			      << r.err;
		return nlohmann::json();
	}
	nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
	if (j.is_discarded()) {
		ADD_FAILURE() << "lorvdump --json " << file << " (status " << r.status
			      << ") printed no valid JSON: " << r.out;
		return nlohmann::json();
	}
	return j;
}
