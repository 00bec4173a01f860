// Whole-program runs on one fixture machine (tests/fixtures/machine):
// lorv with every activity, and with the default selection on standard
// output, decoded by lorvdump and compared with the committed text in
// tests/fixtures/golden once the host- and clock-dependent fields are
// masked.  Then the damaged files of tests/fixtures/corrupt: what lorv says
// and does when asked to append to each, with and without -F, and that
// lorvdump never crashes on them.
//
// LORV_UPDATE_GOLDEN=1 rewrites the golden texts and the damaged files
// instead of comparing (tools/update-goldens.sh).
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

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool updating()
{
	const char *v = std::getenv("LORV_UPDATE_GOLDEN");
	return v && std::strcmp(v, "1") == 0;
}

std::string source_path(const std::string &rel)
{
	return std::string(LORV_SOURCE_DIR) + "/tests/fixtures/" + rel;
}

void write_bytes(const std::string &path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	ASSERT_TRUE(out.good()) << path;
}

// The fixture machine, ready to be mounted: its /dev, /proc and the /sys
// subtrees lorv reads.  /sys itself stays a sysfs for the sensors library;
// whole /sys/class and /sys/bus are covered because a host may lack
// fc_host, hwmon or usb, which could then not be covered one by one.
class machine {
public:
	machine()
	{
		root_.copy_fixture("machine");
		root_.mkdir("/dev/shm");
		root_.write("/dev/null", "");
		mounts_ = {
			{"/dev/null", root_.host_path("/dev/null")},
			{root_.host_path("/dev"), "/dev"},
			{root_.host_path("/sys/class"), "/sys/class"},
			{root_.host_path("/sys/bus"), "/sys/bus"},
			{root_.host_path("/sys/block"), "/sys/block"},
			{root_.host_path("/sys/devices/system/cpu"), "/sys/devices/system/cpu"},
			{root_.host_path("/proc"), "/proc"},
		};
		std::error_code ec;
		const fs::path link = fs::read_symlink("/etc/mtab", ec);
		if (ec)
			mounts_.push_back({root_.host_path("/etc/mtab"), "/etc/mtab"});
		else if (link != "/proc/mounts" && link != "../proc/mounts" &&
			 link != "/proc/self/mounts" && link != "../proc/self/mounts")
			why_not_ = "/etc/mtab points to " + link.string() + ", which a fixture /proc cannot stand for";
	}

	// Why this host cannot stand the machine up ("" when it can).
	const std::string &why_not() const { return why_not_; }

	// Runs a command on the machine, after mounting its two filesystems of
	// known size (tmpfs: every block free, one inode per directory) and
	// making the mount point of an entry that repeats a device.
	run_result run(const std::vector<std::string> &argv, const std::string &stdin_data = "") const
	{
		std::vector<std::string> sh = {
			"/bin/sh", "-c",
			"mount -t tmpfs -o size=8m,nr_inodes=1000 lorvshm /dev/shm &&"
			" mkdir /dev/shm/cache /dev/shm/bound &&"
			" mount -t tmpfs -o size=4m,nr_inodes=500 lorvcache /dev/shm/cache &&"
			" exec \"$@\"",
			"sh"};
		for (size_t i = 0; i < argv.size(); ++i)
			sh.push_back(i == 0 && argv[i].find('/') == std::string::npos ? binary_path(argv[i])
										      : argv[i]);
		run_result res = run_isolated(sh, {.mounts = mounts_, .stdin_data = stdin_data});
		res.err = without_sanitizer_notes(res.err);
		return res;
	}

	// A sanitizer build warns ("==PID==WARNING: ...") that the fixture
	// /proc has no /proc/self/exe, and about the stack of an exit; those
	// lines are not the program's.
	static std::string without_sanitizer_notes(const std::string &err)
	{
		std::string out;
		for (size_t pos = 0; pos < err.size();) {
			size_t eol = err.find('\n', pos);
			eol = eol == std::string::npos ? err.size() : eol + 1;
			std::string line = err.substr(pos, eol - pos);
			const bool note = (line.rfind("==", 0) == 0 && line.find("==WARNING: ") != std::string::npos) ||
					  line.rfind("False positive error reports may follow", 0) == 0 ||
					  line.rfind("For details see https://github.com/google/sanitizers", 0) == 0;
			if (!note)
				out += line;
			pos = eol;
		}
		return out;
	}

private:
	fixture_root root_;
	std::vector<bind_mount> mounts_;
	std::string why_not_;
};

#define MACHINE_OR_SKIP(m)                                                     \
	LORV_REQUIRE_NAMESPACES();                                             \
	machine m;                                                             \
	if (!m.why_not().empty())                                              \
	GTEST_SKIP() << m.why_not()

// ---------------------------------------------------------------------------
// Golden texts.

