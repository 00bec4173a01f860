// Benchmarks of the sample path: one whole sample, each collector, the
// head, and the opening of a day's file; the floor of the same I/O measured
// in the same run, with the ratios printed at the end.
//
// Machines: "live" is this machine's own /proc and /sys; "large" is a
// generated tree of 256 processors, 64 disks, 32 interfaces and 200
// interrupt lines, read through the source root.  The growth benchmarks
// run the item-dependent collectors on 1/8, 1/4, 1/2 and all of the large
// machine and fit the cost against the number of items.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/floor.h"
#include "bench/machine_tree.h"
#include "bench/sample.h"
#include "collectors/common/paths.h"
#include "collectors/common/snapshot.h"
#include "datafile/datafile.h"
#include "driver/options.h"
#include "registry/activity.h"
#include "registry/buffers.h"

namespace {

std::string scratch_dir;

// Generated trees, kept for the whole run and removed at the end.
std::map<int, std::unique_ptr<machine_tree>> trees;

// Root of the large machine at scale num/8 ("" for the live machine when
// eighths is 0).
std::string machine_root(int eighths)
{
	if (eighths == 0)
		return "";
	auto &t = trees[eighths];
	if (!t)
		t = std::make_unique<machine_tree>(scaled(LARGE_MACHINE, eighths, 8));
	return t->root();
}

const machine_shape &machine_of(int eighths)
{
	machine_root(eighths);
	return trees[eighths]->shape();
}

using selection = std::function<void()>;

void default_selection() {}

selection only(uint32_t id)
{
	return [id] {
		for (activity_desc &a : activity_table)
			a.options &= ~ACT_SELECTED;
		activity(id).options |= ACT_SELECTED;
	};
}

// The state of one benchmark: a source root, a selection with its buffers,
// and an output file that is cut back now and then outside the timing.
class session {
public:
	session(int eighths, const selection &select)
	{
		reset_activity_table();
		set_source_root(machine_root(eighths));
		select();
		prepare_run();
		path_ = scratch_dir + "/out.dat";
		fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
		if (fd_ < 0) {
			std::perror(path_.c_str());
			std::exit(1);
		}
	}
	~session()
	{
		close(fd_);
		unlink(path_.c_str());
		reset_activity_table();
		set_source_root("");
	}
	int fd() const { return fd_; }
	// Cuts the file back every 4096 calls, outside the timing.
	void keep_small(benchmark::State &state)
	{
		if (++writes_ % 4096)
			return;
		state.PauseTiming();
		if (ftruncate(fd_, 0) != 0)
			std::perror("ftruncate");
		state.ResumeTiming();
	}

private:
	std::string path_;
	int fd_ = -1;
	unsigned writes_ = 0;
};

bool any_selected()
{
	for (const activity_desc &a : activity_table)
		if (a.options & ACT_SELECTED)
			return true;
	return false;
}

double cpu_now_us()
{
	timespec ts;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
	return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

const char *machine_name(int eighths)
{
	return eighths ? "large" : "live";
}

// ---- whole samples and their floors ----

void bm_sample(benchmark::State &state, int eighths)
{
	session s(eighths, default_selection);
	for (auto _ : state) {
		lorv_sample(s.fd());
		s.keep_small(state);
	}
}

void bm_floor(benchmark::State &state, int eighths, floor_variant v)
{
	session s(eighths, default_selection);
	lorv_sample(s.fd()); // item counts of a real sample for the record sizes
	floor_prepare();
	for (auto _ : state) {
		floor_sample(v, s.fd());
		s.keep_small(state);
	}
}

// lorv and both floors in turn within every iteration, so that all three
// see the same machine at the same moment; the ratios are per run.
void bm_side_by_side(benchmark::State &state, int eighths)
{
	session s(eighths, default_selection);
	lorv_sample(s.fd());
	floor_prepare();
	double lorv = 0, stdio = 0, raw = 0;
	for (auto _ : state) {
		double t0 = cpu_now_us();
		lorv_sample(s.fd());
		double t1 = cpu_now_us();
		floor_sample(floor_variant::stdio, s.fd());
		double t2 = cpu_now_us();
		floor_sample(floor_variant::raw, s.fd());
		double t3 = cpu_now_us();
		lorv += t1 - t0;
		stdio += t2 - t1;
		raw += t3 - t2;
		s.keep_small(state);
	}
	auto n = static_cast<double>(state.iterations());
	state.counters["lorv_us"] = lorv / n;
	state.counters["stdio_us"] = stdio / n;
	state.counters["raw_us"] = raw / n;
	state.counters["x_stdio"] = stdio > 0 ? lorv / stdio : 0;
	state.counters["x_raw"] = raw > 0 ? lorv / raw : 0;
}

// ---- one collector ----

void bm_collect(benchmark::State &state, int eighths, uint32_t id)
{
	session s(eighths, only(id));
	activity_desc &a = activity(id);
	if (!(a.options & ACT_SELECTED)) {
		state.SkipWithError("nothing to collect on this machine");
		return;
	}
	for (auto _ : state) {
		// A sample's snapshot, as the sampling loop opens one.
		source_snapshot_scope snapshot;
		clear_buffers();
		a.collect(&a);
	}
	state.counters["items"] = a.items;
	state.counters["items2"] = a.items2;
}

// Items of the shape that a collector's cost follows.
int64_t growth_n(uint32_t id, const machine_shape &m)
{
	switch (id) {
	case A_IRQ:
		return int64_t{m.cpus} * m.irq_lines;
	case A_DISK:
	case A_IO:
	case A_FS:
		return m.disks;
	case A_NET_DEV:
	case A_NET_EDEV:
		return m.interfaces;
	default:
		return m.cpus;
	}
}

void bm_growth(benchmark::State &state, uint32_t id)
{
	int eighths = static_cast<int>(state.range(0));
	const machine_shape &m = machine_of(eighths);
	session s(eighths, id ? only(id) : selection(default_selection));
	if (!any_selected()) {
		state.SkipWithError("nothing to collect on this machine");
		return;
	}
	for (auto _ : state) {
		if (id) {
			source_snapshot_scope snapshot;
			clear_buffers();
			activity(id).collect(&activity(id));
		} else {
			lorv_sample(s.fd());
			s.keep_small(state);
		}
	}
	state.counters["N"] = static_cast<double>(id ? growth_n(id, m) : m.cpus);
}

// ---- A_DISK against the number of disks ----

// Machines of 8 and 256 disks (four by-id links each) and nothing else of
// note; the cost per disk of the two must stay within 1.5x of each other.
std::map<int, std::unique_ptr<machine_tree>> disk_trees;

void bm_disk_scale(benchmark::State &state)
{
	int disks = static_cast<int>(state.range(0));
	auto &t = disk_trees[disks];
	if (!t)
		t = std::make_unique<machine_tree>(machine_shape{4, disks, 1, 1});
	reset_activity_table();
	set_source_root(t->root());
	only(A_DISK)();
	prepare_run();
	activity_desc &a = activity(A_DISK);
	for (auto _ : state) {
		source_snapshot_scope snapshot;
		clear_buffers();
		a.collect(&a);
	}
	state.counters["disks"] = a.items;
	reset_activity_table();
	set_source_root("");
}

volatile sig_atomic_t paced_ticks;

void on_paced_alarm(int)
{
	alarm(1);
	paced_ticks = paced_ticks + 1;
}

// ---- the budget: lorv against the shared floor, back to back ----

#ifdef LORV_SHARED_FLOOR_BIN
// The shared floor running as a child: n samples of a variant, back to
// back or paced (interval_ms); finish() returns its CPU per sample (its
// cpu_us), 0 when it did not run.
class shared_floor_run {
public:
	shared_floor_run(const char *variant, int n, int interval_ms = 0)
	    : out_(scratch_dir + "/shared-floor-" + variant + ".dat")
	{
		std::string count = std::to_string(n), interval = std::to_string(interval_ms);
		const char *argv[] = {LORV_SHARED_FLOOR_BIN, "-v", variant, "-n", count.c_str(), "-i",
				      interval.c_str(), "-o", out_.c_str(), nullptr};
		if (pipe(fds_) != 0)
			return;
		posix_spawn_file_actions_t fa;
		posix_spawn_file_actions_init(&fa);
		posix_spawn_file_actions_adddup2(&fa, fds_[1], STDOUT_FILENO);
		posix_spawn_file_actions_addclose(&fa, fds_[0]);
		started_ = posix_spawn(&pid_, argv[0], &fa, nullptr, const_cast<char **>(argv), environ) == 0;
		posix_spawn_file_actions_destroy(&fa);
		close(fds_[1]);
	}
	shared_floor_run(const shared_floor_run &) = delete;
	shared_floor_run &operator=(const shared_floor_run &) = delete;
	~shared_floor_run() { finish(); }

	double finish()
	{
		if (done_)
			return result_;
		done_ = true;
		std::string text;
		char buf[512];
		ssize_t r;
		while (started_ && (r = read(fds_[0], buf, sizeof buf)) > 0)
			text.append(buf, static_cast<size_t>(r));
		close(fds_[0]);
		int status = 0;
		if (!started_ || waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status) ||
		    WEXITSTATUS(status))
			return 0;
		unlink(out_.c_str());
		size_t at = text.find("cpu_us=");
		result_ = at == std::string::npos ? 0 : std::atof(text.c_str() + at + 7);
		return result_;
	}

private:
	std::string out_;
	int fds_[2] = {-1, -1};
	pid_t pid_ = -1;
	bool started_ = false, done_ = false;
	double result_ = 0;
};

double shared_floor_us(const char *variant, int n)
{
	return shared_floor_run(variant, n).finish();
}

// Rounds of: lorv's default sample n times in process, then the naive and
// the raw shared floor n times each as a process of their own; the ratios
// are the medians over the rounds.
void bm_budget_back_to_back(benchmark::State &state)
{
	constexpr int ROUNDS = 5, SAMPLES = 2000;
	session s(0, default_selection);
	std::vector<double> lorv, naive, raw, x_naive, x_raw;
	auto median = [](std::vector<double> v) {
		std::sort(v.begin(), v.end());
		return v.empty() ? 0 : v[v.size() / 2];
	};
	for (auto _ : state) {
		for (int round = 0; round < ROUNDS; ++round) {
			double t0 = cpu_now_us();
			for (int i = 0; i < SAMPLES; ++i) {
				lorv_sample(s.fd());
				s.keep_small(state);
			}
			double l = (cpu_now_us() - t0) / SAMPLES;
			double nv = shared_floor_us("naive", SAMPLES);
			double rw = shared_floor_us("raw", SAMPLES);
			if (nv <= 0 || rw <= 0) {
				state.SkipWithError("the shared floor did not run");
				return;
			}
			lorv.push_back(l);
			naive.push_back(nv);
			raw.push_back(rw);
			x_naive.push_back(l / nv);
			x_raw.push_back(l / rw);
		}
	}
	state.counters["lorv_us"] = median(lorv);
	state.counters["naive_us"] = median(naive);
	state.counters["raw_us"] = median(raw);
	state.counters["x_naive"] = median(x_naive);
	state.counters["x_raw"] = median(x_raw);
}
// lorv's own pacing in process: SIGALRM re-armed by its handler, pause()
// between samples, as the sampling loop does; the naive and raw shared
// floors paced at 1 s run beside it, started a third of a second apart so
// that the three do not wake in the same instant.  The CPU of each is
// taken over its sampling loop, wake-ups included, as the floor takes its
// own.
void bm_budget_paced(benchmark::State &state)
{
	constexpr int SAMPLES = 30;
	session s(0, default_selection);
	lorv_sample(s.fd());
	for (auto _ : state) {
		shared_floor_run naive("naive", SAMPLES, 1000);
		usleep(330000);
		shared_floor_run raw("raw", SAMPLES, 1000);
		usleep(330000);
		struct sigaction sa {};
		sa.sa_handler = on_paced_alarm;
		sigemptyset(&sa.sa_mask);
		sigaction(SIGALRM, &sa, nullptr);
		alarm(1);
		pause(); // start on a tick
		double t0 = cpu_now_us();
		for (int i = 0; i < SAMPLES; ++i) {
			lorv_sample(s.fd());
			if (i + 1 < SAMPLES)
				pause();
		}
		double l = (cpu_now_us() - t0) / SAMPLES;
		alarm(0);
		signal(SIGALRM, SIG_DFL);
		double nv = naive.finish(), rw = raw.finish();
		if (nv <= 0 || rw <= 0) {
			state.SkipWithError("the shared floor did not run");
			return;
		}
		state.counters["lorv_us"] = l;
		state.counters["naive_us"] = nv;
		state.counters["raw_us"] = rw;
		state.counters["x_naive"] = l / nv;
		state.counters["x_raw"] = l / rw;
	}
}

// ---- interfaces: the cost of one more, against the shared floor's ----

// Network namespaces named by LORV_BENCH_NETNS ("FEW:MANY", paths such as
// /run/netns/NAME; bench/interfaces.sh makes them): each is entered with
// /sys mounted again for it, as `ip netns exec` does, in a mount namespace
// of this process's own.  Rounds of: in each namespace, lorv's default
// sample n times in process, then the naive and the raw shared floor n
// times each as processes of their own; the cost of an interface is the
// difference of the two namespaces' costs over the difference of their
// interfaces, for lorv and each floor, and the ratios are medians over
// the rounds.
class netns_switch {
public:
	netns_switch()
	    : home_net_(open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC)),
	      home_mnt_(open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC))
	{
		ok_ = home_net_ >= 0 && home_mnt_ >= 0 && unshare(CLONE_NEWNS) == 0 &&
		      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
	}
	netns_switch(const netns_switch &) = delete;
	netns_switch &operator=(const netns_switch &) = delete;
	~netns_switch()
	{
		if (home_net_ >= 0 && setns(home_net_, CLONE_NEWNET) != 0)
			std::perror("setns");
		if (home_mnt_ >= 0 && setns(home_mnt_, CLONE_NEWNS) != 0)
			std::perror("setns");
		close(home_net_);
		close(home_mnt_);
	}
	bool ok() const { return ok_; }
	bool enter(const std::string &netns)
	{
		int fd = open(netns.c_str(), O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			return false;
		bool in = setns(fd, CLONE_NEWNET) == 0;
		close(fd);
		return in && umount2("/sys", MNT_DETACH) == 0 &&
		       mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0;
	}

private:
	int home_net_, home_mnt_;
	bool ok_ = false;
};

