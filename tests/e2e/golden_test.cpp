// Whole-program runs on one fixture machine (tests/fixtures/machine):
// lorv with every activity, and with the default selection on standard
// output, decoded by lorvdump and compared with the committed text in
// tests/fixtures/golden once the host- and clock-dependent fields are
// masked.  Then the damaged files of tests/fixtures/corrupt: what lorv says
// and does when asked to append to each, with and without -F, and that
// lorvdump never crashes on them.
//
// LORV_UPDATE_GOLDEN=1 rewrites the golden texts instead of comparing; the
// damaged files are written by tests/tools/make_corrupt_files.cpp (both
// through tools/update-goldens.sh).
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "datafile/format.h"
#include "registry/activity.h"
#include "tests/support/e2e.h"
#include "tests/support/fixture.h"
#include "tests/support/golden.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool updating()
{
	const char *v = std::getenv("LORV_UPDATE_GOLDEN");
	return v && std::strcmp(v, "1") == 0;
}

using namespace golden;

// ---------------------------------------------------------------------------
// Golden texts.

// Fields whose value depends on the host or the clock.
const char *const volatile_fields[] = {
	"creation_time", "creation_date", "creation_year", "creation_month", "creation_day", "ticks_per_second",
	"sysname",       "nodename",      "release",        "machine",      "tz_name",
	"timestamp",     "hour",          "minute",         "second",
};

// Replaces the value of every volatile field (the text after "name=", up to
// the next blank, or the whole quoted string) with "*", and the date and
// time (ISO 8601 in UTC) that heads each record line.
std::string mask(const std::string &text)
{
	std::string out;
	size_t pos = 0;
	while (pos < text.size()) {
		size_t eol = text.find('\n', pos);
		if (eol == std::string::npos)
			eol = text.size();
		std::string line = text.substr(pos, eol - pos);
		pos = eol + 1;

		if (line.rfind("record ", 0) == 0) {
			// "record N: TYPE YYYY-MM-DDTHH:MM:SSZ ..."
			size_t type = line.find(": ");
			size_t at = type == std::string::npos ? type : line.find(' ', type + 2);
			if (at != std::string::npos && at + 21 <= line.size() && line[at + 5] == '-' &&
			    line[at + 11] == 'T' && line[at + 20] == 'Z')
				line.replace(at + 1, 20, "*");
		}
		for (const char *name : volatile_fields) {
			const std::string key = std::string(name) + "=";
			for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
				if (at > 0 && line[at - 1] != ' ')
					continue;
				size_t v = at + key.size();
				size_t end;
				if (v < line.size() && line[v] == '"') {
					end = line.find('"', v + 1);
					end = end == std::string::npos ? line.size() : end + 1;
				} else {
					end = line.find(' ', v);
					if (end == std::string::npos)
						end = line.size();
				}
				line.replace(v, end - v, "*");
			}
		}
		out += line;
		if (eol < text.size())
			out += '\n';
	}
	return out;
}

