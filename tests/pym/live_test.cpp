// Live mode against the real binaries: pym starts build/lorv -Z (found
// beside it in the build tree) and reports each interval as it arrives.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <set>

#include "tests/pym/pym_support.h"

// Runs the real pym against a running lorv and judges it mainly by when its lines reach a pipe,
// not only by their text. lines_as_they_arrive forks the child, stamps each line with the seconds
// since the start and hands back the exit status; the two timing tests compare those stamps. The
// other tests go through run_isolated or run_pym and look only at the finished output and status.
extern char **environ;

using namespace pymt;

namespace {

double now_s()
{
	timespec ts{};
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct timed_line {
	double at; // seconds after the start
	std::string text;
};

// Runs pym with its standard output on a pipe and notes when each line
// arrives.
std::vector<timed_line> lines_as_they_arrive(const std::vector<std::string> &args, int &status,
					     bool shell = false)
{
	std::vector<std::string> argv{binary_path("pym")};
	if (shell)
		argv = {"/bin/sh", "-c"};
	argv.insert(argv.end(), args.begin(), args.end());
	std::vector<char *> cargv;
	for (std::string &a : argv)
		cargv.push_back(a.data());
	// execv needs the closing null. The pointers lead into the strings of argv, so argv must not
	// change from here on.
	cargv.push_back(nullptr);
	int p[2];
	EXPECT_EQ(pipe(p), 0);
	double start = now_s();
	pid_t pid = fork();
	if (pid == 0) {
		setpgid(0, 0);
		dup2(p[1], 1);
		close(p[0]);
		close(p[1]);
		// LORV names the lorv to start, as LorvNotFound shows; a value left in the caller's
		// environment would replace the one in the build tree.
		unsetenv("LORV");
		execv(cargv[0], cargv.data());
		// Reached only when execv fails. _exit keeps the child from running the test program's
		// exit handlers and flushing its copied buffers.
		_exit(127);
	}
	// While the parent holds a write end, read never reports the end of the output.
	close(p[1]);
	std::vector<timed_line> lines;
	std::string pending;
	char buf[4096];
	for (;;) {
		pollfd pf{p[0], POLLIN, 0};
		if (poll(&pf, 1, 20000) <= 0)
			break;
		ssize_t n = read(p[0], buf, sizeof buf);
		if (n <= 0)
			break;
		// One stamp per read: lines that come in one chunk get the same time, so output held back
		// to the end would show gaps near zero.
		double at = now_s() - start;
		pending.append(buf, static_cast<size_t>(n));
		size_t nl;
		while ((nl = pending.find('\n')) != std::string::npos) {
			lines.push_back({at, pending.substr(0, nl)});
			pending.erase(0, nl + 1);
		}
	}
	close(p[0]);
	int st = 0;
	waitpid(pid, &st, 0);
	status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	return lines;
}

TEST(PymLive, EachIntervalArrivesBeforeTheNextSample)
{
	int status = -1;
	std::vector<timed_line> lines = lines_as_they_arrive({"--json", "-a", "pcsw", "1", "3"}, status);
	ASSERT_EQ(status, 0);
	std::vector<timed_line> intervals;
	for (const timed_line &l : lines)
		if (l.text.find("\"type\":\"interval\"") != std::string::npos)
			intervals.push_back(l);
	// COUNT counts the intervals reported, not the samples taken.
	ASSERT_EQ(intervals.size(), 3u);
	// Samples are a second apart: an interval printed as soon as its
	// second record is complete comes well before the next one.
	for (size_t i = 1; i < intervals.size(); ++i)
		EXPECT_GT(intervals[i].at - intervals[i - 1].at, 0.5) << i;
	EXPECT_LT(intervals[0].at, lines.back().at - 1.5);
	EXPECT_NE(lines.back().text.find("\"type\":\"average\""), std::string::npos);
}

// lorv -Z 1 | pym -: the stream is reported record by record too.
TEST(PymLive, StreamOnStandardInputIsReportedAsItArrives)
{
	int status = -1;
	std::string cmd = binary_path("lorv") + " -Z -S A_NULL,A_PCSW 1 4 | " + binary_path("pym") +
			  " --json -a pcsw -";
	std::vector<timed_line> lines = lines_as_they_arrive({cmd}, status, true);
	ASSERT_EQ(status, 0);
	std::vector<double> at;
	for (const timed_line &l : lines)
		if (l.text.find("\"type\":\"interval\"") != std::string::npos)
			at.push_back(l.at);
	ASSERT_EQ(at.size(), 3u);
	for (size_t i = 1; i < at.size(); ++i)
		EXPECT_GT(at[i] - at[i - 1], 0.5) << i;
}

TEST(PymLive, InterruptOfTheGroupEndsWithTheAverages)
{
	run_options o;
	// No count is given, so the signal is what ends the run.
	o.signals = {{2600, SIGINT}};
	o.timeout_seconds = 20;
	run_result r = run_isolated({"pym", "-a", "pcsw,cpu", "1"}, o);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.out.find("Average:  pcsw"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("Average:  all"), std::string::npos) << r.out;
}

TEST(PymLive, AsksLorvOnlyForTheSectionsAndWritesTheFile)
{
	temp_dir d;
	std::string f = d.file("live.kx");
	pym_run r = run_pym({"-a", "pcsw,load", "-w", f, "1", "2"});
	ASSERT_EQ(r.status, 0) << r.err;
	// Asking for all sections shows whatever the file holds, so an unrequested one would appear in
	// the set. What -a calls load is reported as queue.
	pym_run back = run_pym({"--json", "-a", "all", f});
	ASSERT_EQ(back.status, 0) << back.err;
	std::set<std::string> sections;
	for (const nlohmann::json &j : back.lines)
		if (j.contains("section"))
			sections.insert(j["section"].get<std::string>());
	EXPECT_EQ(sections, (std::set<std::string>{"pcsw", "queue"})) << back.out;
}

TEST(PymLive, LorvNotFound)
{
	pym_run r = run_pym({"-a", "pcsw", "1", "2"}, {"LORV=/nonexistent/lorv"});
	EXPECT_EQ(r.status, 2);
	EXPECT_NE(r.err.find("/nonexistent/lorv"), std::string::npos) << r.err;
}

} // namespace
