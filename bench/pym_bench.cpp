// pym against the framer, side by side in one run, on a generated day of
// 1-second samples of the default activities (86,400 records), and peak
// memory on a tenth of that day against the whole.
//
//   build/pym_bench [BUILD_DIR [DIR]]
//
// The files are written in DIR (default: a new directory /tmp/pym_bench.*,
// removed at the end, so that runs beside each other do not share them).
// The framer's cost is the append walk of the writer (whole_records_end),
// which reads the file in large chunks and frames every record; pym's is
// the CPU time (user + system) of the real binary from wait4, with its
// output sent to /dev/null.  Each figure is the best of five runs.
// `pym -` is timed too, the day's bytes written into its standard input
// through a pipe by the bench (which pym reads record by record), beside
// the file read.
//
// Where the text report's time goes: the same sections with --summary
// (reading, decoding and the model, no rows), the size of the text and the
// numbers in it, and a minimal formatter writing as many numbers (the
// digits of an integer, right-aligned in a column) in process.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/sample.h"
#include "datafile/datafile.h"
#include "driver/options.h"
#include "driver/run.h"
#include "registry/activity.h"
#include "registry/buffers.h"
#include "tools/common/decoder.h"
#include "tools/common/input.h"

namespace {

constexpr int DAY_RECORDS = 86400;
constexpr int RUNS = 5;

// Adds to every counter of every item, so that each interval has deltas.
void advance_counters(int step)
{
	for (activity_desc &a : activity_table) {
		if (!(a.options & ACT_SELECTED) || !a.buffer || !a.layout || a.items <= 0)
			continue;
		auto *b = static_cast<unsigned char *>(a.buffer);
		size_t records = static_cast<size_t>(a.items) * static_cast<size_t>(a.items2);
		for (size_t r = 0; r < records; ++r) {
			unsigned char *rec = b + r * a.item_mem_size;
			for (const field_desc &f : a.layout->fields) {
				if (f.role != field_role::counter)
					continue;
				if (f.kind == field_kind::u64) {
					uint64_t v;
					std::memcpy(&v, rec + f.offset, 8);
					v += static_cast<uint64_t>(step % 7 + 1);
					std::memcpy(rec + f.offset, &v, 8);
				} else if (f.kind == field_kind::u32 || f.kind == field_kind::long_slot) {
					uint32_t v;
					std::memcpy(&v, rec + f.offset, 4);
					v += static_cast<uint32_t>(step % 5 + 1);
					std::memcpy(rec + f.offset, &v, 4);
				}
			}
		}
	}
}

void make_day(const std::string &path, int records)
{
	unlink(path.c_str());
	int fd = open_output_file(path.c_str(), run_output_options(), run_head_facts());
	collect_sample(REC_SAMPLE);
	uint64_t uptime = current_sample_header.uptime_cs;
	int64_t t = current_sample_header.timestamp;
	for (int i = 0; i < records; ++i) {
		current_sample_header.uptime_cs = uptime + 100 * static_cast<uint64_t>(i);
		current_sample_header.timestamp = t + i;
		advance_counters(i);
		write_sample(fd, lock_policy::none);
	}
	close(fd);
}

double cpu_now()
{
	timespec ts{};
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
	return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The writer's walk over the records: the framer and the reads.
double framer_walk(const std::string &path)
{
	int fd = open(path.c_str(), O_RDONLY);
	file_preamble p;
	data_file_header h;
	if (pread(fd, &p, sizeof p, 0) != sizeof p || pread(fd, &h, sizeof h, sizeof p) != sizeof h)
		std::perror("pread");
	std::vector<activity_entry> list(h.activity_count);
	off_t at = sizeof p + sizeof h;
	if (pread(fd, list.data(), list.size() * sizeof(activity_entry), at) < 0)
		std::perror("pread");
	int64_t start = at + static_cast<off_t>(list.size() * sizeof(activity_entry));
	double best = 1e9;
	for (int r = 0; r < RUNS; ++r) {
		double t0 = cpu_now();
		int64_t end = whole_records_end(fd, list.data(), h.activity_count, start);
		double t = cpu_now() - t0;
		if (end <= start)
			std::fprintf(stderr, "framer walk: %lld\n", static_cast<long long>(end));
		best = std::min(best, t);
	}
	close(fd);
	return best;
}

// The streaming decoder over the same file: reads, frames and splits every
// record into its activities, as pym's input does.
double decoder_walk(const std::string &path)
{
	double best = 1e9;
	for (int r = 0; r < RUNS; ++r) {
		input_source src;
		if (!open_input(path, src))
			return 0;
		double t0 = cpu_now();
		uint64_t records = 0;
		{
			decoder d(src);
			for (;;) {
				const decoder_event &e = decoder_next(d);
				if (e.kind != event_kind::head && e.kind != event_kind::record)
					break;
				records += e.kind == event_kind::record;
			}
		}
		best = std::min(best, cpu_now() - t0);
		close_input(src);
		if (records != DAY_RECORDS && records != DAY_RECORDS / 10)
			std::fprintf(stderr, "decoder walk: %llu records\n",
				     static_cast<unsigned long long>(records));
	}
	return best;
}

struct run_cost {
	double cpu = 1e9; // seconds, best of the runs
	long max_rss_kb = 0;
};

run_cost run(const std::vector<std::string> &args)
{
	run_cost c;
	for (int r = 0; r < RUNS; ++r) {
		pid_t pid = fork();
		if (pid == 0) {
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 1);
			std::vector<char *> argv;
			for (const std::string &a : args)
				argv.push_back(const_cast<char *>(a.c_str()));
			argv.push_back(nullptr);
			execv(argv[0], argv.data());
			_exit(127);
		}
		int st = 0;
		rusage ru{};
		wait4(pid, &st, 0, &ru);
		double t = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
			   static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
		c.cpu = std::min(c.cpu, t);
		c.max_rss_kb = std::max(c.max_rss_kb, ru.ru_maxrss);
		if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
			std::fprintf(stderr, "%s exited with %d\n", args[0].c_str(), st);
	}
	return c;
}

// The same, with the file's bytes written into pym's standard input
// through a pipe by this process (whose CPU is not pym's), as `cat FILE |
// pym -` gives them: pym reads a pipe record by record.
run_cost run_piped(const std::vector<std::string> &args, const std::string &path)
{
	run_cost c;
	std::vector<char> buf(1 << 16);
	for (int r = 0; r < RUNS; ++r) {
		int in = open(path.c_str(), O_RDONLY);
		int fds[2];
		if (in < 0 || pipe(fds) != 0) {
			std::perror(path.c_str());
			return c;
		}
		pid_t pid = fork();
		if (pid == 0) {
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 1);
			dup2(fds[0], 0);
			close(fds[0]);
			close(fds[1]);
			std::vector<char *> argv;
			for (const std::string &a : args)
				argv.push_back(const_cast<char *>(a.c_str()));
			argv.push_back(nullptr);
			execv(argv[0], argv.data());
			_exit(127);
		}
		close(fds[0]);
		for (;;) {
			ssize_t n = read(in, buf.data(), buf.size());
			if (n <= 0)
				break;
			if (write(fds[1], buf.data(), static_cast<size_t>(n)) != n) {
				std::perror("write to pym");
				break;
			}
		}
		close(fds[1]);
		close(in);
		int st = 0;
		rusage ru{};
		wait4(pid, &st, 0, &ru);
		double t = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
			   static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
		c.cpu = std::min(c.cpu, t);
		c.max_rss_kb = std::max(c.max_rss_kb, ru.ru_maxrss);
		if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
			std::fprintf(stderr, "%s - exited with %d\n", args[0].c_str(), st);
	}
	return c;
}

