// lorv on a fixture /proc: the memory, swap, paging, huge-page, kernel-table,
// run-queue and serial-line records of the default selection, as lorvdump
// decodes them from the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

struct expected_field {
	const char *activity;
	size_t item;
	const char *field;
	uint64_t value;
};

// The values of tests/fixtures/kmem (see its PROVENANCE).
const expected_field EXPECTED[] = {
	{"A_SWAP", 0, "pswpin", 12},
	{"A_SWAP", 0, "pswpout", 340},
	{"A_PAGE", 0, "pgpgin", 3144588},
	{"A_PAGE", 0, "pgfree", 9123456},
	{"A_PAGE", 0, "pgscan_kswapd", 400},
	{"A_PAGE", 0, "pgscan_direct", 32},
	{"A_PAGE", 0, "pgsteal", 32},
	{"A_MEMORY", 0, "mem_total", 4026532},
	{"A_MEMORY", 0, "mem_free", 1203400},
	{"A_MEMORY", 0, "mem_available", 2911200},
	{"A_MEMORY", 0, "active", 1311000},
	{"A_MEMORY", 0, "inactive", 1010500},
	{"A_MEMORY", 0, "vmalloc_used", 45678},
	{"A_HUGE", 0, "huge_total_kb", 8192},
	{"A_HUGE", 0, "huge_free_kb", 6144},
	{"A_HUGE", 0, "huge_reserved_kb", 2048},
	{"A_HUGE", 0, "huge_surplus_kb", 0},
	{"A_KTABLES", 0, "files_in_use", 1184},
	{"A_KTABLES", 0, "inodes_in_use", 51042},
	{"A_KTABLES", 0, "idle_dentries", 39211},
	{"A_KTABLES", 0, "pty_count", 3},
	{"A_QUEUE", 0, "runnable_tasks", 2},
	{"A_QUEUE", 0, "blocked_tasks", 2},
	{"A_QUEUE", 0, "task_count", 612},
	{"A_QUEUE", 0, "load_avg_1", 52},
	{"A_QUEUE", 0, "load_avg_5", 107},
	{"A_QUEUE", 0, "load_avg_15", 205},
	{"A_SERIAL", 0, "line_nr", 0},
	{"A_SERIAL", 0, "tx_count", 17},
	{"A_SERIAL", 0, "rx_count", 3},
	{"A_SERIAL", 0, "overrun_errors", 0},
	{"A_SERIAL", 1, "line_nr", 2},
	{"A_SERIAL", 1, "tx_count", 2048},
	{"A_SERIAL", 1, "rx_count", 1024},
	{"A_SERIAL", 1, "frame_errors", 1},
	{"A_SERIAL", 1, "parity_errors", 2},
	{"A_SERIAL", 1, "break_count", 3},
	{"A_SERIAL", 1, "overrun_errors", 4},
};

TEST(KernelMemE2E, DefaultActivitiesCarryTheFixtureValues)
{
	LORV_REQUIRE_NAMESPACES();
	temp_dir out;
	std::string file = out.file("kx");
	// The default selection; softnet is left out, as its per-processor
	// items would come from the host's processors, not from the fixture.
	run_result r = run_isolated({"lorv", "-S", "-A_NET_SOFT", "1", "2", file},
				    {.mounts = {{std::string(LORV_SOURCE_DIR) + "/tests/fixtures/kmem/proc", "/proc"}}});
	ASSERT_EQ(r.status, 0) << r.err;

	nlohmann::json dump = dump_json(file);
	ASSERT_TRUE(dump.value("complete", false));

	// The activity list: each of these activities once, with its record size
	// and, for the serial lines, the two lines with counters.
	struct listed {
		const char *name;
		uint64_t item_size;
		int64_t items;
	};
	const listed LISTED[] = {{"A_SWAP", 16, 1},    {"A_PAGE", 64, 1},  {"A_MEMORY", 136, 1},
				 {"A_HUGE", 32, 1},    {"A_KTABLES", 32, 1}, {"A_QUEUE", 36, 1},
				 {"A_SERIAL", 28, 2}};
	for (const listed &l : LISTED) {
		SCOPED_TRACE(l.name);
		int found = 0;
		for (const auto &a : dump["activities"]) {
			if (a["name"] != l.name)
				continue;
			++found;
			EXPECT_EQ(a["item_size"].get<uint64_t>(), l.item_size);
			EXPECT_EQ(a["items"].get<int64_t>(), l.items);
		}
		EXPECT_EQ(found, 1);
	}

	int samples = 0;
	for (const auto &rec : dump["records"]) {
		if (rec["type"] != "sample")
			continue;
		++samples;
		const auto &data = rec["data"];
		ASSERT_EQ(data["A_SERIAL"].size(), 2u);
		for (const expected_field &e : EXPECTED) {
			SCOPED_TRACE(std::string(e.activity) + "." + e.field);
			ASSERT_TRUE(data.contains(e.activity));
			ASSERT_GT(data[e.activity].size(), e.item);
			EXPECT_EQ(data[e.activity][e.item][e.field].get<uint64_t>(), e.value);
		}
	}
	EXPECT_EQ(samples, 2);
}

} // namespace