void bm_interfaces(benchmark::State &state)
{
	const char *env = std::getenv("LORV_BENCH_NETNS");
	std::string namespaces = env ? env : "";
	size_t colon = namespaces.find(':');
	if (colon == std::string::npos) {
		state.SkipWithError("LORV_BENCH_NETNS is not FEW:MANY (bench/interfaces.sh)");
		return;
	}
	const std::string netns[2] = {namespaces.substr(0, colon), namespaces.substr(colon + 1)};
	constexpr int ROUNDS = 5, SAMPLES = 200;
	std::vector<double> per_if[3], x_naive, x_raw, whole[3];
	double interfaces[2] = {0, 0};
	auto median = [](std::vector<double> v) {
		std::sort(v.begin(), v.end());
		return v.empty() ? 0 : v[v.size() / 2];
	};
	for (auto _ : state) {
		netns_switch ns;
		if (!ns.ok()) {
			state.SkipWithError("no mount namespace of its own (root needed)");
			return;
		}
		for (int round = 0; round < ROUNDS; ++round) {
			double us[2][3];
			for (int k = 0; k < 2; ++k) {
				if (!ns.enter(netns[k])) {
					state.SkipWithError(("cannot enter " + netns[k]).c_str());
					return;
				}
				session s(0, default_selection);
				lorv_sample(s.fd());
				interfaces[k] = activity(A_NET_DEV).items;
				double t0 = cpu_now_us();
				for (int i = 0; i < SAMPLES; ++i) {
					lorv_sample(s.fd());
					s.keep_small(state);
				}
				us[k][0] = (cpu_now_us() - t0) / SAMPLES;
				us[k][1] = shared_floor_us("naive", SAMPLES);
				us[k][2] = shared_floor_us("raw", SAMPLES);
				if (us[k][1] <= 0 || us[k][2] <= 0) {
					state.SkipWithError("the shared floor did not run");
					return;
				}
			}
			double added = interfaces[1] - interfaces[0];
			if (added <= 0) {
				state.SkipWithError("the second namespace has no more interfaces");
				return;
			}
			for (int v = 0; v < 3; ++v) {
				per_if[v].push_back((us[1][v] - us[0][v]) / added);
				whole[v].push_back(us[1][v]);
			}
			x_naive.push_back(per_if[0].back() / per_if[1].back());
			x_raw.push_back(per_if[0].back() / per_if[2].back());
		}
	}
	state.counters["interfaces"] = interfaces[1];
	state.counters["lorv_us_if"] = median(per_if[0]);
	state.counters["naive_us_if"] = median(per_if[1]);
	state.counters["raw_us_if"] = median(per_if[2]);
	state.counters["x_naive_if"] = median(x_naive);
	state.counters["x_raw_if"] = median(x_raw);
	state.counters["lorv_us"] = median(whole[0]);
	state.counters["naive_us"] = median(whole[1]);
	state.counters["raw_us"] = median(whole[2]);
}
#endif

