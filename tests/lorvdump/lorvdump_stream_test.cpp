// lorvdump as a reader of streams: each record printed as it arrives,
// memory held to one record whatever the input claims, and output that
// cannot be written (a full disk, a pipe closed while SIGPIPE is ignored)
// or memory that cannot be had ending with a message and status 2.
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/unit/datafile_support.h"

using namespace dft;

namespace {

struct spawn_options {
	int stdin_fd = -1;  // else /dev/null
	int stdout_fd = -1; // else a pipe the caller reads (out_fd)
	bool ignore_sigpipe = false;
	rlim_t address_space = 0; // RLIMIT_AS when not 0
};

struct child {
	pid_t pid = -1;
	int out_fd = -1; // the read end of standard output, when piped
	int err_fd = -1;
};

child spawn_lorvdump(const std::vector<std::string> &args, const spawn_options &o)
{
	std::string prog = std::string(LORV_BINARY_DIR) + "/lorvdump";
	int out[2] = {-1, -1}, err[2];
	if ((o.stdout_fd < 0 && pipe(out)) || pipe(err))
		return {};
	pid_t pid = fork();
	if (pid == 0) {
		int in = o.stdin_fd >= 0 ? o.stdin_fd : open("/dev/null", O_RDONLY);
		dup2(in, 0);
		dup2(o.stdout_fd >= 0 ? o.stdout_fd : out[1], 1);
		dup2(err[1], 2);
		for (int fd = 3; fd < 1024; ++fd)
			close(fd);
		if (o.ignore_sigpipe)
			signal(SIGPIPE, SIG_IGN); // kept across exec
		if (o.address_space) {
			struct rlimit rl = {o.address_space, o.address_space};
			setrlimit(RLIMIT_AS, &rl);
		}
		std::vector<char *> argv{prog.data()};
		std::vector<std::string> copy = args;
		for (std::string &a : copy)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		execv(prog.c_str(), argv.data());
		_exit(127);
	}
	if (o.stdout_fd < 0)
		close(out[1]);
	close(err[1]);
	return {pid, out[0], err[0]};
}

struct finished {
	int status = -1;
	std::string out, err;
	long max_rss_kb = 0;
};

finished wait_for(child c)
{
	finished f;
	if (c.out_fd >= 0)
		f.out = drain_fd(c.out_fd);
	f.err = drain_fd(c.err_fd);
	int st = 0;
	struct rusage ru = {};
	wait4(c.pid, &st, 0, &ru);
	f.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	f.max_rss_kb = ru.ru_maxrss;
	return f;
}

// Reads from fd until want appears in what was read, or 10 s pass.
bool read_until(int fd, std::string &got, const std::string &want)
{
	auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (got.find(want) == std::string::npos) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			until - std::chrono::steady_clock::now());
		if (left.count() <= 0)
			return false;
		struct pollfd p = {fd, POLLIN, 0};
		if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
			return false;
		char buf[4096];
		ssize_t n = read(fd, buf, sizeof buf);
		if (n <= 0)
			return false;
		got.append(buf, static_cast<size_t>(n));
	}
	return true;
}

// A file of two samples of the selection; *first_end is where the first
// sample ends.
std::string two_samples(size_t *first_end)
{
	select_only({{A_CPU, 2}, {A_PCSW}});
	temp_dir d;
	std::string path = d.file("sa");
	int fd = create_output_file(path.c_str());
	fill_sample_header();
	write_sample(fd);
	*first_end = static_cast<size_t>(lseek(fd, 0, SEEK_CUR));
	write_sample(fd);
	close(fd);
	return read_file(path);
}

void write_all_to(int fd, std::string_view s)
{
	while (!s.empty()) {
		ssize_t n = write(fd, s.data(), s.size());
		ASSERT_GT(n, 0);
		s.remove_prefix(static_cast<size_t>(n));
	}
}

