// Pseudo-files that change between the samples of one run: `lorv 1 3` on a
// fixture /proc whose files are rewritten after the first and after the
// second record reached the file; each record must hold its own moment's
// values, so a source read once and kept for the later samples fails.
// One case per source, each changing one line of its file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

struct source_case {
	const char *source;     // the file under /proc
	const char *line_start; // the line that changes begins so
	const char *line;       // its text, with %llu for the value
	const char *activity;
	size_t item;
	const char *field;
	unsigned long long values[3]; // at samples 1, 2 and 3
};

const source_case cases[] = {
	{"stat", "ctxt ", "ctxt %llu", "A_PCSW", 0, "context_switches", {1990473, 1995000, 2003000}},
	{"meminfo", "MemFree:", "MemFree:         %llu kB", "A_MEMORY", 0, "mem_free", {1203400, 1100000, 1300000}},
	{"vmstat", "pswpin ", "pswpin %llu", "A_SWAP", 0, "pswpin", {12, 40, 77}},
	{"tty/driver/serial", "0: ", "0: uart:16550A port:000003F8 irq:4 tx:%llu rx:3 RTS|DTR", "A_SERIAL", 0,
	 "tx_count", {17, 500, 9000}},
};

// The file's text with the line that begins with start replaced.
std::string with_line(const std::string &text, const char *start, const std::string &line)
{
	std::string out;
	size_t at = 0;
	while (at < text.size()) {
		size_t nl = text.find('\n', at);
		std::string l = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
		out += (l.rfind(start, 0) == 0 ? line : l) + "\n";
		at = nl == std::string::npos ? text.size() : nl + 1;
	}
	return out;
}

// Rewrites the file in place (the same inode: the namespace sees it
// through a bind mount of the file).
void rewrite(const std::string &path, const std::string &text)
{
	std::ofstream(path, std::ios::trunc) << text;
}

off_t size_of(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

TEST(SourcesBetweenSamples, EachRecordHoldsItsOwnMoment)
{
	LORV_REQUIRE_NAMESPACES();
	for (const source_case &c : cases) {
		SCOPED_TRACE(c.source);
		fixture_root root;
		root.copy_fixture("kmem");
		const std::string path = root.host_path(std::string("/proc/") + c.source);
		const std::string original = read_file(path);
		ASSERT_FALSE(original.empty());
		auto text_at = [&](int k) {
			char line[256];
			std::snprintf(line, sizeof line, c.line, c.values[k]);
			return with_line(original, c.line_start, line);
		};
		rewrite(path, text_at(0));

		temp_dir out;
		std::string file = out.file("kx");
		run_result r;
		std::thread run([&] {
			r = run_isolated({"lorv", "-S", "-A_NET_SOFT", "1", "3", file},
					 {.mounts = {{root.host_path("/proc"), "/proc"}}, .timeout_seconds = 30});
		});
		// After each record reached the file (its size grew and then
		// stayed for a moment), the next moment's text.
		off_t seen = 0;
		for (int k = 1; k < 3; ++k) {
			auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
			off_t now;
			while ((now = size_of(file)) <= seen && std::chrono::steady_clock::now() < give_up)
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
			seen = size_of(file);
			rewrite(path, text_at(k));
		}
		run.join();
		ASSERT_EQ(r.status, 0) << r.err;

		nlohmann::json dump = dump_json(file);
		ASSERT_TRUE(dump.value("complete", false));
		std::vector<unsigned long long> got;
		for (const auto &rec : dump["records"])
			if (rec["type"] == "sample")
				got.push_back(rec["data"][c.activity][c.item][c.field].get<unsigned long long>());
		EXPECT_EQ(got, std::vector<unsigned long long>(std::begin(c.values), std::end(c.values)));
	}
}

} // namespace
