// lorvdump on compressed days: a .zst file, and a zstd stream on standard
// input, read exactly as the plain file in every output form; a compressed
// file cut short or corrupt is damaged (status 1) with the decompressor's
// message; a .zst that is not zstd, or that decompresses to a foreign
// file, says what the plain one says.  The compressed copies are made by
// the zstd tool and by the compression job itself.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

void write_bytes(const std::string &path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	ASSERT_TRUE(out.good()) << path;
}

std::string zstd_of(const std::string &bytes, const char *level = "-3")
{
	run_result r = run_isolated({"/usr/bin/zstd", "-q", "-c", level}, {.stdin_data = bytes});
	EXPECT_EQ(r.status, 0) << r.err;
	return r.out;
}

// A day that lorv records (every activity but filesystems, two samples),
// left in t as "plain".
std::string recorded_day(const temp_dir &t)
{
	const std::string path = t.file("plain");
	run_result r = run_isolated({"lorv", "-S", "ALL", "1", "2", path});
	EXPECT_EQ(r.status, 0) << r.err;
	return read_file(path);
}

const std::vector<std::vector<std::string>> output_forms = {
	{},
	{"--json"},
	{"--csv"},
	{"--openmetrics"},
	{"-a", "A_CPU,A_NET_DEV"},
	{"--json", "--since", "0"},
};

run_result dump(const std::vector<std::string> &form, const std::string &file, const std::string &stdin_data = "")
{
	std::vector<std::string> argv = {"lorvdump"};
	argv.insert(argv.end(), form.begin(), form.end());
	argv.push_back(file);
	return run_isolated(argv, {.stdin_data = stdin_data});
}

// The message lines with the input's name taken out.
std::string messages_without(const std::string &err, const std::string &name)
{
	std::string out = err;
	for (size_t at = out.find(name); at != std::string::npos; at = out.find(name))
		out.replace(at, name.size(), "FILE");
	return out;
}

TEST(CompressedInput, ReadsAsThePlainFileInEveryForm)
{
	temp_dir t;
	const std::string day = recorded_day(t);
	ASSERT_FALSE(day.empty());
	const std::string plain = t.file("plain");
	const std::string zst = t.file("day.zst");
	write_bytes(zst, zstd_of(day));
	// Two frames, as a day compressed in two pieces would be.
	const std::string two_frames = t.file("two-frames.zst");
	const size_t half = day.size() / 2;
	write_bytes(two_frames, zstd_of(day.substr(0, half)) + zstd_of(day.substr(half)));
	// The name does not matter, the magic number does.
	const std::string unnamed = t.file("compressed-day");
	write_bytes(unnamed, zstd_of(day, "-19"));

	// And the job's own output: the day is finished once a later day
	// has begun and it has not been written for hours.
	fs::create_directories(t.file("kx"));
	write_bytes(t.file("kx/kx01"), day);
	const time_t hours_ago = time(nullptr) - 3 * 3600;
	struct timespec times[2] = {{hours_ago, 0}, {hours_ago, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, t.file("kx/kx01").c_str(), times, 0), 0);
	run_result next = run_isolated({"lorv", "-S", "A_PCSW", t.file("kx/kx02")}, {.prefix = {"faketime", "tomorrow"}});
	ASSERT_EQ(next.status, 0) << next.err;
	run_result job = run_isolated({"lorv-compress", t.file("kx")});
	ASSERT_EQ(job.status, 0) << job.err;
	const std::string by_job = t.file("kx/kx01.zst");
	ASSERT_TRUE(fs::exists(by_job));

	for (const auto &form : output_forms) {
		std::string label;
		for (const std::string &w : form)
			label += w + " ";
		SCOPED_TRACE(label);
		run_result want = dump(form, plain);
		ASSERT_EQ(want.status, 0) << want.err;
		ASSERT_FALSE(want.out.empty());
		for (const std::string &f : {zst, two_frames, unnamed, by_job}) {
			run_result got = dump(form, f);
			EXPECT_EQ(got.status, 0) << f << ": " << got.err;
			EXPECT_EQ(got.out, want.out) << f;
			EXPECT_EQ(got.err, "") << f;
		}
		run_result piped = dump(form, "-", read_file(zst));
		EXPECT_EQ(piped.status, 0) << piped.err;
		EXPECT_EQ(piped.out, want.out) << "zstd stream on standard input";
	}
}