// lorv -Z 1 | lorvdump -: the first record is printed while the writer
// still holds the pipe open, in every mode that prints records as they come.
TEST(LorvdumpStream, PrintsEachRecordAsItArrives)
{
	state_guard g;
	size_t first_end = 0;
	const std::string stream = two_samples(&first_end);
	struct mode_case {
		std::vector<std::string> args;
		std::string first_record; // what shows that the first record is out
	};
	const mode_case modes[] = {
		{{"-"}, "record 0: sample"},
		{{"--json", "-"}, "\"type\": \"sample\""},
		{{"--jsonl", "-"}, "\"type\":\"sample\""},
	};
	for (const mode_case &m : modes) {
		SCOPED_TRACE(m.args[0]);
		int in[2];
		ASSERT_EQ(pipe(in), 0);
		child c = spawn_lorvdump(m.args, {.stdin_fd = in[0]});
		close(in[0]);
		write_all_to(in[1], std::string_view(stream).substr(0, first_end));
		std::string got;
		EXPECT_TRUE(read_until(c.out_fd, got, m.first_record)) << "printed before the stream ended:\n"
								       << got;
		EXPECT_EQ(got.find("record 1"), std::string::npos);
		write_all_to(in[1], std::string_view(stream).substr(first_end));
		close(in[1]);
		finished f = wait_for(c);
		EXPECT_EQ(f.status, 0) << f.err;
	}
}

// --jsonl: one object per head and record, then the end; -a keeps only
// its activities in the heads' lists too.
TEST(LorvdumpStream, JsonLinesAndTheSelectedList)
{
	state_guard g;
	size_t first_end = 0;
	const std::string stream = two_samples(&first_end);
	temp_dir d;
	std::string path = d.file("sa");
	struct lines_case {
		std::string bytes;
		std::vector<std::string> types;
		bool complete;
		int status;
	};
	const lines_case cases[] = {
		{stream, {"head", "sample", "sample", "end"}, true, 0},
		{stream.substr(0, stream.size() - 3), {"head", "sample", "end"}, false, 1},
		{"not a file", {"end"}, false, 1},
	};
	for (const lines_case &c : cases) {
		spit(path, c.bytes);
		finished f = wait_for(spawn_lorvdump({"--jsonl", "-a", "A_PCSW", path}, {}));
		EXPECT_EQ(f.status, c.status) << f.err;
		std::vector<std::string> types;
		nlohmann::json last;
		for (size_t at = 0; at < f.out.size();) {
			size_t nl = f.out.find('\n', at);
			ASSERT_NE(nl, std::string::npos) << "a line without its end";
			last = nlohmann::json::parse(f.out.substr(at, nl - at), nullptr, false);
			ASSERT_TRUE(last.is_object()) << f.out.substr(at, nl - at);
			types.push_back(last["type"]);
			if (last["type"] == "head") {
				ASSERT_EQ(last["activities"].size(), 1u);
				EXPECT_EQ(last["activities"][0]["name"], "A_PCSW");
			}
			if (last["type"] == "sample") {
				EXPECT_EQ(last["data"].size(), 1u);
				EXPECT_TRUE(last["data"].contains("A_PCSW"));
			}
			at = nl + 1;
		}
		EXPECT_EQ(types, c.types);
		EXPECT_EQ(last["complete"], c.complete);
	}
	spit(path, stream);
	finished text = wait_for(spawn_lorvdump({"-a", "A_PCSW", path}, {}));
	EXPECT_NE(text.out.find("activity A_PCSW:"), std::string::npos) << text.out;
	EXPECT_EQ(text.out.find("activity A_CPU:"), std::string::npos) << text.out;
}

