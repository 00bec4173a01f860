#include "tests/support/golden.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "registry/activity.h"

namespace golden {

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

std::string corrupt_path(const std::string &name)
{
	return source_path("corrupt/" + name + ".lorv");
}

file_preamble *preamble_of(std::string &f)
{
	return reinterpret_cast<file_preamble *>(f.data());
}
// Each call makes a fresh copy of the header. In a statement like header_of(f)->activity_count = 0
// the temporary writes it back at the semicolon, so the next statement already sees the change.
in_place<data_file_header> header_of(std::string &f)
{
	return in_place<data_file_header>(f, sizeof(file_preamble));
}
// The index is not checked against activity_count; the caller keeps it below the number of entries
// present.
activity_entry *entry_of(std::string &f, size_t i)
{
	return reinterpret_cast<activity_entry *>(f.data() + sizeof(file_preamble) + sizeof(data_file_header) +
						  i * sizeof(activity_entry));
}

// The shift happens in int and the cast drops the overflow: 0x1234 gives 0x123412, cut to 0x3412.
static uint16_t swap16(uint16_t v)
{
	return static_cast<uint16_t>(v << 8 | v >> 8);
}

const std::vector<corrupt_case> &corrupt_cases()
{
	auto entry_pos = [](std::string &f, uint32_t id) -> activity_entry * {
		for (size_t i = 0; i < header_of(f)->activity_count; ++i)
			if (entry_of(f, i)->id == id)
				return entry_of(f, i);
		return nullptr;
	};
	static const std::vector<corrupt_case> cases = {
		{"bad-signature", [](std::string &f) { preamble_of(f)->signature = 0x1234; },
		 outcome::invalid, outcome::no_append, decoded::damaged},
		{"bad-format-number", [](std::string &f) { preamble_of(f)->format_number = 0x2171; },
		 outcome::invalid, outcome::no_append, decoded::damaged},
		{"byte-swapped",
		 [](std::string &f) {
			 preamble_of(f)->signature = swap16(preamble_of(f)->signature);
			 preamble_of(f)->format_number = swap16(preamble_of(f)->format_number);
		 },
		 outcome::invalid, outcome::no_append, decoded::damaged},
		{"bad-header-size", [](std::string &f) { preamble_of(f)->header_size = 332; },
		 outcome::invalid, outcome::no_append, decoded::damaged},
		{"short-preamble", [](std::string &f) { f.resize(40); }, outcome::invalid, outcome::no_append,
		 decoded::damaged},
		{"short-header", [](std::string &f) { f.resize(sizeof(file_preamble) + 100); }, outcome::anew,
		 outcome::anew, decoded::damaged},
		{"activity-count-0", [](std::string &f) { header_of(f)->activity_count = 0; },
		 outcome::no_append, outcome::no_append, decoded::damaged},
		// One activity more than this build knows.
		{"activity-count-beyond-table",
		 [](std::string &f) { header_of(f)->activity_count = NR_ACT + 1; }, outcome::no_append,
		 outcome::no_append, decoded::damaged},
		{"unknown-activity", [](std::string &f) { entry_of(f, 1)->id = 99; }, outcome::no_append,
		 outcome::no_append, decoded::whole},
		{"wrong-item-size", [=](std::string &f) { entry_pos(f, A_PCSW)->item_size += 8; },
		 outcome::no_append, outcome::no_append, decoded::torn},
		{"wrong-magic", [=](std::string &f) { entry_pos(f, A_SERIAL)->magic += 1; },
		 outcome::no_append, outcome::no_append, decoded::whole},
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
	// EXPECT does not leave the function, which an ASSERT could not do here since a value is
	// returned; the size check below ends a failed run with an empty string.
	EXPECT_EQ(res.status, 0) << res.err;
	std::string f = read_file(out);
	if (f.size() < head_size(2))
		return {};
	int64_t created = 1766361600;
	uint32_t activities = 0;
	{
		in_place<data_file_header> h = header_of(f);
		// The time, year, month and day describe one moment, with years counted from 1900 and
		// months from 0, so change them together.
		h->creation_time = created;
		h->creation_year = 125;
		h->creation_month = 11;
		h->creation_day = 22;
		h->ticks_per_second = 100;
		// Clearing the full width removes the tail of a longer host value, and copying at most
		// width - 1 bytes keeps a final NUL.
		auto set = [](char *field, size_t width, const char *text) {
			std::memset(field, 0, width);
			std::strncpy(field, text, width - 1);
		};
		set(h->sysname, sizeof h->sysname, "Linux");
		set(h->nodename, sizeof h->nodename, "fixture");
		set(h->release, sizeof h->release, "6.1.0");
		set(h->machine, sizeof h->machine, "x86_64");
		set(h->tz_name, sizeof h->tz_name, "UTC");
		activities = h->activity_count;
	}

	// The records, walked by the activity list, get fixed times too, so
	// that writing the files again changes no byte.
	size_t pos = head_size(activities);
	// The first record gets created and second 0, the next created + 1 and second 1. The loop ends
	// once no whole sample_header is left.
	for (int64_t n = 0; pos + sizeof(sample_header) <= f.size(); ++n) {
		{
			in_place<sample_header> rec(f, pos);
			rec->timestamp = created + n;
			rec->hour = 0;
			rec->minute = 0;
			rec->second = static_cast<uint8_t>(n);
		}
		pos += sizeof(sample_header);
		// Record bodies carry no total length, so the next header is found by adding up every
		// activity's data in list order. A counted activity stores its own 32-bit item count
		// first, which replaces items_initial; with 3 items, items2 of 1 and an item_size of 40 it
		// takes 4 + 120 = 124 bytes.
		for (size_t i = 0; i < activities; ++i) {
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

} // namespace golden
