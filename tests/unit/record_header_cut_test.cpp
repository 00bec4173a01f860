// A record header cut after each of its 24 bytes, at the end of a file of
// whole records: a cut before the type byte is a torn record (it may be
// cut off); a cut that shows the type is torn when the type is one of the
// four record types (1 sample, 2 restart, 3 last sample, 4 comment) and
// damage otherwise (a file that is not what it seems is never cut).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/datafile_support.h"

using namespace dft;

namespace {

constexpr size_t TYPE_AT = 20; // uptime_cs 8, timestamp 8, reserved 4

TEST(RecordHeaderCut, EveryByteOfTheHeader)
{
	state_guard g;
	select_only({{A_CPU, 2}, {A_PCSW}});
	temp_dir d;
	std::string path = d.file("sa");
	int fd = create_output_file(path.c_str());
	ASSERT_GE(fd, 0);
	fill_sample_header();
	for (int i = 0; i < 3; ++i)
		write_sample(fd);
	close(fd);
	const std::string whole = read_file(path);
	const size_t records_end = whole.size();
	activity_entry list[2];
	std::memcpy(list, whole.data() + ENTRIES_AT, sizeof list);

	const struct {
		uint8_t type;
		bool known;
	} types[] = {{1, true}, {2, true}, {3, true}, {4, true}, {0, false}, {5, false}, {0x80, false}, {0xff, false}};
	for (const auto &t : types) {
		// The uptime's first byte is not zero, so that no cut is a tail
		// of zeros.
		unsigned char header[24];
		fill_sample_header(REC_SAMPLE, 12345);
		std::memcpy(header, &current_sample_header, sizeof header);
		header[TYPE_AT] = t.type;
		for (size_t cut = 1; cut <= sizeof header; ++cut) {
			SCOPED_TRACE("type " + std::to_string(t.type) + ", " + std::to_string(cut) + " bytes");
			bool shows_type = cut > TYPE_AT;
			tail_kind expected = !shows_type || t.known ? tail_kind::torn : tail_kind::damage;
			spit(path, whole + std::string(reinterpret_cast<const char *>(header), cut));
			int rfd = open(path.c_str(), O_RDONLY);
			ASSERT_GE(rfd, 0);
			records_walk w = walk_records(rfd, list, 2, static_cast<int64_t>(head_size(2)));
			close(rfd);
			EXPECT_EQ(w.end, static_cast<int64_t>(records_end));
			EXPECT_EQ(static_cast<int>(w.tail), static_cast<int>(expected));
		}
	}
}

} // namespace
