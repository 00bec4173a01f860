// The record framer on hand-built bytes: every kind of answer, and the
// sizes it gives, computed from the record rule by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "datafile/frame.h"

namespace {

// One uncounted activity of 2 items x 1 of 8 bytes, and one counted
// activity of items x 3 sub-items of 4 bytes.
std::vector<activity_entry> two_entries()
{
	// 2 x 1 x 8 = 16 bytes, stored with no count before them. This entry comes first in the list,
	// and so first in a sample, though its id is the higher one.
	activity_entry fixed{};
	fixed.id = 2;
	fixed.items_initial = 2;
	fixed.items2 = 1;
	fixed.item_size = 8;
	// A 4-byte count goes ahead of the items, and each item takes 3 x 4 = 12 bytes.
	activity_entry counted{};
	counted.id = 1;
	counted.items_initial = 1;
	counted.items2 = 3;
	counted.item_size = 4;
	counted.counted = 1;
	return {fixed, counted};
}

// Builds a record of the given type: a header, then for the two sample types the 16 fixed bytes
// and the count, then a payload of zero bytes. Other types ignore the count. The payload is not
// checked against the count, so a caller can build a record that is too short for it.
std::vector<unsigned char> record(uint8_t type, uint32_t count, size_t payload)
{
	std::vector<unsigned char> b(sizeof(sample_header));
	b[offsetof(sample_header, record_type)] = type;
	b[0] = 0x10; // an uptime
	if (type == REC_SAMPLE || type == REC_LAST_SAMPLE) {
		b.resize(b.size() + 16); // 2 x 8 bytes of the fixed activity
		size_t at = b.size();
		b.resize(at + 4);
		std::memcpy(b.data() + at, &count, 4);
	}
	b.resize(b.size() + payload);
	return b;
}

// An empty bounds list sets no limit; otherwise it has one entry per activity, in list order. size
// is the number of bytes the framer reports, also for a record that is not whole.
struct frame_case {
	const char *name;
	std::vector<unsigned char> bytes;
	std::vector<uint32_t> bounds;
	frame_kind kind;
	uint64_t size;
};

TEST(Frame, RecordsOfEveryKind)
{
	// A sample with 5 counted items: 24 + 16 + 4 + 5 x 3 x 4 = 104 bytes.
	std::vector<unsigned char> sample = record(REC_SAMPLE, 5, 60);
	std::vector<unsigned char> torn(sample.begin(), sample.end() - 1);
	// The count lies in bytes 40 to 43, so 42 bytes hold only half of it.
	std::vector<unsigned char> cut_in_count(sample.begin(), sample.begin() + 42);
	std::vector<unsigned char> longer = sample;
	longer.resize(longer.size() + 30);
	std::vector<unsigned char> unknown = record(7, 0, 10);
	std::vector<unsigned char> zero(64, 0);
	std::vector<unsigned char> huge = record(REC_SAMPLE, 0xffffffff, 0);
	// For an incomplete record the size is what can be told so far: 24 while the header is cut, 44
	// until the count can be read, then the full 104. A count may equal its bound; 5 against 4 is
	// refused, and the size stops after the count, at 44. The huge count gives 51539607584 bytes,
	// more than 32 bits can hold.
	const frame_case cases[] = {
		{"whole sample", sample, {}, frame_kind::record, 104},
		{"whole last sample", record(REC_LAST_SAMPLE, 0, 0), {}, frame_kind::record, 44},
		{"sample with bytes after it", longer, {}, frame_kind::record, 104},
		{"sample one byte short", torn, {}, frame_kind::incomplete, 104},
		{"sample cut inside its count", cut_in_count, {}, frame_kind::incomplete, 44},
		{"header cut short", std::vector<unsigned char>(sample.begin(), sample.begin() + 10), {}, frame_kind::incomplete, 24},
		{"restart", record(REC_RESTART, 0, 4), {}, frame_kind::record, 28},
		{"restart cut short", record(REC_RESTART, 0, 3), {}, frame_kind::incomplete, 28},
		{"comment", record(REC_COMMENT, 0, 64), {}, frame_kind::record, 88},
		{"unknown type", unknown, {}, frame_kind::unknown_type, 0},
		{"zero bytes", zero, {}, frame_kind::unknown_type, 0},
		{"count within its bound", sample, {0, 5}, frame_kind::record, 104},
		{"count beyond its bound", sample, {0, 4}, frame_kind::bad_count, 44},
		{"unbounded huge count", huge, {}, frame_kind::incomplete, 44 + 0xffffffffull * 12},
	};
	std::vector<activity_entry> list = two_entries();
	for (const frame_case &c : cases) {
		frame_result f = frame_record(list, c.bytes, c.bounds);
		EXPECT_EQ(f.kind, c.kind) << c.name;
		EXPECT_EQ(f.size, c.size) << c.name;
	}
}

// The payload would be 0xffffffff cubed, close to 2^96 bytes. No bound is passed, so the size
// computation itself has to notice the overflow; a wrapped product could pass for a much smaller
// record.
TEST(Frame, SizeBeyondSixtyFourBitsIsBadCount)
{
	activity_entry e{};
	e.id = 3;
	e.items_initial = 1;
	e.items2 = 0xffffffff;
	e.item_size = 0xffffffff;
	e.counted = 1;
	std::vector<unsigned char> b(sizeof(sample_header) + 4, 0);
	b[offsetof(sample_header, record_type)] = REC_SAMPLE;
	uint32_t n = 0xffffffff;
	std::memcpy(b.data() + sizeof(sample_header), &n, 4);
	std::vector<activity_entry> list{e};
	EXPECT_EQ(frame_record(list, b).kind, frame_kind::bad_count);
}

// Builds a preamble, a file header and zeroed entries. The argument sets both activity_count and
// the length of the bytes, so the two agree.
std::vector<unsigned char> head(uint32_t activities)
{
	file_preamble p{};
	p.signature = FILE_SIGNATURE;
	p.format_number = FORMAT_NUMBER;
	p.header_size = sizeof(data_file_header);
	p.header_type_counts[0] = 1;
	p.header_type_counts[1] = 1;
	p.header_type_counts[2] = 12;
	data_file_header h{};
	h.activity_count = activities;
	h.entry_size = sizeof(activity_entry);
	h.entry_type_counts[2] = 9;
	h.record_header_size = sizeof(sample_header);
	h.record_type_counts[0] = 2;
	h.record_type_counts[2] = 1;
	std::vector<unsigned char> b(sizeof p + sizeof h + activities * sizeof(activity_entry));
	std::memcpy(b.data(), &p, sizeof p);
	std::memcpy(b.data() + sizeof p, &h, sizeof h);
	return b;
}

TEST(Frame, HeadsInPlaceOfRecords)
{
	std::vector<activity_entry> list = two_entries();
	std::vector<unsigned char> h = head(3); // 76 + 336 + 3 x 36 = 520
	frame_result f = frame_record(list, h);
	EXPECT_EQ(f.kind, frame_kind::head);
	EXPECT_EQ(f.size, 520u);

	// 100 bytes hold the 76-byte preamble but not the whole header, so the answer is 76 + 336 =
	// 412. With 500 bytes activity_count can be read and the full 520 is known.
	std::vector<unsigned char> part(h.begin(), h.begin() + 100);
	f = frame_record(list, part);
	EXPECT_EQ(f.kind, frame_kind::incomplete);
	EXPECT_EQ(f.size, 412u);
	part.assign(h.begin(), h.begin() + 500);
	EXPECT_EQ(frame_record(list, part).size, 520u);

	std::vector<unsigned char> none = head(0);
	EXPECT_EQ(frame_record(list, none).kind, frame_kind::bad_head);
	std::vector<unsigned char> other = head(1);
	other[offsetof(file_preamble, header_size)] ^= 1;
	EXPECT_EQ(frame_head(other).kind, frame_kind::bad_head);
	EXPECT_EQ(frame_head(record(REC_SAMPLE, 0, 0)).kind, frame_kind::bad_head);
}

// A sample whose uptime's low half happens to read as the signature and
// format number (561370518 cs, the 65th day of a boot) is a record, not a
// head: a head also has its header size where a record has the low half
// of its time stamp.
TEST(Frame, AnUptimeThatReadsAsTheSignatureIsARecord)
{
	std::vector<activity_entry> list = two_entries();
	std::vector<unsigned char> r = record(REC_SAMPLE, 1, 12);
	const uint64_t uptime = 0x2175d596;
	const int64_t timestamp = 1700000000;
	std::memcpy(r.data(), &uptime, sizeof uptime);
	std::memcpy(r.data() + offsetof(sample_header, timestamp), &timestamp, sizeof timestamp);
	// The premise is checked first: these bytes do pass for the start of a preamble, and it is
	// opens_head that tells them apart.
	ASSERT_TRUE(starts_with_preamble(r));
	EXPECT_FALSE(opens_head(r));
	frame_result f = frame_record(list, r);
	EXPECT_EQ(f.kind, frame_kind::record);
	EXPECT_EQ(f.size, r.size());
	r.resize(sizeof(sample_header) - 1);
	EXPECT_EQ(frame_record(list, r).kind, frame_kind::incomplete);
}

} // namespace