// ---- the large machine, paced ----

// lorv and both in-tree floors on the large machine, paced at 1 s by
// lorv's own alarm and pause() loop: at each tick all three take one
// sample, in an order that turns with the tick so that none always finds
// the caches warmed by the others; CPU of each over its own samples.
void bm_large_paced(benchmark::State &state)
{
	constexpr int TICKS = 30;
	session s(8, default_selection);
	lorv_sample(s.fd());
	floor_prepare();
	for (auto _ : state) {
		double us[3] = {0, 0, 0};
		struct sigaction sa {};
		sa.sa_handler = on_paced_alarm;
		sigemptyset(&sa.sa_mask);
		sigaction(SIGALRM, &sa, nullptr);
		alarm(1);
		pause();
		for (int tick = 0; tick < TICKS; ++tick) {
			for (int k = 0; k < 3; ++k) {
				int which = (tick + k) % 3;
				double t0 = cpu_now_us();
				if (which == 0)
					lorv_sample(s.fd());
				else
					floor_sample(which == 1 ? floor_variant::stdio : floor_variant::raw,
						     s.fd());
				us[which] += cpu_now_us() - t0;
			}
			s.keep_small(state);
			if (tick + 1 < TICKS)
				pause();
		}
		alarm(0);
		signal(SIGALRM, SIG_DFL);
		state.counters["lorv_us"] = us[0] / TICKS;
		state.counters["stdio_us"] = us[1] / TICKS;
		state.counters["raw_us"] = us[2] / TICKS;
		state.counters["x_stdio"] = us[0] / us[1];
		state.counters["x_raw"] = us[0] / us[2];
	}
}