TEST(CompressedInput, CutShortOrCorruptIsDamaged)
{
	temp_dir t;
	const std::string day = recorded_day(t);
	const std::string z = zstd_of(day);
	ASSERT_GT(z.size(), 64u);
	run_result whole = dump({}, t.file("plain"));
	ASSERT_EQ(whole.status, 0);

	struct {
		const char *name;
		std::string bytes;
	} const cases[] = {
		{"cut-in-half.zst", z.substr(0, z.size() / 2)},
		{"cut-before-checksum.zst", z.substr(0, z.size() - 2)},
		{"flipped.zst", [&] {
			 std::string b = z;
			 b[b.size() / 2] = static_cast<char>(b[b.size() / 2] ^ 0x55);
			 return b;
		 }()},
		{"trailing-junk.zst", z + "junk after the frame"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string f = t.file(c.name);
		write_bytes(f, c.bytes);
		for (bool piped : {false, true}) {
			run_result r = piped ? dump({}, "-", c.bytes) : dump({}, f);
			EXPECT_EQ(r.status, 1) << r.err;
			EXPECT_NE(r.err.find("zstd: "), std::string::npos) << r.err;
			// What came before the damage is what the plain file shows.
			const size_t last_line = r.out.rfind('\n', r.out.size() >= 2 ? r.out.size() - 2 : 0);
			const std::string before = last_line == std::string::npos ? "" : r.out.substr(0, last_line);
			EXPECT_EQ(whole.out.compare(0, before.size(), before), 0);
			run_result j = piped ? dump({"--json"}, "-", c.bytes) : dump({"--json"}, f);
			EXPECT_EQ(j.status, 1) << j.err;
			nlohmann::json parsed = nlohmann::json::parse(j.out, nullptr, false);
			ASSERT_FALSE(parsed.is_discarded()) << j.out;
			EXPECT_EQ(parsed["complete"], false);
		}
	}
}

TEST(CompressedInput, ForeignAsThePlainOneIs)
{
	temp_dir t;
	const std::string day = recorded_day(t);
	struct {
		const char *name;
		std::string plain;     // what the plain file holds
		std::string as_named;  // what the .zst holds
	} const cases[] = {
		// Named .zst, not zstd: read as it stands.
		{"text", "hello, this is no data file\n", "hello, this is no data file\n"},
		{"day", day, day},
		// zstd whose content is foreign, or empty.
		{"foreign", "hello, this is no data file\n", zstd_of("hello, this is no data file\n")},
		{"empty", "", zstd_of("")},
		{"short", "ab", zstd_of("ab")},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string p = t.file(std::string(c.name) + ".plain");
		const std::string z = t.file(std::string(c.name) + ".zst");
		write_bytes(p, c.plain);
		write_bytes(z, c.as_named);
		for (const auto &form : output_forms) {
			run_result want = dump(form, p);
			run_result got = dump(form, z);
			EXPECT_EQ(got.status, want.status) << got.err;
			EXPECT_EQ(got.out, want.out);
			EXPECT_EQ(messages_without(got.err, z), messages_without(want.err, p));
		}
	}
}

// A long compressed stream (80 MB of records when decompressed) is read in
// bounded memory: the peak resident size on it is that on one day's
// stream, within a few megabytes, far below what holding the plain bytes
// would take.  Measured against the same program on a short stream, so
// that what the program maps at its start (libraries, the sanitizer's own
// tables) does not count.  (The sanitizer's quarantine of freed blocks is
// turned off, or it alone would hold a few hundred megabytes.)
TEST(CompressedInput, MemoryStaysBoundedOnALongStream)
{
	temp_dir t;
	const std::string day = recorded_day(t);
	ASSERT_FALSE(day.empty());
	std::string many;
	while (many.size() < (80u << 20))
		many += day;
	const std::string z = t.file("long.zst"), short_z = t.file("short.zst");
	write_bytes(z, zstd_of(many, "-1"));
	write_bytes(short_z, zstd_of(day, "-1"));
	const char *asan = std::getenv("ASAN_OPTIONS");
	auto peak_kb_of = [&](const std::string &input, const std::string &file) {
		const std::string redirect = input == "stdin" ? " - < \"$2\"" : " \"$2\"";
		run_result r = run_isolated(
			{"/bin/sh", "-c", "/usr/bin/time -f %M \"$1\"" + redirect + " > /dev/null", "sh",
			 binary_path("lorvdump"), file},
			{.env = {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=0"},
			 .timeout_seconds = 120});
		EXPECT_EQ(r.status, 0) << r.err;
		const long kb = std::atol(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1).c_str());
		EXPECT_GT(kb, 0) << r.err;
		return kb;
	};
	for (const char *input : {"file", "stdin"}) {
		SCOPED_TRACE(input);
		const long base_kb = peak_kb_of(input, short_z);
		const long peak_kb = peak_kb_of(input, z);
		EXPECT_LT(peak_kb - base_kb, 8 * 1024) << "peak resident size, KB: " << peak_kb << " against "
						       << base_kb << " for one day";
	}
}

} // namespace
