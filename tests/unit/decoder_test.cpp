// The streaming decoder on streams written by the data-file writer: the
// events in order with their items, the end of whole, torn and damaged
// input, a pipe decoded record by record as its writer writes, and memory
// held to one record whatever a damaged count claims.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include "tests/unit/datafile_support.h"
#include "tools/common/decoder.h"

using namespace dft;

namespace {

// A source over bytes in memory, handing out at most `step` bytes a read.
struct memory_input {
	std::string bytes;
	size_t pos = 0;
	size_t step = 1 << 20;
	input_source src;

	explicit memory_input(std::string b, size_t step_ = 1 << 20) : bytes(std::move(b)), step(step_)
	{
		static constexpr input_ops ops{
			[](input_source &s, void *buf, size_t n) -> ssize_t {
				auto *m = static_cast<memory_input *>(s.ctx);
				size_t k = std::min({n, m->step, m->bytes.size() - m->pos});
				std::memcpy(buf, m->bytes.data() + m->pos, k);
				m->pos += k;
				return static_cast<ssize_t>(k);
			},
			nullptr};
		src.ops = &ops;
		src.ctx = this;
		src.name = "memory";
	}
};

// Two heads as the stream on standard output has them across a change of
// day; *first_end is where the second head begins.
std::string two_day_stream(size_t *first_end = nullptr)
{
	temp_dir d;
	std::string path = d.file("stream");
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	select_only({{A_CPU, 2}, {A_PCSW}, {A_NET_DEV, 0}});
	write_file_header(fd);
	fill_sample_header(REC_SAMPLE, 100);
	write_sample(fd);
	write_special_record(fd, REC_RESTART);
	std::strcpy(comment_text, "note");
	write_special_record(fd, REC_COMMENT);
	fill_sample_header(REC_LAST_SAMPLE, 200);
	write_sample(fd);
	if (first_end)
		*first_end = static_cast<size_t>(lseek(fd, 0, SEEK_CUR));
	select_only({{A_CPU, 4}, {A_MEMORY}});
	write_file_header(fd);
	fill_sample_header(REC_SAMPLE, 300);
	write_sample(fd);
	close(fd);
	return read_file(path);
}

// One line per event: "head 3", "sample 100 A_CPU:2x1 ...", "end 1234",
// "torn 1200: message", "error damaged: message".
std::vector<std::string> events_of(input_source &src)
{
	decoder d(src);
	std::vector<std::string> out;
	for (;;) {
		const decoder_event &e = decoder_next(d);
		switch (e.kind) {
		case event_kind::head:
			out.push_back(fmt::format("head {} at {}", e.head.entries.size(), e.head.offset));
			continue;
		case event_kind::record: {
			const record_event &r = e.record;
			std::string s = fmt::format("{} {}", record_type_name(r.header.record_type),
						    r.header.uptime_cs);
			for (const sample_activity &a : r.activities)
				s += fmt::format(" {}:{}x{}={}", a.entry->act ? a.entry->act->name : "?",
						 a.items, a.items2, a.bytes.size());
			if (r.header.record_type == REC_RESTART)
				s += fmt::format(" cpu_items={}", r.cpu_items);
			if (r.header.record_type == REC_COMMENT)
				s += fmt::format(" \"{}\"", r.comment);
			out.push_back(s);
			continue;
		}
		case event_kind::end:
			out.push_back(e.complete ? fmt::format("end {}", e.offset)
						 : fmt::format("torn {}: {}", e.offset, e.message));
			break;
		case event_kind::error:
			out.push_back(fmt::format("error {}: {}", static_cast<int>(e.error), e.message));
			break;
		}
		// A terminal event stays.
		EXPECT_EQ(decoder_next(d).kind, e.kind);
		return out;
	}
}

TEST(Decoder, YieldsHeadsAndRecordsInOrder)
{
	state_guard g;
	size_t second = 0;
	const std::string stream = two_day_stream(&second);
	const size_t cpu = activity(A_CPU).item_size, pcsw = activity(A_PCSW).item_size,
		     mem = activity(A_MEMORY).item_size;
	const std::vector<std::string> want = {
		"head 3 at 0",
		fmt::format("sample 100 A_CPU:2x1={} A_PCSW:1x1={} A_NET_DEV:0x1=0", 2 * cpu, pcsw),
		"restart 0 cpu_items=2",
		"comment 0 \"note\"",
		fmt::format("last_sample 200 A_CPU:2x1={} A_PCSW:1x1={} A_NET_DEV:0x1=0", 2 * cpu, pcsw),
		fmt::format("head 2 at {}", second),
		fmt::format("sample 300 A_CPU:4x1={} A_MEMORY:1x1={}", 4 * cpu, mem),
		fmt::format("end {}", stream.size()),
	};
	// Whole, and one byte a read: the framing does not depend on how the
	// bytes arrive.
	for (size_t step : {size_t{1} << 20, size_t{1}, size_t{7}}) {
		SCOPED_TRACE(step);
		memory_input in(stream, step);
		EXPECT_EQ(events_of(in.src), want);
	}
}

TEST(Decoder, ReadsValuesThroughTheFieldList)
{
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	select_only({{A_CPU, 2}, {A_PCSW}});
	int fd = create_output_file(path.c_str());
	activity_desc &cpu = activity(A_CPU);
	auto *rec1 = static_cast<unsigned char *>(cpu.buffer) + cpu.item_size;
	set_field_int(*cpu.layout, rec1, "user", 4300000000ull);
	fill_sample_header();
	write_sample(fd);
	close(fd);

	input_source src;
	ASSERT_TRUE(open_input(path, src));
	decoder dec(src);
	ASSERT_EQ(decoder_next(dec).kind, event_kind::head);
	const decoder_event &e = decoder_next(dec);
	ASSERT_EQ(e.kind, event_kind::record);
	const sample_activity &a = e.record.activities[0];
	ASSERT_EQ(a.entry->layout, cpu.layout);
	const field_desc *user = find_field(*cpu.layout, "user");
	ASSERT_NE(user, nullptr);
	EXPECT_EQ(field_u64(*user, a.bytes.data() + cpu.item_size), 4300000000ull);
	EXPECT_EQ(field_f64(*user, a.bytes.data() + cpu.item_size), 4300000000.0);
	close_input(src);
}

TEST(Decoder, EndsTornOrDamagedAtTheRightOffset)
{
	state_guard g;
	size_t second = 0;
	const std::string stream = two_day_stream(&second);
	const size_t last = stream.size() - sizeof(sample_header) - 4 * activity(A_CPU).item_size -
			    activity(A_MEMORY).item_size - 4;
	std::string unknown(sizeof(sample_header), '\0');
	set_field_int(sample_header_layout, unknown.data(), "record_type", 9);
	std::string swapped = stream;
	std::swap(swapped[0], swapped[1]);

	struct damaged {
		const char *name;
		std::string bytes;
		std::string end; // the terminal event
	};
	const damaged cases[] = {
		{"last byte missing", stream.substr(0, stream.size() - 1),
		 fmt::format("torn {0}: the record at offset {0} is cut short", last)},
		{"cut in a record header", stream.substr(0, last + 5),
		 fmt::format("torn {0}: a record header is cut short at offset {0}", last)},
		{"cut in the second head", stream.substr(0, second + 100),
		 fmt::format("torn {0}: the head at offset {0}: the header is cut short", second)},
		{"unknown type", stream + unknown,
		 fmt::format("error 2: unknown record type 9 at offset {}", stream.size())},
		{"empty", "", "error 0: not a system activity file (empty input)"},
		{"text", "hello, world\n", "error 0: not a system activity file (the head is cut short)"},
		{"other byte order", swapped,
		 "error 0: not a system activity file (written on a host of the other byte order)"},
		{"first head cut", stream.substr(0, HEADER_AT + 10),
		 "error 1: corrupt head: the header is cut short"},
	};
	for (const damaged &c : cases) {
		SCOPED_TRACE(c.name);
		memory_input in(c.bytes, 5);
		std::vector<std::string> ev = events_of(in.src);
		ASSERT_FALSE(ev.empty());
		EXPECT_EQ(ev.back(), c.end);
	}
}

// Damaged streams decode to the same events whether the bytes come all at
// once or a few at a time.
TEST(Decoder, DamagedStreamsDecodeAlikeHoweverTheBytesArrive)
{
	state_guard g;
	const std::string stream = two_day_stream();
	std::mt19937 rng(20261224);
	for (int round = 0; round < 200; ++round) {
		std::string s = stream;
		for (int e = 1 + static_cast<int>(rng() % 6); e > 0; --e) {
			size_t at = rng() % s.size();
			switch (rng() % 4) {
			case 0:
				s[at] = static_cast<char>(rng());
				break;
			case 1:
				std::memset(s.data() + (at & ~size_t{3}), 0xff,
					    std::min<size_t>(4, s.size() - (at & ~size_t{3})));
				break;
			case 2:
				s.resize(at + 1);
				break;
			case 3:
				s += s.substr(0, at); // another head, or a part of one
				break;
			}
		}
		memory_input whole(s), trickle(s, 1 + rng() % 50);
		ASSERT_EQ(events_of(whole.src), events_of(trickle.src)) << "round " << round;
	}
}

// A source that fails after the head and one record: the records before
// are yielded, then the read error with its errno, wherever it falls.
TEST(Decoder, AReadErrorEndsTheInputWithItsErrno)
{
	state_guard g;
	const std::string stream = two_day_stream();
	struct failing {
		std::string bytes;
		size_t pos = 0, fail_at;
	};
	static constexpr input_ops ops{[](input_source &s, void *buf, size_t n) -> ssize_t {
					       auto *f = static_cast<failing *>(s.ctx);
					       if (f->pos >= f->fail_at) {
						       errno = EIO;
						       return -1;
					       }
					       size_t k = std::min(n, f->fail_at - f->pos);
					       std::memcpy(buf, f->bytes.data() + f->pos, k);
					       f->pos += k;
					       return static_cast<ssize_t>(k);
				       },
				       nullptr};
	const std::string eio = fmt::format("error 3: {}", std::strerror(EIO));
	for (size_t fail_at : {size_t{0}, size_t{10}, head_size(3), head_size(3) + 30, stream.size()}) {
		SCOPED_TRACE(fail_at);
		failing f{stream, 0, fail_at};
		input_source src;
		src.ops = &ops;
		src.ctx = &f;
		std::vector<std::string> ev = events_of(src);
		EXPECT_EQ(ev.back(), eio);
	}
}

// A writer that writes the head and one record, then waits: the decoder
// yields that record while the pipe is still open.
TEST(Decoder, DecodesAPipeAsItsWriterWrites)
{
	state_guard g;
	temp_dir dir;
	std::string path = dir.file("sa");
	select_only({{A_CPU, 2}, {A_PCSW}});
	int fd = create_output_file(path.c_str());
	fill_sample_header();
	write_sample(fd);
	write_sample(fd);
	close(fd);
	const std::string stream = read_file(path);
	const size_t first_record_end = head_size(2) + sample_size();
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	std::atomic<int> records{0};
	std::thread reader([&] {
		input_source src = fd_input(p[0], "pipe");
		decoder d(src);
		for (;;) {
			const decoder_event &e = decoder_next(d);
			if (e.kind == event_kind::record)
				++records;
			if (e.kind == event_kind::end || e.kind == event_kind::error)
				break;
		}
	});
	ASSERT_EQ(write(p[1], stream.data(), first_record_end), static_cast<ssize_t>(first_record_end));
	auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (records.load() == 0 && std::chrono::steady_clock::now() < until)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_EQ(records.load(), 1) << "the first record was not decoded while the pipe stayed open";
	close(p[1]);
	reader.join();
	close(p[0]);
}

// A damaged count claims gigabytes: the decoder counts its way through
// them without holding them, and stops at the memory bound.
TEST(Decoder, HoldsOneRecordWhateverACountClaims)
{
	state_guard g;
	select_only({{A_NET_DEV, 1}});
	temp_dir d;
	std::string path = d.file("sa");
	close(create_output_file(path.c_str()));
	std::string head = read_file(path);
	std::string rec(sizeof(sample_header) + 4, '\0');
	set_field_int(sample_header_layout, rec.data(), "record_type", REC_SAMPLE);
	uint32_t huge = 0xffffffffu;
	std::memcpy(rec.data() + sizeof(sample_header), &huge, 4);

	// An endless source of zero bytes after the record's start.
	struct endless {
		std::string start;
		uint64_t given = 0;
	} src_state{head + rec};
	static constexpr input_ops ops{[](input_source &s, void *buf, size_t n) -> ssize_t {
					       auto *e = static_cast<endless *>(s.ctx);
					       n = std::min(n, size_t{1} << 20);
					       if (e->given < e->start.size()) {
						       n = std::min<size_t>(n, e->start.size() - e->given);
						       std::memcpy(buf, e->start.data() + e->given, n);
					       } else {
						       std::memset(buf, 0, n);
					       }
					       e->given += n;
					       return static_cast<ssize_t>(n);
				       },
				       nullptr};
	input_source src;
	src.ops = &ops;
	src.ctx = &src_state;
	std::vector<std::string> ev = events_of(src);
	ASSERT_EQ(ev.size(), 2u);
	EXPECT_EQ(ev[1], fmt::format("error 2: the record at offset {} is larger than 64 MiB", head.size()));
	EXPECT_LT(src_state.given, 3 * DECODER_MAX_RECORD);

	// The same claim in a file that ends: a torn record.
	memory_input cut(head + rec + std::string(1000, '\0'));
	ev = events_of(cut.src);
	EXPECT_EQ(ev.back(), fmt::format("torn {0}: the record at offset {0} is cut short", head.size()));
}

} // namespace