// The forms of time that need a reference: a time of day on the day of
// the first record, a span back from the last record of a file.
TEST(LorvdumpStream, TimesOfDayAndSpansBack)
{
	state_guard g;
	constexpr int64_t T0 = 1700000000; // 2023-11-14T22:13:20Z
	select_only({{A_PCSW}});
	temp_dir d;
	std::string path = d.file("sa");
	int fd = create_output_file(path.c_str());
	for (int64_t t : {T0, T0 + 60, T0 + 120}) {
		fill_sample_header();
		current_sample_header.timestamp = t;
		write_sample(fd);
	}
	close(fd);
	struct window {
		std::vector<std::string> args;
		std::vector<int64_t> times;
	};
	const window cases[] = {
		{{"--since", "-1m"}, {T0 + 60, T0 + 120}},
		{{"--since", "-61s"}, {T0 + 60, T0 + 120}},
		{{"--until", "-2m"}, {T0}},
		{{"--since", "-1d"}, {T0, T0 + 60, T0 + 120}},
		{{"--until", "22:14"}, {T0}},
		{{"--since", "22:14:20", "--until", "22:14:20"}, {T0 + 60}},
		{{"--since", "23:00"}, {}},
	};
	for (const window &c : cases) {
		SCOPED_TRACE(c.args[0] + " " + c.args[1]);
		std::vector<std::string> args = c.args;
		args.insert(args.begin(), "--jsonl");
		args.push_back(path);
		finished f = wait_for(spawn_lorvdump(args, {}));
		EXPECT_EQ(f.status, 0) << f.err;
		std::vector<int64_t> times;
		for (size_t at = 0, nl; (nl = f.out.find('\n', at)) != std::string::npos; at = nl + 1) {
			nlohmann::json j = nlohmann::json::parse(f.out.substr(at, nl - at), nullptr, false);
			if (j.is_object() && j["type"] == "sample")
				times.push_back(j["timestamp"].get<int64_t>());
		}
		EXPECT_EQ(times, c.times);
	}
	// On standard input (here a file) the span counts back from now, and
	// the input is read once.
	int in = open(path.c_str(), O_RDONLY);
	finished f = wait_for(spawn_lorvdump({"--until", "-1d", "-"}, {.stdin_fd = in}));
	close(in);
	EXPECT_EQ(f.status, 0) << f.err;
	EXPECT_NE(f.out.find("record 2: sample"), std::string::npos) << f.out;
}

// A head followed by a gigabyte of zero bytes (a sparse file), and a head
// with a sample whose item count claims 2^32 - 1 interfaces: the decoder
// stops at the first fault with status 1 and never holds the bytes.
TEST(LorvdumpStream, MemoryStaysBoundedByOneRecord)
{
	state_guard g;
	select_only({{A_NET_DEV, 1}});
	temp_dir d;
	std::string path = d.file("sa");
	close(create_output_file(path.c_str()));
	const size_t head = read_file(path).size();
	std::string record(sizeof(sample_header) + 4, '\0');
	set_field_int(sample_header_layout, record.data(), "record_type", REC_SAMPLE);
	std::memset(record.data() + sizeof(sample_header), 0xff, 4);

	struct bounded_case {
		const char *name;
		std::string after_head;
		std::string message;
	};
	const bounded_case cases[] = {
		{"zeros", "", "unknown record type 0 at offset " + std::to_string(head)},
		{"a count of 2^32 - 1", record,
		 "the record at offset " + std::to_string(head) + " is larger than 64 MiB"},
	};
	for (const bounded_case &c : cases) {
		SCOPED_TRACE(c.name);
		int fd = open(path.c_str(), O_WRONLY);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(pwrite(fd, c.after_head.data(), c.after_head.size(), static_cast<off_t>(head)),
			  static_cast<ssize_t>(c.after_head.size()));
		ASSERT_EQ(ftruncate(fd, static_cast<off_t>(head + (size_t{1} << 30))), 0);
		close(fd);
		for (const char *mode : {"--json", "--csv"}) {
			finished f = wait_for(spawn_lorvdump({mode, path}, {}));
			EXPECT_EQ(f.status, 1) << f.err;
			EXPECT_NE(f.err.find(c.message), std::string::npos) << f.err;
			EXPECT_LT(f.max_rss_kb, 96 * 1024) << mode;
		}
	}
}