// Fields whose value depends on the host or the clock.
const char *const volatile_fields[] = {
	"creation_time", "creation_year", "creation_month", "creation_day", "ticks_per_second",
	"sysname",       "nodename",      "release",        "machine",      "tz_name",
	"timestamp",     "hour",          "minute",         "second",
};

// Replaces the value of every volatile field (the text after "name=", up to
// the next blank, or the whole quoted string) with "*", and the time of day
// that heads each record line.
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
			// "record N: TYPE HH:MM:SS ..."
			size_t type = line.find(": ");
			size_t clock = type == std::string::npos ? type : line.find(' ', type + 2);
			if (clock != std::string::npos && clock + 9 <= line.size() && line[clock + 3] == ':' &&
			    line[clock + 6] == ':')
				line.replace(clock + 1, 8, "*");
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
		{"record 0: sample 13:31:21 uptime_cs=123456 timestamp=1797946281 reserved=0 record_type=1",
		 "record 0: sample * uptime_cs=123456 timestamp=* reserved=0 record_type=1"},
		{"file: cpu_items=5 creation_year=126 nodename=\"my host\" tz_name=\"UTC\" constant_4=4",
		 "file: cpu_items=5 creation_year=* nodename=* tz_name=* constant_4=4"},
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
	run_result dump = run_isolated({"lorvdump", out});
	ASSERT_EQ(dump.status, 0) << dump.err;
	compare_with_golden("xall", dump.out);
}

TEST(GoldenEndToEnd, DefaultSelectionOnStandardOutput)
{
	MACHINE_OR_SKIP(m);
	run_result res = m.run({"lorv", "1", "2"});
	ASSERT_EQ(res.status, 0) << res.err;
	EXPECT_EQ(res.err, "");
	run_result dump = run_isolated({"lorvdump", "-"}, {.stdin_data = res.out});
	ASSERT_EQ(dump.status, 0) << dump.err;
	compare_with_golden("default-stdout", dump.out);
}

// ---------------------------------------------------------------------------
// Damaged files.  They are made from a small file that lorv wrote on the
// machine (two samples of A_PCSW and the counted A_SERIAL), with the host
// and clock fields of its header set to fixed values, and one fault each.

std::string corrupt_path(const std::string &name)
{
	return source_path("corrupt/" + name + ".lorv");
}

file_preamble *preamble_of(std::string &f)
{
	return reinterpret_cast<file_preamble *>(f.data());
}
data_file_header *header_of(std::string &f)
{
	return reinterpret_cast<data_file_header *>(f.data() + sizeof(file_preamble));
}
activity_entry *entry_of(std::string &f, size_t i)
{
	return reinterpret_cast<activity_entry *>(f.data() + sizeof(file_preamble) + sizeof(data_file_header) +
						  i * sizeof(activity_entry));
}
constexpr size_t head_size(size_t entries)
{
	return sizeof(file_preamble) + sizeof(data_file_header) + entries * sizeof(activity_entry);
}

uint16_t swap16(uint16_t v)
{
	return static_cast<uint16_t>(v << 8 | v >> 8);
}

enum class outcome {
	invalid,   // "Invalid system activity file: PATH", status 3
	no_append, // "Cannot append data to that file (PATH)", status 1
	appended,  // appended to: the whole records stay, one sample more
	anew,      // a head cut short: started anew as an empty file, no message
};

// What lorvdump makes of a file.
enum class decoded {
	whole,   // status 0, "complete": true
	torn,    // a record cut short: status 1, "complete": false
	damaged, // not a file of this format or a damaged head: status 1
};

struct corrupt_case {
	const char *name;
	std::function<void(std::string &)> damage;
	outcome plain;     // without -F
	outcome forced;    // with -F (invalid stays invalid; no_append means kept aside
	                   // as PATH.damaged and started anew)
	decoded dump;
};