// The text of a pym run: its bytes and the numbers in it (fields of the
// value columns: a figure or "-").
struct text_size {
	uint64_t bytes = 0, lines = 0, numbers = 0;
};

text_size measure_text(const std::vector<std::string> &args)
{
	text_size t;
	int fds[2];
	if (pipe(fds) != 0)
		return t;
	pid_t pid = fork();
	if (pid == 0) {
		dup2(fds[1], 1);
		close(fds[0]);
		close(fds[1]);
		std::vector<char *> argv;
		for (const std::string &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		_exit(127);
	}
	close(fds[1]);
	std::vector<char> buf(1 << 20);
	std::string line;
	auto count_line = [&](const std::string &l) {
		++t.lines;
		// A value line: the time column, the item column, then the
		// values; header lines have names, not figures.
		if (l.size() < 20 || l[0] == '#')
			return;
		// After "HH:MM:SS  " and the item column (10 characters, or
		// the item's label when it is longer).
		size_t at = 10;
		while (at < l.size() && l[at] != ' ')
			++at;
		at = std::max<size_t>(at, 20);
		uint64_t fields = 0;
		bool in = false;
		for (size_t i = at; i < l.size(); ++i) {
			char c = l[i];
			if (c == ' ') {
				in = false;
				continue;
			}
			if (!in) {
				++fields;
				in = true;
			}
			if (!(c == '-' || c == '.' || (c >= '0' && c <= '9')))
				return; // a header (or "offline")
		}
		t.numbers += fields;
	};
	for (;;) {
		ssize_t n = read(fds[0], buf.data(), buf.size());
		if (n <= 0)
			break;
		t.bytes += static_cast<uint64_t>(n);
		for (ssize_t i = 0; i < n; ++i) {
			if (buf[static_cast<size_t>(i)] == '\n') {
				count_line(line);
				line.clear();
			} else {
				line += buf[static_cast<size_t>(i)];
			}
		}
	}
	close(fds[0]);
	int st = 0;
	waitpid(pid, &st, 0);
	return t;
}

// The least a formatter of n numbers costs: the digits of an integer
// (std::to_chars), right-aligned in a 10-character column, into a buffer
// written out every 64 KiB to /dev/null; CPU seconds, best of the runs.
double minimal_formatter(uint64_t n)
{
	int null = open("/dev/null", O_WRONLY);
	std::vector<char> buf(1 << 16);
	double best = 1e9;
	for (int r = 0; r < RUNS; ++r) {
		double t0 = cpu_now();
		size_t at = 0;
		for (uint64_t i = 0; i < n; ++i) {
			if (at + 32 > buf.size()) {
				if (write(null, buf.data(), at) < 0)
					break;
				at = 0;
			}
			char digits[24];
			auto [end, ec] = std::to_chars(digits, digits + sizeof digits, i * 37 % 100000);
			auto len = static_cast<size_t>(end - digits);
			std::memset(buf.data() + at, ' ', 10 - len);
			std::memcpy(buf.data() + at + 10 - len, digits, len);
			at += 10;
			buf[at++] = (i % 10 == 9) ? '\n' : ' ';
		}
		if (write(null, buf.data(), at) < 0)
			std::perror("write");
		best = std::min(best, cpu_now() - t0);
	}
	close(null);
	return best;
}

} // namespace

