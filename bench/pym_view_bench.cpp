// pym_view_bench: the interactive view's speed through a pseudo-terminal.
//
//   pym_view_bench PYM FILE [KEYS]    replay: the time from a keypress to the
//                                     last byte the view writes for it
//   pym_view_bench PYM --live SECONDS live at 1 s: pym's CPU time per frame
//
// Replay opens `PYM -i FILE` on a 200x60 terminal, waits for the first
// screen, then sends each key in turn (t, T, ], [, Enter, ...) and reads
// until the terminal has been quiet for 150 ms; the figure is the time of
// the last byte read minus the time the key was written.  It prints the
// median and the worst per kind of key, the time to the first screen
// (reading the window and building the index), and pym's peak RSS.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point a, clock_type::time_point b)
{
	return std::chrono::duration<double, std::milli>(b - a).count();
}

// Reads until the terminal is quiet for quiet_ms; the time of the last
// byte (or `from` when none came).
clock_type::time_point read_until_quiet(int fd, int quiet_ms, clock_type::time_point from, size_t *bytes,
				       int most_ms = 10000, clock_type::time_point *first_burst = nullptr)
{
	clock_type::time_point last = from;
	bool burst_done = false;
	clock_type::time_point stop = clock_type::now() + std::chrono::milliseconds(most_ms);
	char buf[65536];
	while (clock_type::now() < stop) {
		struct pollfd p = {fd, POLLIN, 0};
		int r = poll(&p, 1, quiet_ms);
		if (r <= 0)
			break;
		ssize_t n = read(fd, buf, sizeof buf);
		if (n <= 0)
			break;
		clock_type::time_point now = clock_type::now();
		// The end of the first burst: the last byte before a pause of
		// 5 ms (one redraw's writes follow each other closely).
		if (first_burst && !burst_done && last != from && ms_since(last, now) >= 5) {
			*first_burst = last;
			burst_done = true;
		}
		last = now;
		if (bytes)
			*bytes += static_cast<size_t>(n);
	}
	if (first_burst && !burst_done)
		*first_burst = last;
	return last;
}

pid_t start(const std::vector<std::string> &args, int &master)
{
	struct winsize ws {};
	ws.ws_row = 60;
	ws.ws_col = 200;
	pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
	if (pid == 0) {
		setenv("TERM", "xterm", 1);
		std::vector<char *> argv;
		for (const std::string &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		_exit(127);
	}
	return pid;
}

std::string status_field(pid_t pid, const char *name)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/status");
	std::string l;
	while (std::getline(in, l))
		if (l.rfind(name, 0) == 0)
			return l.substr(std::strlen(name));
	return {};
}

// The CPU time of the process, all its threads, in seconds (the first
// field of each task's schedstat, in nanoseconds).
double cpu_seconds(pid_t pid)
{
	double ns = 0;
	std::string dir = "/proc/" + std::to_string(pid) + "/task";
	DIR *d = opendir(dir.c_str());
	if (!d)
		return 0;
	while (struct dirent *e = readdir(d)) {
		if (e->d_name[0] == '.')
			continue;
		std::ifstream in(dir + "/" + e->d_name + "/schedstat");
		double v = 0;
		if (in >> v)
			ns += v;
	}
	closedir(d);
	return ns / 1e9;
}

void finish(pid_t pid, int master)
{
	ssize_t w = write(master, "q", 1);
	(void)w;
	read_until_quiet(master, 300, clock_type::now(), nullptr, 3000);
	int st = 0;
	waitpid(pid, &st, 0);
	close(master);
}

int replay(const std::string &pym, const std::string &file, const std::string &keys)
{
	int master = -1;
	clock_type::time_point t0 = clock_type::now();
	pid_t pid = start({pym, "-i", file}, master);
	if (pid < 0) {
		std::perror("forkpty");
		return 1;
	}
	// The first screen: long quiet so that the index is built.
	size_t bytes = 0;
	clock_type::time_point first = read_until_quiet(master, 1500, t0, &bytes);
	std::printf("first screen: %.1f ms (%zu bytes)\n", ms_since(t0, first), bytes);
	std::map<char, std::vector<double>> times, firsts;
	for (char k : keys) {
		clock_type::time_point sent = clock_type::now();
		if (write(master, &k, 1) != 1)
			break;
		clock_type::time_point burst = sent;
		clock_type::time_point last = read_until_quiet(master, 150, sent, nullptr, 10000, &burst);
		times[k].push_back(ms_since(sent, last));
		firsts[k].push_back(ms_since(sent, burst));
	}
	std::printf("peak RSS:%s\n", status_field(pid, "VmHWM:").c_str());
	for (auto &[k, v] : times) {
		std::vector<double> &f = firsts[k];
		std::sort(v.begin(), v.end());
		std::sort(f.begin(), f.end());
		std::printf("key '%s': %zu presses, last byte median %.2f ms, worst %.2f ms; first redraw "
			    "median %.2f ms, worst %.2f ms\n",
			    k == '\r' ? "Enter" : k == '\t' ? "Tab" : std::string(1, k).c_str(), v.size(),
			    v[v.size() / 2], v.back(), f[f.size() / 2], f.back());
	}
	finish(pid, master);
	return 0;
}

int live(const std::string &pym, int seconds)
{
	int master = -1;
	pid_t pid = start({pym, "-i", "1"}, master);
	if (pid < 0) {
		std::perror("forkpty");
		return 1;
	}
	// Past the start, then the CPU time over `seconds` frames.
	read_until_quiet(master, 2500, clock_type::now(), nullptr, 3000);
	double a = cpu_seconds(pid);
	clock_type::time_point end = clock_type::now() + std::chrono::seconds(seconds);
	while (clock_type::now() < end)
		read_until_quiet(master, 100, clock_type::now(), nullptr, 1000);
	double b = cpu_seconds(pid);
	std::printf("live: %.3f s of CPU over %d s of 1-s frames: %.3f ms per frame\n", b - a, seconds,
		    1000 * (b - a) / seconds);
	finish(pid, master);
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	signal(SIGPIPE, SIG_IGN);
	if (argc >= 4 && std::strcmp(argv[2], "--live") == 0)
		return live(argv[1], std::atoi(argv[3]));
	if (argc < 3) {
		std::fprintf(stderr, "usage: %s PYM FILE [KEYS] | %s PYM --live SECONDS\n", argv[0], argv[0]);
		return 2;
	}
	std::string keys = argc > 3 ? argv[3] : std::string(40, 't') + std::string(40, 'T') + "]]]][[[[" + "\r\r\r\r" +
							  "ssss" + "hh";
	return replay(argv[1], argv[2], keys);
}
