// The append walk of the writer and the readers frame records the same
// way: on the same whole, torn and unknown-type files, the end of the last
// whole record that the walk finds is where lorvdump (and the streaming
// decoder) says the input stops being whole.  They differ only where the
// writer decides more than framing: it cuts a zero tail (a reader stops
// at it), and takes a count beyond its activity's bound for damage (a
// reader, bound only by its memory, finds the record cut short).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/unit/datafile_support.h"
#include "tools/common/decoder.h"
#include "tools/lorvdump/decode.h"

using namespace dft;

namespace {

// What each framer says of a file: the end of its whole records, or -1
// when a record cannot be framed (an unknown type), with where that is.
struct verdict {
	int64_t whole_end = -1; // -1: unframeable
	int64_t stop = -1;      // where the first record that is not whole begins (-1: none)
	size_t records = 0;     // whole records before it
	bool operator==(const verdict &) const = default;
};

std::ostream &operator<<(std::ostream &o, const verdict &v)
{
	return o << "{whole_end " << v.whole_end << ", stop " << v.stop << ", records " << v.records << "}";
}

// The writer's walk, as run before appending.
int64_t append_walk(const std::string &path, const std::string &bytes, uint32_t activities)
{
	int fd = open(path.c_str(), O_RDONLY);
	std::vector<activity_entry> list(activities);
	std::memcpy(list.data(), bytes.data() + ENTRIES_AT, activities * sizeof(activity_entry));
	int64_t end =
		whole_records_end(fd, list.data(), activities, static_cast<int64_t>(head_size(activities)));
	close(fd);
	return end;
}

// The streaming decoder in process.
verdict decoder_verdict(const std::string &bytes)
{
	input_source src =
		memory_input(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), "m");
	decoder d(src);
	verdict v;
	for (;;) {
		const decoder_event &e = decoder_next(d);
		if (e.kind == event_kind::record) {
			++v.records;
			continue;
		}
		if (e.kind == event_kind::head)
			continue;
		if (e.kind == event_kind::end) {
			v.whole_end = static_cast<int64_t>(e.offset);
			v.stop = e.complete ? -1 : static_cast<int64_t>(e.offset);
		} else {
			v.whole_end = -1;
			v.stop = static_cast<int64_t>(e.offset);
		}
		break;
	}
	close_input(src);
	return v;
}

// lorvdump itself: its status, the offset its message names, the records
// of its document.
verdict lorvdump_verdict(const std::string &path)
{
	std::string prog = std::string(LORV_BINARY_DIR) + "/lorvdump";
	int out[2], err[2];
	if (pipe(out) || pipe(err))
		return {};
	pid_t pid = fork();
	if (pid == 0) {
		dup2(out[1], 1);
		dup2(err[1], 2);
		for (int fd : {out[0], out[1], err[0], err[1]})
			close(fd);
		execl(prog.c_str(), prog.c_str(), "--json", path.c_str(), nullptr);
		_exit(127);
	}
	close(out[1]);
	close(err[1]);
	std::string o = drain_fd(out[0]), e = drain_fd(err[0]);
	int st = 0;
	waitpid(pid, &st, 0);
	int status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	nlohmann::json j = nlohmann::json::parse(o, nullptr, false);
	verdict v;
	v.records = j.is_object() ? j["records"].size() : 0;
	std::smatch m;
	bool named = std::regex_search(e, m, std::regex("at offset ([0-9]+)"));
	if (status == 0)
		v.whole_end = static_cast<int64_t>(read_file(path).size());
	else if (named && e.find("unknown record type") != std::string::npos)
		v.stop = std::stoll(m[1]);
	else if (named)
		v.whole_end = v.stop = std::stoll(m[1]);
	return v;
}