TEST(GoldenMask, HidesOnlyTheVolatileValues)
{
	const struct {
		const char *in, *out;
	} cases[] = {
		{"record 0: sample 2026-12-22T13:31:21Z uptime_cs=123456 reserved=0 record_type=1",
		 "record 0: sample * uptime_cs=123456 reserved=0 record_type=1"},
		{"record 12: head", "record 12: head"},
		{"file: creation_time=2026-12-22T13:31:21Z cpu_items=5 creation_date=2026-12-22 "
		 "nodename=\"my host\" tz_name=\"UTC\" constant_4=4 times=UTC",
		 "file: creation_time=* cpu_items=5 creation_date=* nodename=* tz_name=* constant_4=4 times=UTC"},
		// The key of an item stays: it is the fixture's.
		{"  A_DISK[0] device=\"sda\" dev_major=8: total_ios=1", "  A_DISK[0] device=\"sda\" dev_major=8: total_ios=1"},
		// A field whose name ends in a volatile one is left alone.
		{"  A_X[0]: sub_hour=3 machine=\"x86_64\"", "  A_X[0]: sub_hour=3 machine=*"},
		{"activity A_CPU: id=1 magic=139", "activity A_CPU: id=1 magic=139"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(mask(c.in), c.out);
}

void compare_with_golden(const std::string &name, const std::string &text)
{
	const std::string path = source_path("golden/" + name + ".txt");
	const std::string masked = mask(text);
	if (updating()) {
		write_bytes(path, masked);
		std::printf("golden file rewritten: %s\n", path.c_str());
		return;
	}
	const std::string expected = read_file(path);
	ASSERT_FALSE(expected.empty()) << path << " is missing; run tools/update-goldens.sh";
	EXPECT_EQ(masked, expected) << "output differs from " << path
				    << " (LORV_UPDATE_GOLDEN=1 rewrites it after review)";
}

TEST(GoldenEndToEnd, EveryActivityToAFile)
{
	MACHINE_OR_SKIP(m);
	temp_dir t;
	const std::string out = t.file("xall");
	run_result res = m.run({"lorv", "-S", "XALL", "1", "2", out});
	ASSERT_EQ(res.status, 0) << res.err;
	EXPECT_EQ(res.err, "");
	run_result dump = m.dump({out});
	ASSERT_EQ(dump.status, 0) << dump.err;
	compare_with_golden("xall", dump.out);
}

TEST(GoldenEndToEnd, DefaultSelectionOnStandardOutput)
{
	MACHINE_OR_SKIP(m);
	run_result res = m.run({"lorv", "1", "2"});
	ASSERT_EQ(res.status, 0) << res.err;
	EXPECT_EQ(res.err, "");
	run_result dump = m.dump({"-"}, res.out);
	ASSERT_EQ(dump.status, 0) << dump.err;
	compare_with_golden("default-stdout", dump.out);
}

// ---------------------------------------------------------------------------
// Damaged files.  They are made from a small file that lorv wrote on the
// machine (two samples of A_PCSW and the counted A_SERIAL), with the host
// and clock fields of its header set to fixed values, and one fault each.


std::string first_line(const std::string &s)
{
	return s.substr(0, s.find('\n'));
}

class CorruptFile : public ::testing::TestWithParam<size_t> {};

TEST_P(CorruptFile, AppendAndDecode)
{
	const corrupt_case &c = corrupt_cases()[GetParam()];
	const std::string original = read_file(corrupt_path(c.name));
	ASSERT_FALSE(original.empty()) << corrupt_path(c.name) << " is missing; run tools/update-goldens.sh";

	// The decoder never crashes, in text or JSON, and fails on every
	// damaged file.  Older decoders said 2 for a file that is not one of
	// this format and 0 with "complete": false for a torn one; both forms
	// are taken.
	run_result dump = run_isolated({"lorvdump", corrupt_path(c.name)});
	run_result json_dump = run_isolated({"lorvdump", "--json", corrupt_path(c.name)});
	EXPECT_LT(dump.status, 128) << dump.err;
	EXPECT_LT(json_dump.status, 128) << json_dump.err;
	EXPECT_EQ(dump.status, json_dump.status);
	const json parsed = json::parse(json_dump.out, nullptr, false);
	const bool complete = parsed.is_object() && parsed.value("complete", false);
	switch (c.dump) {
	case decoded::whole:
		EXPECT_EQ(dump.status, 0) << dump.err;
		EXPECT_TRUE(complete) << json_dump.out;
		break;
	case decoded::torn:
		EXPECT_EQ(dump.status, 1) << dump.err;
		EXPECT_TRUE(parsed.is_object() && !complete) << json_dump.out;
		break;
	case decoded::damaged:
		EXPECT_EQ(dump.status, 1) << dump.err;
		EXPECT_NE(dump.err, "");
		break;
	}

	MACHINE_OR_SKIP(m);
	for (bool force : {false, true}) {
		SCOPED_TRACE(force ? "with -F" : "without -F");
		temp_dir t;
		const std::string copy = t.file(c.name);
		write_bytes(copy, original);
		std::vector<std::string> argv = {"lorv"};
		if (force)
			argv.push_back("-F");
		for (const char *a : {"1", "1"})
			argv.push_back(a);
		argv.push_back(copy);
		run_result res = m.run(argv);
		const std::string after = read_file(copy);

		switch (force ? c.forced : c.plain) {
		case outcome::invalid:
			EXPECT_EQ(res.status, 3) << res.err;
			EXPECT_EQ(first_line(res.err), "Invalid system activity file: " + copy);
			EXPECT_EQ(after, original) << "the file was changed";
			break;
		case outcome::no_append:
			if (!force) {
				EXPECT_EQ(res.status, 1) << res.err;
				EXPECT_EQ(first_line(res.err), "Cannot append data to that file (" + copy + ")");
				EXPECT_EQ(after, original) << "the file was changed";
				break;
			}
			// Kept aside whole under the next free name, unless it is
			// a head alone, which holds no record.
			{
				data_file_header h{};
				if (original.size() >= head_size(0))
					std::memcpy(&h, original.data() + sizeof(file_preamble), sizeof h);
				if (original.size() >= head_size(0) && original.size() == head_size(h.activity_count)) {
					EXPECT_EQ(res.err, "");
					EXPECT_FALSE(fs::exists(copy + ".damaged"));
				} else {
					EXPECT_EQ(res.err, copy + " cannot be appended to: kept as " + copy +
								   ".damaged, a new file is started\n");
					EXPECT_TRUE(read_file(copy + ".damaged") == original) << "not kept whole";
				}
			}
			[[fallthrough]];
		case outcome::anew:
			{
				// Started anew: a head of the current selection
				// (the default one, which begins with A_CPU) and
				// the one sample, read whole.
				EXPECT_EQ(res.status, 0) << res.err;
				if ((force ? c.forced : c.plain) == outcome::anew) {
					EXPECT_EQ(res.err, "");
					EXPECT_FALSE(fs::exists(copy + ".damaged"));
				}
				json d = dump_json(copy);
				ASSERT_TRUE(d.is_object());
				EXPECT_EQ(d["complete"], true);
				ASSERT_FALSE(d["activities"].empty());
				EXPECT_EQ(d["activities"][0]["name"], "A_CPU");
				ASSERT_EQ(d["records"].size(), 1u);
				EXPECT_EQ(d["records"][0]["type"], "sample");
			}
			break;
		case outcome::appended: {
			// The head and the whole records stay; the piece of a
			// record at the end gives way to the new sample.
			EXPECT_EQ(res.status, 0) << res.err;
			EXPECT_EQ(res.err, "");
			EXPECT_EQ(after.compare(0, head_size(2), original, 0, head_size(2)), 0)
				<< "the head was changed";
			json d = dump_json(copy);
			ASSERT_TRUE(d.is_object());
			EXPECT_EQ(d["complete"], true);
			ASSERT_TRUE(parsed.is_object());
			EXPECT_EQ(d["records"].size(), parsed["records"].size() + 1);
			EXPECT_EQ(d["activities"], parsed["activities"]);
			break;
		}
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Golden, CorruptFile, ::testing::Range<size_t>(0, corrupt_cases().size()),
			 [](const ::testing::TestParamInfo<size_t> &i) {
				 std::string n = corrupt_cases()[i.param].name;
				 for (char &ch : n)
					 if (ch == '-')
						 ch = '_';
				 return n;
			 });

// A damaged file left behind by a case that is gone would test nothing.
TEST(GoldenCorruptFiles, EveryFileHasItsCase)
{
	for (const auto &e : fs::directory_iterator(source_path("corrupt"))) {
		const std::string name = e.path().stem().string();
		bool known = false;
		for (const corrupt_case &c : corrupt_cases())
			known |= name == c.name;
		EXPECT_TRUE(known) << e.path();
	}
}

} // namespace
