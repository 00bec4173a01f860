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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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
			clear_buffers();
			activity(id).collect(&activity(id));
		} else {
			lorv_sample(s.fd());
			s.keep_small(state);
		}
	}
	state.counters["N"] = static_cast<double>(id ? growth_n(id, m) : m.cpus);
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
	unlink((scratch_dir + "/day.dat").c_str());
	rmdir(scratch_dir.c_str());
	return 0;
}