int main(int argc, char **argv)
{
	std::string build = argc > 1 ? argv[1] : ".";
	std::string pym = build + "/pym";
	std::string dir;
	bool own_dir = argc <= 2;
	if (own_dir) {
		char tmpl[] = "/tmp/pym_bench.XXXXXX";
		if (!mkdtemp(tmpl)) {
			std::perror("mkdtemp");
			return 1;
		}
		dir = tmpl;
	} else {
		dir = argv[2];
		mkdir(dir.c_str(), 0755);
	}
	reset_run_options();
	prepare_run();
	std::string day = dir + "/day.kx", tenth = dir + "/tenth.kx";
	make_day(day, DAY_RECORDS);
	make_day(tenth, DAY_RECORDS / 10);
	struct stat st {};
	stat(day.c_str(), &st);

	double walk = framer_walk(day);
	double dwalk = decoder_walk(day);
	run_cost all = run({pym, "-a", "all", "--summary", day});
	run_cost dflt = run({pym, day});
	run_cost dflt_sum = run({pym, "--summary", day});
	run_cost all_pipe = run_piped({pym, "-a", "all", "--summary", "-"}, day);
	run_cost dflt_pipe = run_piped({pym, "-"}, day);
	text_size text = measure_text({pym, day});
	double minimal = minimal_formatter(text.numbers);
	run_cost all_tenth = run({pym, "-a", "all", "--summary", tenth});
	run_cost dflt_tenth = run({pym, tenth});

	std::printf("generated day: %d records, %.1f MiB\n", DAY_RECORDS,
		    static_cast<double>(st.st_size) / (1 << 20));
	std::printf("%-36s %10s %8s %12s\n", "what", "cpu s", "x walk", "peak RSS kB");
	std::printf("%-36s %10.3f %8s %12s\n", "framer walk (whole_records_end)", walk, "1.00", "");
	std::printf("%-36s %10.3f %8.2f %12s\n", "decoder walk (in process)", dwalk, dwalk / walk, "");
	std::printf("%-36s %10.3f %8.2f %12ld\n", "pym -a all --summary", all.cpu, all.cpu / walk,
		    all.max_rss_kb);
	std::printf("%-36s %10.3f %8.2f %12ld\n", "pym (default sections, text)", dflt.cpu, dflt.cpu / walk,
		    dflt.max_rss_kb);
	std::printf("%-36s %10.3f %8.2f %12ld\n", "pym --summary (default sections)", dflt_sum.cpu,
		    dflt_sum.cpu / walk, dflt_sum.max_rss_kb);
	std::printf("%-36s %10.3f %8.2f %12ld  %.2f x the file\n", "pym - -a all --summary (pipe)",
		    all_pipe.cpu, all_pipe.cpu / walk, all_pipe.max_rss_kb, all_pipe.cpu / all.cpu);
	std::printf("%-36s %10.3f %8.2f %12ld  %.2f x the file\n", "pym - (default, text, pipe)",
		    dflt_pipe.cpu, dflt_pipe.cpu / walk, dflt_pipe.max_rss_kb, dflt_pipe.cpu / dflt.cpu);
	std::printf("%-36s %10.3f %8s %12ld\n", "pym -a all --summary, tenth", all_tenth.cpu, "",
		    all_tenth.max_rss_kb);
	std::printf("%-36s %10.3f %8s %12ld\n", "pym (default), tenth", dflt_tenth.cpu, "",
		    dflt_tenth.max_rss_kb);
	std::printf("peak RSS whole / tenth: %.3f (-a all --summary), %.3f (default)\n",
		    static_cast<double>(all.max_rss_kb) / static_cast<double>(all_tenth.max_rss_kb),
		    static_cast<double>(dflt.max_rss_kb) / static_cast<double>(dflt_tenth.max_rss_kb));
	double rows = dflt.cpu - dflt_sum.cpu;
	std::printf("text report: %llu bytes, %llu lines, %llu numbers; its rows and text cost %.3f s "
		    "(%.1f ns a number)\n",
		    static_cast<unsigned long long>(text.bytes), static_cast<unsigned long long>(text.lines),
		    static_cast<unsigned long long>(text.numbers), rows,
		    text.numbers ? rows * 1e9 / static_cast<double>(text.numbers) : 0.0);
	std::printf("minimal formatter of as many numbers (to_chars, 10-wide columns): %.3f s "
		    "(%.1f ns a number, %.2f x walk)\n",
		    minimal, text.numbers ? minimal * 1e9 / static_cast<double>(text.numbers) : 0.0,
		    minimal / walk);
	if (own_dir) {
		unlink(day.c_str());
		unlink(tenth.c_str());
		rmdir(dir.c_str());
	}
	return 0;
}