// ---- the head and the opening of a day's file ----

void bm_head(benchmark::State &state)
{
	session s(0, default_selection);
	for (auto _ : state) {
		write_file_header(s.fd(), run_head_facts());
		s.keep_small(state);
	}
}

constexpr int DAY_RECORDS = 86400;

std::string day_file;

// A file of the default set with its head and a day of records at 1 s.
void make_day_file()
{
	session s(0, default_selection);
	day_file = scratch_dir + "/day.dat";
	unlink(day_file.c_str());
	int fd = open_output_file(day_file.c_str(), run_output_options(), run_head_facts());
	std::string one = scratch_dir + "/one.dat";
	int ofd = open(one.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
	lorv_sample(ofd);
	off_t n = lseek(ofd, 0, SEEK_END);
	std::vector<char> rec(static_cast<size_t>(n));
	if (pread(ofd, rec.data(), rec.size(), 0) != n)
		std::perror("pread");
	close(ofd);
	unlink(one.c_str());
	// 256 records a write keeps the set-up short.
	std::vector<char> batch;
	for (int i = 0; i < 256; ++i)
		batch.insert(batch.end(), rec.begin(), rec.end());
	for (int done = 0; done < DAY_RECORDS; done += 256) {
		size_t k = static_cast<size_t>(std::min(256, DAY_RECORDS - done)) * rec.size();
		if (write(fd, batch.data(), k) != static_cast<ssize_t>(k))
			std::perror("write");
	}
	close(fd);
}

void bm_open_day(benchmark::State &state)
{
	if (day_file.empty())
		make_day_file();
	struct stat before;
	stat(day_file.c_str(), &before);
	for (auto _ : state) {
		state.PauseTiming();
		reset_activity_table();
		allocate_activity_buffers();
		state.ResumeTiming();
		int fd = open_output_file(day_file.c_str(), run_output_options(), run_head_facts());
		close(fd);
	}
	struct stat after;
	stat(day_file.c_str(), &after);
	if (after.st_size != before.st_size)
		state.SkipWithError("opening changed the file");
	state.counters["MiB"] = static_cast<double>(after.st_size) / (1 << 20);
	reset_activity_table();
}

// ---- ratios at the end of the run ----

double min_of(const std::vector<double> &v)
{
	return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

class ratio_reporter : public benchmark::ConsoleReporter {
public:
	ratio_reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const Run &r : runs) {
			if (r.error_occurred)
				continue;
			bool single = r.repetitions <= 1 && r.run_type == Run::RT_Iteration;
			if (!single && r.aggregate_name != "median")
				continue;
			cpu_[r.run_name.function_name + r.run_name.args] = r.GetAdjustedCPUTime();
			auto n = r.counters.find("N");
			if (n != r.counters.end())
				growth_[r.run_name.function_name].push_back({n->second.value, r.GetAdjustedCPUTime()});
			auto xn = r.counters.find("x_naive");
			if (xn != r.counters.end())
				budget_[r.run_name.function_name] = {
					r.counters.at("lorv_us").value, r.counters.at("naive_us").value,
					r.counters.at("raw_us").value, xn->second.value,
					r.counters.at("x_raw").value};
			if (r.run_name.function_name == "disk_scale")
				disk_us_[r.run_name.args] = r.GetAdjustedCPUTime();
			auto xi = r.counters.find("x_naive_if");
			if (xi != r.counters.end())
				interfaces_ = {r.counters.at("interfaces").value,
					       r.counters.at("lorv_us_if").value,
					       r.counters.at("naive_us_if").value,
					       r.counters.at("raw_us_if").value,
					       xi->second.value,
					       r.counters.at("x_raw_if").value};
			auto x = r.counters.find("x_stdio");
			if (x != r.counters.end()) {
				side_[r.run_name.function_name] = {x->second.value,
								   r.counters.at("x_raw").value};
			}
		}
		ConsoleReporter::ReportRuns(runs);
	}
	void Finalize() override
	{
		ConsoleReporter::Finalize();
		print_growth();
		print_budget();
		if (!interfaces_.empty())
			std::printf("\nInterfaces (%.0f in the larger namespace), cost of one more, back to "
				    "back:\n"
				    "  lorv %.2f us, shared naive floor %.2f us, shared raw floor %.2f us\n"
				    "  lorv / naive floor %.3f (budget 0.80: %s), lorv / raw floor %.3f\n",
				    interfaces_[0], interfaces_[1], interfaces_[2], interfaces_[3],
				    interfaces_[4], interfaces_[4] <= 0.80 ? "within" : "OVER",
				    interfaces_[5]);
		std::printf("\nlorv / floor, medians of this run:\n");
		for (const char *m : {"live", "large"}) {
			std::string base = std::string("/") + m;
			auto l = cpu_.find("sample" + base);
			auto st = cpu_.find("floor_stdio" + base);
			auto rw = cpu_.find("floor_raw" + base);
			if (l != cpu_.end() && st != cpu_.end() && rw != cpu_.end())
				std::printf("  %-5s separate runs:  %.3fx stdio floor, %.3fx raw floor\n", m,
					    l->second / st->second, l->second / rw->second);
			auto sb = side_.find("side_by_side" + base);
			if (sb != side_.end())
				std::printf("  %-5s side by side:   %.3fx stdio floor, %.3fx raw floor\n", m,
					    sb->second.first, sb->second.second);
			auto pc = side_.find(std::string(m) + "/paced");
			if (pc != side_.end())
				std::printf("  %-5s paced at 1 s:   %.3fx stdio floor, %.3fx raw floor\n", m,
					    pc->second.first, pc->second.second);
		}
	}

private:
	// Least squares of t = a + b N over the scales, the worst relative
	// distance of a point from that line, and the order of the last
	// increments.
	void print_growth() const
	{
		if (growth_.empty())
			return;
		std::printf("\nGrowth over 1/8, 1/4, 1/2 and all of the large machine (medians, us):\n");
		std::printf("  %-22s %10s %12s %10s %12s\n", "benchmark", "fixed", "per item", "worst dev",
			    "order");
		for (const auto &[name, pts] : growth_) {
			if (pts.size() < 3)
				continue;
			double sn = 0, st = 0, snn = 0, snt = 0, k = static_cast<double>(pts.size());
			for (auto [n, t] : pts) {
				sn += n;
				st += t;
				snn += n * n;
				snt += n * t;
			}
			double b = (k * snt - sn * st) / (k * snn - sn * sn);
			double a = (st - b * sn) / k;
			double worst = 0;
			for (auto [n, t] : pts)
				worst = std::max(worst, std::abs(a + b * n - t) / t);
			// Cost added by the last step over the one before, against
			// the items added: 1 for a linear term, 2 for a quadratic.
			size_t z = pts.size();
			double dt1 = pts[z - 1].second - pts[z - 2].second;
			double dt0 = pts[z - 2].second - pts[z - 3].second;
			double dn1 = pts[z - 1].first - pts[z - 2].first;
			double dn0 = pts[z - 2].first - pts[z - 3].first;
			double order = dt0 > 0 && dn1 > 0 ? (dt1 / dt0) / (dn1 / dn0) : 0;
			std::printf("  %-22s %10.2f %12.4f %9.1f%% %12.2f\n", name.c_str(), a, b, worst * 100,
				    order);
		}
	}

	// The budget of a default sample and of A_DISK, as measured in this run.
	void print_budget() const
	{
		const struct {
			const char *run, *title;
		} kinds[] = {
			{"budget/back_to_back", "back to back (medians of 5 rounds of 2000 samples)"},
			{"budget/paced", "paced at 1 s (30 samples, side by side)"},
		};
		for (const auto &k : kinds) {
			auto it = budget_.find(k.run);
			if (it == budget_.end())
				continue;
			const std::vector<double> &b = it->second;
			std::printf("\nBudget, %s, a default sample on this machine:\n", k.title);
			std::printf("  lorv %.1f us, shared naive floor %.1f us, shared raw floor %.1f us\n",
				    b[0], b[1], b[2]);
			std::printf("  lorv / naive floor %.3f (budget 0.75: %s)\n", b[3],
				    b[3] <= 0.75 ? "within" : "OVER");
			std::printf("  lorv / raw floor   %.3f (budget 0.85: %s)\n", b[4],
				    b[4] <= 0.85 ? "within" : "OVER");
		}
		auto small = disk_us_.find("8"), large = disk_us_.find("256");
		if (small != disk_us_.end() && large != disk_us_.end()) {
			double a = small->second / 8, b = large->second / 256;
			std::printf("\nA_DISK per disk (four by-id links each): 8 disks %.2f us, 256 disks %.2f us:"
				    " %.2fx (budget 1.5: %s)\n",
				    a, b, b / a, b / a <= 1.5 ? "within" : "OVER");
		}
	}

	std::map<std::string, std::vector<double>> budget_;
	std::vector<double> interfaces_;
	std::map<std::string, double> disk_us_;
	std::map<std::string, std::vector<std::pair<double, double>>> growth_;
	std::map<std::string, double> cpu_;
	std::map<std::string, std::pair<double, double>> side_;
};

