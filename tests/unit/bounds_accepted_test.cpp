// The bounds an existing file's activity list is held to, on both sides:
// an entry at the bound is appended to, one past it is refused.  The
// bounds: items of an activity at most its largest count (65536
// interfaces, 4096 fans), sub-items at most 4096 where they are counted
// (interrupts per processor), and a sample of the list at its initial
// counts at most 64 MiB.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/datafile_support.h"

using namespace dft;

namespace {

// A head of A_CPU (3), A_PCSW and one more entry, with no record.
std::string head_with(uint32_t id, uint32_t items, uint32_t items2)
{
	state_guard g;
	select_only({{A_CPU, 3}, {A_PCSW}, {A_NET_DEV, 1}});
	temp_dir d;
	std::string path = d.file("sa");
	close(create_output_file(path.c_str()));
	std::string f = read_file(path);
	const activity_desc &a = activity(id);
	activity_entry e{};
	e.id = id;
	e.magic = a.magic;
	e.items_initial = items;
	e.items2 = items2;
	e.counted = activity_carries_count(a) ? 1 : 0;
	e.item_size = a.item_size;
	for (int k = 0; k < 3; ++k)
		e.type_counts[k] = a.type_counts[k];
	std::memcpy(f.data() + ENTRIES_AT + 2 * sizeof e, &e, sizeof e);
	return f;
}

TEST(ActivityListBounds, AtTheBoundAcceptedPastItRefused)
{
	const struct {
		const char *what;
		uint32_t id, items, items2;
		bool accepted;
	} cases[] = {
		{"interfaces: 65536", A_NET_DEV, 65536, 1, true},
		{"interfaces: 65537", A_NET_DEV, 65537, 1, false},
		{"interfaces: 1", A_NET_DEV, 1, 1, true},
		{"interfaces: 0", A_NET_DEV, 0, 1, false},
		{"fans: 4096", A_PWR_FAN, 4096, 1, true},
		{"fans: 4097", A_PWR_FAN, 4097, 1, false},
		{"interrupts: 4096 per processor", A_IRQ, 2, 4096, true},
		{"interrupts: 4097 per processor", A_IRQ, 2, 4097, false},
		{"interrupts: none", A_IRQ, 2, 0, false},
		{"sub-items where there are none: 2", A_NET_DEV, 1, 2, false},
		// 1365 x 4096 interrupts of 12 bytes: 67092480 bytes, and the rest
		// of the sample is less than the 16384 bytes left to 64 MiB;
		// 1366 x 4096 x 12 = 67141632 is more than 64 MiB.
		{"a sample just under 64 MiB", A_IRQ, 1365, 4096, true},
		{"a sample over 64 MiB", A_IRQ, 1366, 4096, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir d;
		std::string path = d.file("sa");
		const std::string before = head_with(c.id, c.items, c.items2);
		spit(path, before);
		child_result r = run_child([&] {
			state_guard g;
			select_only({{A_CPU, 3}, {A_PCSW}, {A_NET_DEV, 1}});
			int fd = open_output_file(path.c_str());
			_exit(fd >= 0 ? 0 : 5);
		});
		if (c.accepted) {
			EXPECT_EQ(r.status, 0) << r.err;
			EXPECT_EQ(r.err, "");
		} else {
			EXPECT_EQ(r.status, 1) << r.err;
			EXPECT_EQ(r.err, "Cannot append data to that file (" + path + ")\n");
		}
		EXPECT_TRUE(read_file(path) == before) << "the head changed";
	}
}

} // namespace