const std::vector<corrupt_case> &corrupt_cases()
{
	auto entry_pos = [](std::string &f, uint32_t id) -> activity_entry * {
		for (size_t i = 0; i < header_of(f)->activity_count; ++i)
			if (entry_of(f, i)->id == id)
				return entry_of(f, i);
		return nullptr;
	};
	static const std::vector<corrupt_case> cases = {
		{"bad-signature", [](std::string &f) { preamble_of(f)->signature = 0x1234; }, outcome::invalid,
		 outcome::no_append, decoded::damaged},
		{"bad-format-number", [](std::string &f) { preamble_of(f)->format_number = 0x2171; },
		 outcome::invalid, outcome::no_append, decoded::damaged},
		{"byte-swapped",
		 [](std::string &f) {
			 preamble_of(f)->signature = swap16(preamble_of(f)->signature);
			 preamble_of(f)->format_number = swap16(preamble_of(f)->format_number);
		 },
		 outcome::invalid, outcome::no_append, decoded::damaged},
		{"bad-header-size", [](std::string &f) { preamble_of(f)->header_size = 332; }, outcome::invalid,
		 outcome::no_append, decoded::damaged},
		{"short-preamble", [](std::string &f) { f.resize(40); }, outcome::invalid, outcome::no_append, decoded::damaged},
		{"short-header", [](std::string &f) { f.resize(sizeof(file_preamble) + 100); }, outcome::anew,
		 outcome::anew, decoded::damaged},
		{"activity-count-0", [](std::string &f) { header_of(f)->activity_count = 0; }, outcome::no_append,
		 outcome::no_append, decoded::damaged},
		{"activity-count-43", [](std::string &f) { header_of(f)->activity_count = 43; },
		 outcome::no_append, outcome::no_append, decoded::damaged},
		{"unknown-activity", [](std::string &f) { entry_of(f, 1)->id = 99; }, outcome::no_append,
		 outcome::no_append, decoded::whole},
		{"wrong-item-size", [=](std::string &f) { entry_pos(f, A_PCSW)->item_size += 8; },
		 outcome::no_append, outcome::no_append, decoded::torn},
		{"wrong-magic", [=](std::string &f) { entry_pos(f, A_SERIAL)->magic += 1; }, outcome::no_append,
		 outcome::no_append, decoded::whole},
		{"items-beyond-max",
		 [=](std::string &f) {
			 const activity_desc &a = activity_table[get_activity_position(A_SERIAL, true)];
			 entry_pos(f, A_SERIAL)->items_initial = static_cast<uint32_t>(a.items_max) + 1;
		 },
		 outcome::no_append, outcome::no_append, decoded::whole},
		// A head without records whose list names one activity twice.
		{"duplicated-activity",
		 [](std::string &f) {
			 activity_entry first = *entry_of(f, 0);
			 f.resize(head_size(2));
			 f.append(reinterpret_cast<const char *>(&first), sizeof first);
			 header_of(f)->activity_count = 3;
		 },
		 outcome::no_append, outcome::no_append, decoded::whole},
		{"entry-cut-short", [](std::string &f) { f.resize(head_size(1) + 20); }, outcome::anew,
		 outcome::anew, decoded::damaged},
		{"torn-last-record", [](std::string &f) { f.resize(f.size() - 5); }, outcome::appended,
		 outcome::appended, decoded::torn},
	};
	return cases;
}

// The file every damaged one starts from.
std::string make_base_file(const machine &m)
{
	temp_dir t;
	const std::string out = t.file("base");
	run_result res = m.run({"lorv", "-S", "A_NULL,A_PCSW,A_SERIAL", "1", "2", out});
	EXPECT_EQ(res.status, 0) << res.err;
	std::string f = read_file(out);
	if (f.size() < head_size(2))
		return {};
	data_file_header *h = header_of(f);
	h->creation_time = 1766361600;
	h->creation_year = 125;
	h->creation_month = 11;
	h->creation_day = 22;
	h->ticks_per_second = 100;
	auto set = [](char *field, size_t width, const char *text) {
		std::memset(field, 0, width);
		std::strncpy(field, text, width - 1);
	};
	set(h->sysname, sizeof h->sysname, "Linux");
	set(h->nodename, sizeof h->nodename, "fixture");
	set(h->release, sizeof h->release, "6.1.0");
	set(h->machine, sizeof h->machine, "x86_64");
	set(h->tz_name, sizeof h->tz_name, "UTC");

	// The records, walked by the activity list, get fixed times too, so
	// that writing the files again changes no byte.
	size_t pos = head_size(h->activity_count);
	for (int64_t n = 0; pos + sizeof(sample_header) <= f.size(); ++n) {
		auto *rec = reinterpret_cast<sample_header *>(f.data() + pos);
		rec->timestamp = h->creation_time + n;
		rec->hour = 0;
		rec->minute = 0;
		rec->second = static_cast<uint8_t>(n);
		pos += sizeof(sample_header);
		for (size_t i = 0; i < header_of(f)->activity_count; ++i) {
			const activity_entry *e = entry_of(f, i);
			uint64_t count = e->items_initial;
			if (e->counted) {
				uint32_t c = 0;
				std::memcpy(&c, f.data() + pos, sizeof c);
				count = c;
				pos += sizeof c;
			}
			pos += count * e->items2 * e->item_size;
		}
	}
	return f;
}

TEST(GoldenCorruptFiles, Generate)
{
	if (!updating())
		GTEST_SKIP() << "the damaged files are rewritten only with LORV_UPDATE_GOLDEN=1";
	MACHINE_OR_SKIP(m);
	const std::string base = make_base_file(m);
	ASSERT_FALSE(base.empty());
	fs::create_directories(source_path("corrupt"));
	for (const corrupt_case &c : corrupt_cases()) {
		std::string f = base;
		c.damage(f);
		write_bytes(corrupt_path(c.name), f);
		std::printf("damaged file rewritten: %s\n", corrupt_path(c.name).c_str());
	}
}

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