template <typename B>
B *common(B *b, double min_time)
{
	return b->MeasureProcessCPUTime()
		->Unit(benchmark::kMicrosecond)
		->Repetitions(5)
		->DisplayAggregatesOnly(true)
		->ComputeStatistics("min", min_of)
		->MinTime(min_time);
}

// Whether the counting pass keeps the activity on that machine.
bool available(int eighths, uint32_t id)
{
	session s(eighths, only(id));
	return (activity(id).options & ACT_SELECTED) != 0;
}

void register_all()
{
	for (int m : {0, 8}) {
		std::string tag = std::string("/") + machine_name(m);
		common(benchmark::RegisterBenchmark(("side_by_side" + tag).c_str(), bm_side_by_side, m), 0.3);
		common(benchmark::RegisterBenchmark(("sample" + tag).c_str(), bm_sample, m), 0.2);
		common(benchmark::RegisterBenchmark(("floor_stdio" + tag).c_str(), bm_floor, m,
						    floor_variant::stdio),
		       0.2);
		common(benchmark::RegisterBenchmark(("floor_raw" + tag).c_str(), bm_floor, m,
						    floor_variant::raw),
		       0.2);
	}
	for (int m : {0, 8}) {
		for (const activity_desc &a : activity_table) {
			if (!available(m, a.id))
				continue;
			std::string name = std::string("collect/") + a.name + "/" + machine_name(m);
			common(benchmark::RegisterBenchmark(name.c_str(), bm_collect, m, a.id), 0.05);
		}
	}
	const uint32_t growing[] = {0, A_CPU, A_IRQ, A_IO, A_DISK, A_NET_DEV, A_NET_EDEV, A_NET_SOFT, A_FS};
	for (uint32_t id : growing) {
		if (id && !available(8, id))
			continue;
		std::string name = std::string("growth/") + (id ? activity(id).name : "sample");
		auto *b = benchmark::RegisterBenchmark(name.c_str(), bm_growth, id);
		for (int e : {1, 2, 4, 8})
			b->Arg(e);
		common(b, 0.05);
	}
	common(benchmark::RegisterBenchmark("disk_scale", bm_disk_scale)->Arg(8)->Arg(256), 0.2);
#ifdef LORV_SHARED_FLOOR_BIN
	benchmark::RegisterBenchmark("budget/back_to_back", bm_budget_back_to_back)
		->MeasureProcessCPUTime()
		->Unit(benchmark::kMillisecond)
		->Iterations(1);
	benchmark::RegisterBenchmark("budget/paced", bm_budget_paced)
		->MeasureProcessCPUTime()
		->Unit(benchmark::kMillisecond)
		->Iterations(1);
	if (std::getenv("LORV_BENCH_NETNS"))
		benchmark::RegisterBenchmark("interfaces/back_to_back", bm_interfaces)
			->MeasureProcessCPUTime()
			->Unit(benchmark::kMillisecond)
			->Iterations(1);
#endif
	benchmark::RegisterBenchmark("large/paced", bm_large_paced)
		->MeasureProcessCPUTime()
		->Unit(benchmark::kMillisecond)
		->Iterations(1);
	common(benchmark::RegisterBenchmark("head_write", bm_head), 0.1);
	common(benchmark::RegisterBenchmark("open_output_file/day_of_records", bm_open_day), 0.5)
		->Repetitions(3);
}

} // namespace

int main(int argc, char **argv)
{
	char tmpl[] = "/tmp/lorv-bench-XXXXXX";
	if (!mkdtemp(tmpl)) {
		std::perror("mkdtemp");
		return 1;
	}
	scratch_dir = tmpl;
	start_up();
	register_all();
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	ratio_reporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	trees.clear();
	disk_trees.clear();
	unlink((scratch_dir + "/day.dat").c_str());
	rmdir(scratch_dir.c_str());
	return 0;
}
