// lorvdump on files and streams written by the data-file writer: what goes
// in comes out, field by field, in text and in JSON; damaged input is
// decoded as far as it is whole and never crashes the decoder.
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/unit/datafile_support.h"

using namespace dft;
using nlohmann::json;

namespace {

struct dump_result {
	int status = -1;
	std::string out, err;
};

// Runs the built lorvdump with args, feeding in to its standard input.
dump_result lorvdump(const std::vector<std::string> &args, const std::string &in = "")
{
	std::string prog = std::string(LORV_BINARY_DIR) + "/lorvdump";
	int pin[2], pout[2], perr[2];
	if (pipe(pin) || pipe(pout) || pipe(perr))
		return {};
	pid_t pid = fork();
	if (pid == 0) {
		dup2(pin[0], 0);
		dup2(pout[1], 1);
		dup2(perr[1], 2);
		for (int fd : {pin[0], pin[1], pout[0], pout[1], perr[0], perr[1]})
			close(fd);
		std::vector<char *> argv{prog.data()};
		std::vector<std::string> copy = args;
		for (std::string &a : copy)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		execv(prog.c_str(), argv.data());
		_exit(127);
	}
	close(pin[0]);
	close(pout[1]);
	close(perr[1]);
	// The input is small enough for the pipe only in some tests: write
	// it from a helper child so that reading the output cannot stall.
	pid_t feeder = fork();
	if (feeder == 0) {
		close(pout[0]);
		close(perr[0]);
		signal(SIGPIPE, SIG_IGN);
		size_t done = 0;
		while (done < in.size()) {
			ssize_t n = write(pin[1], in.data() + done, in.size() - done);
			if (n <= 0)
				break;
			done += static_cast<size_t>(n);
		}
		_exit(0);
	}
	close(pin[1]);
	dump_result r;
	r.out = drain_fd(pout[0]);
	r.err = drain_fd(perr[0]);
	int st = 0;
	waitpid(pid, &st, 0);
	waitpid(feeder, nullptr, 0);
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	return r;
}

// A time as ISO 8601 in UTC.
std::string utc_text(int64_t t)
{
	time_t tt = static_cast<time_t>(t);
	struct tm tm {};
	gmtime_r(&tt, &tm);
	char buf[32];
	strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
	return buf;
}

json as_json(const dump_result &r, int status = 0)
{
	EXPECT_EQ(r.status, status) << r.err;
	return json::parse(r.out, nullptr, false);
}

// The value stored in field k of item i of activity a, by field kind.
json value_for(const activity_desc &a, int i, size_t k, const field_desc &f)
{
	uint64_t n = a.id * 1000000ull + static_cast<uint64_t>(i) * 1000 + k;
	switch (f.kind) {
	case field_kind::u64:
		return n + (1ull << 40);
	case field_kind::i64:
		return -static_cast<int64_t>(n);
	case field_kind::long_slot:
	case field_kind::u32:
		return static_cast<uint32_t>(n);
	case field_kind::i32:
		return -static_cast<int32_t>(n % 100000);
	case field_kind::f64:
		return static_cast<double>(n) + 0.25;
	case field_kind::u8:
		return static_cast<uint8_t>(n);
	case field_kind::text:
		return std::string("t") + std::to_string(n).substr(0, f.width > 2 ? f.width - 2 : 0);
	case field_kind::pad:
		break;
	}
	return nullptr;
}

// Fills every item of every selected activity through its field list.
void fill_items()
{
	for (activity_desc &a : activity_table) {
		if (!(a.options & ACT_SELECTED))
			continue;
		std::memset(a.buffer, 0, static_cast<size_t>(a.item_size) * a.items2 * a.items_allocated);
		for (int i = 0; i < a.items * a.items2; ++i) {
			auto *rec = static_cast<unsigned char *>(a.buffer) + static_cast<size_t>(i) * a.item_size;
			size_t k = 0;
			for (const field_desc &f : a.layout->fields) {
				json v = value_for(a, i, k++, f);
				switch (f.kind) {
				case field_kind::u64:
				case field_kind::long_slot:
				case field_kind::u32:
				case field_kind::u8:
					set_field_int(*a.layout, rec, f.name, v.get<uint64_t>());
					break;
				case field_kind::i64:
				case field_kind::i32:
					set_field_int(*a.layout, rec, f.name, static_cast<uint64_t>(v.get<int64_t>()));
					break;
				case field_kind::f64:
					set_field_f64(*a.layout, rec, f.name, v.get<double>());
					break;
				case field_kind::text: {
					std::string s = v.get<std::string>();
					std::memcpy(rec + f.offset, s.data(), s.size());
					break;
				}
				case field_kind::pad:
					break;
				}
			}
		}
	}
}

void expect_items(const json &data)
{
	for (const activity_desc &a : activity_table) {
		if (!(a.options & ACT_SELECTED))
			continue;
		SCOPED_TRACE(a.name);
		ASSERT_TRUE(data.contains(a.name));
		const json &items = data[a.name];
		ASSERT_EQ(items.size(), static_cast<size_t>(a.items * a.items2));
		for (int i = 0; i < a.items * a.items2; ++i) {
			size_t k = 0;
			for (const field_desc &f : a.layout->fields) {
				json v = value_for(a, i, k++, f);
				if (f.kind == field_kind::pad) {
					EXPECT_FALSE(items[i].contains(f.name));
				} else {
					EXPECT_EQ(items[i][f.name], v) << f.name << " of item " << i;
				}
			}
		}
	}
}

// A selection with 64-bit fields and a counted activity (A_CPU), a long
// slot (A_PCSW), text fields (A_NET_DEV) and doubles (A_PWR_TEMP); one
// counted activity without items.
void a_selection()
{
	select_only({{A_CPU, 3}, {A_PCSW}, {A_NET_DEV, 2}, {A_PWR_TEMP, 1}, {A_NET_EDEV, 0}});
}

TEST(Lorvdump, JsonRoundTripOfAFile)
{
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	a_selection();
	ticks_per_second = 100;
	int fd = create_output_file(path.c_str());
	fill_items();
	fill_sample_header(REC_SAMPLE, 4300000050ull);
	write_sample(fd);
	write_special_record(fd, REC_RESTART);
	std::strcpy(comment_text, "after the upgrade");
	write_special_record(fd, REC_COMMENT);
	close(fd);

	json j = as_json(lorvdump({"--json", path}));
	ASSERT_TRUE(j.is_object());
	EXPECT_EQ(j["complete"], true);
	struct utsname u;
	uname(&u);
	EXPECT_EQ(j["file"]["nodename"], u.nodename);
	EXPECT_EQ(j["file"]["activity_count"], 5);
	EXPECT_EQ(j["file"]["cpu_items"], 3);
	EXPECT_EQ(j["file"]["ticks_per_second"], 100);
	EXPECT_EQ(j["file"]["version_major"], 12);
	EXPECT_EQ(j["file"]["created"], utc_text(j["file"]["creation_time"].get<int64_t>()));
	ASSERT_EQ(j["activities"].size(), 5u);
	EXPECT_EQ(j["activities"][0]["name"], "A_CPU");
	EXPECT_EQ(j["activities"][0]["items"], 3);
	EXPECT_EQ(j["activities"][2]["name"], "A_NET_DEV");
	EXPECT_EQ(j["activities"][2]["item_size"], activity(A_NET_DEV).item_size);

	ASSERT_EQ(j["records"].size(), 3u);
	const json &s = j["records"][0];
	EXPECT_EQ(s["type"], "sample");
	EXPECT_EQ(s["uptime_cs"], 4300000050ull);
	EXPECT_EQ(s["timestamp"], 1700000000);
	EXPECT_EQ(s["time"], "2023-11-14T22:13:20Z");
	EXPECT_EQ(s["hour"], 1);
	EXPECT_EQ(s["second"], 3);
	expect_items(s["data"]);
	EXPECT_EQ(s["data"]["A_NET_EDEV"].size(), 0u);
	EXPECT_EQ(j["records"][1]["type"], "restart");
	EXPECT_EQ(j["records"][1]["uptime_cs"], 0);
	EXPECT_EQ(j["records"][1]["cpu_items"], 3);
	EXPECT_EQ(j["records"][2]["type"], "comment");
	EXPECT_EQ(j["records"][2]["comment"], "after the upgrade");
}

TEST(Lorvdump, TextDump)
{
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	select_only({{A_CPU, 2}, {A_PCSW}, {A_NET_DEV, 2}, {A_DISK, 1}});
	int fd = create_output_file(path.c_str());
	fill_items();
	fill_sample_header();
	write_sample(fd);
	write_special_record(fd, REC_RESTART);
	close(fd);

	dump_result r = lorvdump({path});
	ASSERT_EQ(r.status, 0) << r.err;
	const activity_desc &cpu = activity(A_CPU);
	std::string user1 = value_for(cpu, 1, 0, cpu.layout->fields[0]).dump();
	EXPECT_NE(r.out.find("activity A_CPU: id=1"), std::string::npos) << r.out;
	// The time stamp (1700000000) as a date in UTC, not the time of day
	// of the header's fields (01:02:03); the head says the zone.
	EXPECT_NE(r.out.find("record 0: sample 2023-11-14T22:13:20Z uptime_cs=12345 "), std::string::npos) << r.out;
	EXPECT_EQ(r.out.find("01:02:03"), std::string::npos) << r.out;
	EXPECT_EQ(r.out.find("timestamp="), std::string::npos) << r.out;
	EXPECT_NE(r.out.find(" times=UTC\n"), std::string::npos) << r.out;
	// Items named by processor: item 0 all of them, item 1 processor 0.
	EXPECT_NE(r.out.find("  A_CPU[0] cpu=all: user="), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("  A_CPU[1] cpu=0: user=" + user1 + " "), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("  A_PCSW[0]: context_switches="), std::string::npos) << r.out;
	// Interfaces by name; a disk by the name its numbers have here (none:
	// devMAJOR-MINOR), then its key fields.
	const activity_desc &net = activity(A_NET_DEV), &disk = activity(A_DISK);
	auto value_of = [](const activity_desc &a, int i, std::string_view name) {
		size_t k = 0;
		for (const field_desc &f : a.layout->fields) {
			if (name == f.name)
				return value_for(a, i, k, f);
			++k;
		}
		return json();
	};
	for (int i = 0; i < 2; ++i) {
		std::string name = value_of(net, i, "interface").get<std::string>();
		EXPECT_NE(r.out.find(fmt::format("  A_NET_DEV[{}] interface=\"{}\": rx_packets=", i, name)),
			  std::string::npos)
			<< r.out;
	}
	const uint64_t major = value_of(disk, 0, "dev_major").get<uint64_t>(),
		       minor = value_of(disk, 0, "dev_minor").get<uint64_t>();
	EXPECT_NE(r.out.find(fmt::format("  A_DISK[0] device=\"dev{}-{}\" wwn_id[0]=", major, minor)), std::string::npos)
		<< r.out;
	EXPECT_NE(r.out.find(fmt::format(" dev_major={} dev_minor={} partition_nr=", major, minor)), std::string::npos)
		<< r.out;
	EXPECT_NE(r.out.find("record 1: restart"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("end: complete"), std::string::npos) << r.out;
}

// The stream on standard output across a change of day: the last sample
// of the old day, then a new head whose list frames what follows.
std::string two_day_stream(std::string *first_part = nullptr)
{
	temp_dir d;
	std::string path = d.file("stream");
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	select_only({{A_CPU, 2}, {A_PCSW}});
	write_file_header(fd);
	fill_items();
	fill_sample_header(REC_SAMPLE);
	write_sample(fd);
	fill_sample_header(REC_LAST_SAMPLE);
	write_sample(fd);
	if (first_part) {
		close(fd);
		*first_part = read_file(path);
		fd = open(path.c_str(), O_WRONLY | O_APPEND);
	}
	select_only({{A_CPU, 4}, {A_MEMORY}});
	write_file_header(fd);
	fill_items();
	fill_sample_header(REC_SAMPLE);
	write_sample(fd);
	close(fd);
	return read_file(path);
}

TEST(Lorvdump, StreamWithASecondHeadFromStandardInput)
{
	state_guard g;
	std::string stream = two_day_stream();
	json j = as_json(lorvdump({"--json", "-"}, stream));
	ASSERT_TRUE(j.is_object());
	EXPECT_EQ(j["complete"], true);
	ASSERT_EQ(j["records"].size(), 4u);
	EXPECT_EQ(j["records"][0]["type"], "sample");
	EXPECT_EQ(j["records"][1]["type"], "last_sample");
	EXPECT_EQ(j["records"][1]["data"]["A_CPU"].size(), 2u);
	const json &head = j["records"][2];
	EXPECT_EQ(head["type"], "head");
	EXPECT_EQ(head["file"]["activity_count"], 2);
	ASSERT_EQ(head["activities"].size(), 2u);
	EXPECT_EQ(head["activities"][1]["name"], "A_MEMORY");
	const json &after = j["records"][3];
	EXPECT_EQ(after["type"], "sample");
	expect_items(after["data"]); // framed by the second list
	EXPECT_FALSE(after["data"].contains("A_PCSW"));
}

TEST(Lorvdump, TornTailsPrintWhatIsWhole)
{
	state_guard g;
	std::string first;
	std::string stream = two_day_stream(&first);
	temp_dir d;
	std::string path = d.file("torn");
	struct cut {
		size_t at;
		size_t records;
	};
	const size_t sample = sample_size(); // of the second day's list
	const cut cuts[] = {
		{stream.size() - 1, 3},             // last item byte missing
		{stream.size() - sample + 5, 3},    // in the last record header
		{first.size() + 100, 2},            // in the second head
		{first.size() - 30, 1},             // in the last sample of the day
	};
	for (const cut &c : cuts) {
		SCOPED_TRACE(c.at);
		spit(path, stream.substr(0, c.at));
		dump_result r = lorvdump({"--json", path});
		json j = as_json(r, 1);
		ASSERT_TRUE(j.is_object());
		EXPECT_EQ(j["complete"], false);
		EXPECT_EQ(j["records"].size(), c.records);
		EXPECT_FALSE(r.err.empty());
	}
}

TEST(Lorvdump, NotAFileOrACorruptHeadExitsWith1)
{
	state_guard g;
	select_only({{A_CPU, 2}, {A_PCSW}});
	temp_dir d;
	std::string path = d.file("good");
	close(create_output_file(path.c_str()));
	const std::string good = read_file(path);

	struct bad {
		const char *name;
		std::string bytes;
	};
	std::string swapped = good;
	std::swap(swapped[0], swapped[1]);
	std::swap(swapped[2], swapped[3]);
	std::string many = good;
	set_field_int(data_file_header_layout, many.data() + HEADER_AT, "activity_count", 50);
	std::string zero_size = good;
	set_field_int(activity_entry_layout, zero_size.data() + ENTRIES_AT, "item_size", 0);
	const bad cases[] = {
		{"empty", ""},
		{"text", "hello, world\n"},
		{"other byte order", swapped},
		{"head cut in the header", good.substr(0, HEADER_AT + 20)},
		{"head cut in the list", good.substr(0, good.size() - 1)},
		{"50 activities", many},
		{"items of no size", zero_size},
	};
	for (const bad &c : cases) {
		SCOPED_TRACE(c.name);
		spit(path, c.bytes);
		dump_result r = lorvdump({"--json", path});
		json j = as_json(r, 1);
		ASSERT_TRUE(j.is_object()) << r.out;
		EXPECT_EQ(j["complete"], false);
		EXPECT_EQ(j["records"].size(), 0u);
		EXPECT_NE(r.err.find("lorvdump: " + path + ": "), std::string::npos) << r.err;
		EXPECT_TRUE(lorvdump({path}).out.empty()) << "text of a file that has no head";
	}
	EXPECT_EQ(lorvdump({d.file("missing")}).status, 2);
	EXPECT_EQ(lorvdump({}).status, 2);
}

// Damaged streams: bytes flipped, counts blown up, cut anywhere.  The
// decoder ends with 0 or 1 every time, never with a crash (the sanitizer
// build turns any out-of-bounds read into a failure here).
TEST(Lorvdump, SurvivesDamagedInput)
{
	state_guard g;
	std::string stream = two_day_stream();
	std::mt19937 rng(20240607);
	for (int round = 0; round < 150; ++round) {
		std::string s = stream;
		int edits = 1 + static_cast<int>(rng() % 8);
		for (int e = 0; e < edits; ++e) {
			size_t at = rng() % s.size();
			switch (rng() % 4) {
			case 0:
				s[at] = static_cast<char>(rng());
				break;
			case 1: // a 32-bit count or size of all ones
				for (size_t k = at & ~size_t{3}; k < (at & ~size_t{3}) + 4 && k < s.size(); ++k)
					s[k] = '\xff';
				break;
			case 2:
				s.resize(at + 1);
				break;
			case 3:
				s[at] = REC_LAST_SAMPLE;
				break;
			}
		}
		std::vector<std::string> args = {"-"};
		if (round % 2)
			args.insert(args.begin(), "--json");
		dump_result r = lorvdump(args, s);
		ASSERT_TRUE(r.status == 0 || r.status == 1) << "round " << round << ": status " << r.status << "\n"
							    << r.err;
		if (round % 2) {
			ASSERT_FALSE(json::parse(r.out, nullptr, false).is_discarded()) << "round " << round;
		}
	}
}

// A day of A_PCSW samples at the given times, its head created at created.
void write_day(const std::string &path, int64_t created, std::initializer_list<int64_t> times)
{
	select_only({{A_CPU, 1}, {A_PCSW}});
	int fd = create_output_file(path.c_str());
	ASSERT_GE(fd, 0) << path;
	for (int64_t t : times) {
		fill_items();
		fill_sample_header();
		current_sample_header.timestamp = t;
		write_sample(fd);
	}
	ASSERT_EQ(pwrite(fd, &created, sizeof created,
			 static_cast<off_t>(sizeof(file_preamble) + offsetof(data_file_header, creation_time))),
		  static_cast<ssize_t>(sizeof created));
	close(fd);
}

struct lines_seen {
	std::vector<std::string> inputs; // of the heads, in order
	std::vector<int64_t> samples;    // time stamps, in order
	json end;
};

lines_seen jsonl_lines(const std::string &out)
{
	lines_seen l;
	for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
		json j = json::parse(out.substr(at, nl - at), nullptr, false);
		if (j.is_discarded())
			continue;
		if (j["type"] == "head")
			l.inputs.push_back(j.value("input", ""));
		else if (j["type"] == "sample")
			l.samples.push_back(j["timestamp"].get<int64_t>());
		else if (j["type"] == "end")
			l.end = j;
	}
	return l;
}

// Several operands are read one after the other, as one input with
// several heads, each head naming its input; a directory stands for its
// daily files (plain or compressed) in time order, chosen by the window.
TEST(Lorvdump, SeveralFilesAndDailyDirectories)
{
	state_guard g;
	constexpr int64_t T0 = 1766484000; // 2025-12-23T10:00:00Z
	temp_dir d;
	const std::string days = d.path() + "/days";
	ASSERT_EQ(mkdir(days.c_str(), 0755), 0);
	const std::string y = days + "/kx20251222", t = days + "/kx23";
	write_day(y, T0 - 86400, {T0 - 86400, T0 - 86390});
	write_day(t, T0, {T0, T0 + 10, T0 + 20});
	spit(days + "/notes.txt", "not a daily file");

	// Two files, in the order given.
	dump_result two = lorvdump({"--jsonl", t, y});
	ASSERT_EQ(two.status, 0) << two.err;
	lines_seen l = jsonl_lines(two.out);
	EXPECT_EQ(l.inputs, (std::vector<std::string>{t, y}));
	EXPECT_EQ(l.samples, (std::vector<int64_t>{T0, T0 + 10, T0 + 20, T0 - 86400, T0 - 86390}));
	EXPECT_EQ(l.end["complete"], true);
	// The text names each input before its head; the second head is a
	// record of its own.
	dump_result text = lorvdump({y, t});
	ASSERT_EQ(text.status, 0) << text.err;
	EXPECT_EQ(text.out.rfind("input: " + y + "\nfile: ", 0), 0u) << text.out;
	EXPECT_NE(text.out.find("\ninput: " + t + "\nrecord 2: head\nfile: "), std::string::npos) << text.out;
	EXPECT_NE(text.out.find("record 3: sample 2025-12-23T10:00:00Z "), std::string::npos) << text.out;
	// The document form names its first input and the heads of the others.
	json doc = as_json(lorvdump({"--json", y, t}));
	ASSERT_TRUE(doc.is_object());
	EXPECT_EQ(doc["input"], y);
	ASSERT_EQ(doc["records"].size(), 6u);
	EXPECT_EQ(doc["records"][2]["type"], "head");
	EXPECT_EQ(doc["records"][2]["input"], t);
	EXPECT_EQ(doc["complete"], true);

	// The second day compressed: the directory reads both, oldest first.
	ASSERT_EQ(std::system(("zstd -q --rm " + t).c_str()), 0);
	struct dir_case {
		std::vector<std::string> window;
		std::vector<int64_t> samples;
		std::vector<std::string> inputs;
	};
	const dir_case cases[] = {
		{{"--since", "2025-12-22T00:00Z", "--until", "2025-12-24T00:00Z"},
		 {T0 - 86400, T0 - 86390, T0, T0 + 10, T0 + 20},
		 {y, t + ".zst"}},
		// Only the second day can hold records from here on.
		{{"--since", "2025-12-23T09:00:00Z"}, {T0, T0 + 10, T0 + 20}, {t + ".zst"}},
		// A time of day on the day of the newest file's first record.
		{{"--since", "10:00:05"}, {T0 + 10, T0 + 20}, {t + ".zst"}},
		// Back from the newest file's last record.
		{{"--since", "-15s"}, {T0 + 10, T0 + 20}, {t + ".zst"}},
		{{"--until", "2025-12-22T10:00:00Z"}, {T0 - 86400}, {y}},
	};
	for (const dir_case &c : cases) {
		SCOPED_TRACE(c.window[1]);
		std::vector<std::string> args = {"--jsonl"};
		args.insert(args.end(), c.window.begin(), c.window.end());
		args.push_back(days);
		dump_result r = lorvdump(args);
		ASSERT_EQ(r.status, 0) << r.err;
		lines_seen s = jsonl_lines(r.out);
		EXPECT_EQ(s.samples, c.samples) << r.out;
		EXPECT_EQ(s.inputs, c.inputs) << r.out;
	}
	// No daily file in the window; without a window, today's file, which
	// neither is: a message and status 2, no output.
	for (const std::vector<std::string> &args :
	     {std::vector<std::string>{"--since", "2026-01-10T00:00Z", days}, std::vector<std::string>{days}}) {
		dump_result r = lorvdump(args);
		EXPECT_EQ(r.status, 2) << r.out;
		EXPECT_EQ(r.err, "lorvdump: " + days + ": no daily file in the window\n");
		EXPECT_EQ(r.out, "");
	}
	dump_result unreadable = lorvdump({days + "/notes.txt/x"});
	EXPECT_EQ(unreadable.status, 2);

	// A file that is missing, or damaged, among others: told and skipped,
	// the others dumped; the worst status, and the end not complete.
	const std::string torn = d.file("torn"), missing = d.file("missing");
	const std::string whole = read_file(y);
	spit(torn, whole.substr(0, whole.size() - 3));
	struct bad_case {
		std::string bad;
		int status;
		std::vector<int64_t> samples;
		std::string message;
	};
	const bad_case bad[] = {
		{missing, 2, {T0 - 86400, T0 - 86390}, missing + ": " + std::strerror(ENOENT)},
		{torn, 1, {T0 - 86400, T0 - 86400, T0 - 86390}, torn + ": "},
	};
	for (const bad_case &c : bad) {
		SCOPED_TRACE(c.bad);
		dump_result r = lorvdump({"--jsonl", c.bad, y});
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_NE(r.err.find("lorvdump: " + c.message), std::string::npos) << r.err;
		lines_seen s = jsonl_lines(r.out);
		EXPECT_EQ(s.samples, c.samples) << r.out;
		EXPECT_EQ(s.end["complete"], false);
	}
}

} // namespace