TEST(FramingAgreement, AppendWalkLorvdumpAndDecoderAgree)
{
	state_guard g;
	temp_dir d;
	const std::string path = d.file("sa");
	select_only({{A_CPU, 3}, {A_PCSW}, {A_NET_DEV, 2}, {A_NET_EDEV, 0}});
	int fd = create_output_file(path.c_str());
	std::vector<size_t> ends; // the end of each record
	fill_sample_header(REC_SAMPLE, 100);
	write_sample(fd);
	ends.push_back(static_cast<size_t>(lseek(fd, 0, SEEK_CUR)));
	write_special_record(fd, REC_RESTART);
	ends.push_back(static_cast<size_t>(lseek(fd, 0, SEEK_CUR)));
	std::strcpy(comment_text, "framed");
	write_special_record(fd, REC_COMMENT);
	ends.push_back(static_cast<size_t>(lseek(fd, 0, SEEK_CUR)));
	activity(A_NET_DEV).items = 1;
	fill_sample_header(REC_SAMPLE, 200);
	write_sample(fd);
	ends.push_back(static_cast<size_t>(lseek(fd, 0, SEEK_CUR)));
	close(fd);
	const std::string whole = read_file(path);
	const uint32_t n = 4;
	const int64_t records_at = static_cast<int64_t>(head_size(n));

	struct fcase {
		std::string name;
		std::string bytes;
		verdict want;
		// Where the walk's answer is not want.whole_end: the tails that
		// the writer may cut but that readers report as faults.
		std::optional<int64_t> walk = std::nullopt;
	};
	std::vector<fcase> cases;
	cases.push_back({"whole", whole, {static_cast<int64_t>(whole.size()), -1, 4}});
	// Cut at every byte after the head: torn at the record the cut falls in.
	for (size_t cut = static_cast<size_t>(records_at) + 1; cut < whole.size(); ++cut) {
		size_t k = 0; // records whole before the cut
		while (ends[k] <= cut)
			++k;
		const int64_t start = k == 0 ? records_at : static_cast<int64_t>(ends[k - 1]);
		if (static_cast<int64_t>(cut) == start)
			cases.push_back({"cut between records at " + std::to_string(cut),
					 whole.substr(0, cut),
					 {start, -1, k}});
		else
			cases.push_back(
				{"cut at " + std::to_string(cut), whole.substr(0, cut), {start, start, k}});
	}
	std::string unknown = whole + std::string(sizeof(sample_header), '\0');
	unknown[whole.size() + offsetof(sample_header, record_type)] = 9;
	cases.push_back({"unknown type at the end", unknown, {-1, static_cast<int64_t>(whole.size()), 4}});
	std::string middle = whole;
	middle[ends[1] + offsetof(sample_header, record_type)] = 0;
	cases.push_back({"record type 0 in the middle", middle, {-1, static_cast<int64_t>(ends[1]), 2}});
	const int64_t last = static_cast<int64_t>(ends[2]);
	std::string beyond = whole;
	// The last sample's count of A_CPU claims 1000 processors: within the
	// activity's bound, beyond the end of the file.
	const uint32_t processors = 1000;
	std::memcpy(beyond.data() + ends[2] + sizeof(sample_header), &processors, 4);
	cases.push_back({"count beyond the file", beyond, {last, last, 3}});
	// A length grown without its data: the writer cuts the zero bytes, a
	// reader stops at the first of them.
	cases.push_back({"zero tail",
			 whole + std::string(300, '\0'),
			 {-1, static_cast<int64_t>(whole.size()), 4},
			 static_cast<int64_t>(whole.size())});
	// A count beyond its activity's bound is damage to the writer, which
	// appends nothing after it; the readers hold no bound of their own
	// but their memory's, so to them the record is cut short.
	std::string blown = whole;
	std::memset(blown.data() + ends[2] + sizeof(sample_header), 0xff, 4);
	cases.push_back({"count beyond its bound", blown, {last, last, 3}, -1});

	size_t through_lorvdump = 0;
	for (size_t i = 0; i < cases.size(); ++i) {
		const fcase &c = cases[i];
		SCOPED_TRACE(c.name);
		spit(path, c.bytes);
		int64_t walk = append_walk(path, c.bytes, n);
		EXPECT_EQ(walk, c.walk.value_or(c.want.whole_end)) << "append walk";
		EXPECT_EQ(decoder_verdict(c.bytes), c.want) << "decoder";
		// The real program on the named cases and on every 9th cut.
		if (c.name.rfind("cut at ", 0) != 0 || i % 9 == 0) {
			EXPECT_EQ(lorvdump_verdict(path), c.want) << "lorvdump";
			++through_lorvdump;
		}
	}
	EXPECT_GT(through_lorvdump, 10u);
}

} // namespace