// Output that cannot be written: status 2 and a message in every mode,
// never a truncated export with status 0.
TEST(LorvdumpStream, WriteErrorsOnStandardOutputExitWith2)
{
	state_guard g;
	size_t first_end = 0;
	const std::string stream = two_samples(&first_end);
	temp_dir d;
	std::string path = d.file("sa");
	spit(path, stream);
	const std::vector<std::vector<std::string>> commands = {
		{path}, {"--json", path}, {"--csv", path}, {"--openmetrics", path}, {"--help"},
	};
	// And input that cannot be read: status 2 and nothing on standard
	// output.  A directory stands for its daily files, of which this one
	// has none.
	finished dir = wait_for(spawn_lorvdump({"--json", d.path()}, {}));
	EXPECT_EQ(dir.status, 2) << dir.err;
	EXPECT_EQ(dir.err, "lorvdump: " + d.path() + ": no daily file in the window\n");
	EXPECT_EQ(dir.out, "");
	finished missing = wait_for(spawn_lorvdump({"--json", d.file("missing")}, {}));
	EXPECT_EQ(missing.status, 2) << missing.err;
	EXPECT_EQ(missing.err, "lorvdump: " + d.file("missing") + ": " + std::strerror(ENOENT) + "\n");
	EXPECT_EQ(missing.out, "");
	for (const auto &args : commands) {
		SCOPED_TRACE(args[0]);
		{
			int full = open("/dev/full", O_WRONLY);
			ASSERT_GE(full, 0) << "no /dev/full";
			finished f = wait_for(spawn_lorvdump(args, {.stdout_fd = full}));
			close(full);
			EXPECT_EQ(f.status, 2) << "full disk: " << f.err;
			EXPECT_NE(f.err.find("lorvdump: cannot write to standard output: "),
				  std::string::npos)
				<< f.err;
		}
		{
			int p[2];
			ASSERT_EQ(pipe(p), 0);
			close(p[0]); // nobody reads
			finished f =
				wait_for(spawn_lorvdump(args, {.stdout_fd = p[1], .ignore_sigpipe = true}));
			close(p[1]);
			EXPECT_EQ(f.status, 2) << "closed pipe: " << f.err;
			EXPECT_NE(f.err.find(std::strerror(EPIPE)), std::string::npos) << f.err;
		}
	}
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true; // the sanitizer runtime needs more address space than any limit here
#else
constexpr bool sanitized = false;
#endif

// A record that is whole but needs more memory than the process may have:
// a message and status 2, not an uncaught exception.
TEST(LorvdumpStream, MemoryThatCannotBeHadExitsWith2)
{
	if (sanitized)
		GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
	state_guard g;
	select_only({{A_NET_DEV, 1}});
	temp_dir d;
	std::string path = d.file("sa");
	close(create_output_file(path.c_str()));
	const size_t head = read_file(path).size();
	// 48 MiB of interfaces: under the decoder's bound, over the limit.
	const uint32_t items = (48u << 20) / activity(A_NET_DEV).item_size;
	std::string record(sizeof(sample_header) + 4, '\0');
	set_field_int(sample_header_layout, record.data(), "record_type", REC_SAMPLE);
	std::memcpy(record.data() + sizeof(sample_header), &items, 4);
	int fd = open(path.c_str(), O_WRONLY);
	ASSERT_EQ(pwrite(fd, record.data(), record.size(), static_cast<off_t>(head)),
		  static_cast<ssize_t>(record.size()));
	ASSERT_EQ(ftruncate(fd, static_cast<off_t>(head + record.size() +
						   size_t{items} * activity(A_NET_DEV).item_size)),
		  0);
	close(fd);
	int null = open("/dev/null", O_WRONLY);
	finished f =
		wait_for(spawn_lorvdump({"--json", path}, {.stdout_fd = null, .address_space = 40u << 20}));
	close(null);
	EXPECT_EQ(f.status, 2) << f.err;
	EXPECT_NE(f.err.find("lorvdump: out of memory"), std::string::npos) << f.err;
}

} // namespace
