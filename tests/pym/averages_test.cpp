// Averages of ratios and of gauges with gaps, computed by hand: a ratio's
// average is the ratio of the deltas summed over the window (not the mean
// of the intervals' ratios), and a gauge's mean is over the intervals that
// had a value.  The intervals here differ in length and in their
// denominators, one has no I/O at all, and the discard times are set.
#include "tests/pym/pym_support.h"

using namespace pymt;

namespace {

constexpr int64_t T0 = 1766484000; // 2025-12-23T10:00:00Z

// Four samples: intervals of 10, 20 and 5 seconds.
constexpr uint64_t UPTIME_CS[] = {100, 1100, 3100, 3600};

// One disk's cumulative counters in each sample.
struct disk_point {
	uint64_t total_ios, read_ms, write_ms, discard_ms, sectors_read, sectors_written, sectors_discarded,
		busy_ms, queue_ms;
};
constexpr disk_point DISK[] = {
	{0, 0, 0, 0, 0, 0, 0, 0, 0},
	{100, 200, 300, 500, 1000, 600, 400, 5000, 2000},
	{500, 600, 1800, 600, 3000, 1400, 1200, 9000, 12000},
	{500, 600, 1800, 600, 3000, 1400, 1200, 9500, 12500},
};

// Swap at each sample; none in the third, where its share has no value.
struct swap_point {
	uint64_t total, free;
};
constexpr swap_point SWAP[] = {{1000, 1000}, {1000, 750}, {0, 0}, {2000, 500}};

TEST(PymAverages, RatiosFromSummedDeltasGaugesOverTheirValues)
{
	temp_dir d;
	std::string f = d.file("a.kx");
	{
		kx_file k(f, {{A_CPU, 1}, {A_MEMORY}, {A_DISK, 1}});
		for (size_t i = 0; i < std::size(UPTIME_CS); ++i) {
			const disk_point &p = DISK[i];
			k.set(A_DISK, 0, "dev_major", 8).set(A_DISK, 0, "dev_minor", 0);
			k.set(A_DISK, 0, "total_ios", p.total_ios).set(A_DISK, 0, "read_ms", p.read_ms);
			k.set(A_DISK, 0, "write_ms", p.write_ms).set(A_DISK, 0, "discard_ms", p.discard_ms);
			k.set(A_DISK, 0, "sectors_read", p.sectors_read);
			k.set(A_DISK, 0, "sectors_written", p.sectors_written);
			k.set(A_DISK, 0, "sectors_discarded", p.sectors_discarded);
			k.set(A_DISK, 0, "busy_ms", p.busy_ms).set(A_DISK, 0, "queue_ms", p.queue_ms);
			k.set(A_MEMORY, 0, "mem_total", 8000000).set(A_MEMORY, 0, "mem_available", 4000000);
			k.set(A_MEMORY, 0, "swap_total", SWAP[i].total).set(A_MEMORY, 0, "swap_free", SWAP[i].free);
			k.sample(UPTIME_CS[i], T0 + static_cast<int64_t>(UPTIME_CS[i] / 100));
		}
	}
	// The file is computed in batches; the same bytes as a stream, record
	// by record.
	run_options o;
	o.env = {"TZ=UTC0"};
	o.stdin_data = read_file(f);
	run_result sr = run_isolated({"pym", "--json", "-a", "disk,memory", "-"}, o);
	pym_run stream{sr.status, sr.out, sr.err, {}};
	for (size_t at = 0; at < sr.out.size();) {
		size_t nl = sr.out.find('\n', at);
		std::string line = sr.out.substr(at, nl - at);
		at = nl == std::string::npos ? sr.out.size() : nl + 1;
		nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
		if (!j.is_discarded())
			stream.lines.push_back(std::move(j));
	}
	const std::pair<const char *, pym_run> runs[] = {{"a file", run_pym({"--json", "-a", "disk,memory", f})},
							 {"a stream", stream}};
	for (const auto &[what, r] : runs) {
		SCOPED_TRACE(what);
		ASSERT_EQ(r.status, 0) << r.err;
		expect_no_negative_or_nan(r);

		// Per interval (deltas 10 s: ios 100, times 200+300+500, sectors
		// 1000+600+400, busy 5000, queue 2000; 20 s: ios 400, times
		// 400+1500+100, sectors 2000+800+800, busy 4000, queue 10000; 5 s:
		// no I/O, busy 500, queue 500).
		const struct {
			double tps, await_ms, req_kB, util_pct, queue;
		} intervals[] = {
			{10, 10, 10, 50, 0.2},
			{20, 5, 4.5, 20, 0.5},
			{0, NONE, NONE, 10, 0.1},
		};
		auto rows = of(r, "interval", "disk");
		ASSERT_EQ(rows.size(), std::size(intervals)) << r.out;
		for (size_t i = 0; i < rows.size(); ++i)
			expect_values(rows[i]["values"],
				      {{"tps", intervals[i].tps},
				       {"await_ms", intervals[i].await_ms},
				       {"req_kB", intervals[i].req_kB},
				       {"util_pct", intervals[i].util_pct},
				       {"queue", intervals[i].queue}},
				      "interval " + std::to_string(i));

		// The window as one interval of 35 s: ios 500, times 1000 + 2000
		// (discards included), sectors 2000 + 3600, busy 9500, queue 12500.
		auto avg = of(r, "average", "disk");
		ASSERT_EQ(avg.size(), 1u) << r.out;
		expect_values(avg[0]["values"],
			      {{"tps", 500.0 / 35},
			       {"await_ms", 3000.0 / 500},
			       {"req_kB", 5600.0 / 2 / 500},
			       {"util_pct", 100 * 9500.0 / 35000},
			       {"queue", 12500.0 / 35000}},
			      "average");
		expect_values(avg[0]["min"], {{"await_ms", 5}, {"util_pct", 10}, {"queue", 0.1}}, "min");
		expect_values(avg[0]["max"], {{"await_ms", 10}, {"util_pct", 50}, {"queue", 0.5}}, "max");

		// Swap: 25 %, none, 75 % at the intervals' ends; swap_used 250, 0,
		// 1500 kB.
		auto mem = of(r, "interval", "memory");
		ASSERT_EQ(mem.size(), 3u) << r.out;
		expect_values(mem[0]["values"], {{"swap_used_pct", 25}, {"swap_used", 250}}, "memory 0");
		expect_values(mem[1]["values"], {{"swap_used_pct", NONE}, {"swap_used", 0}}, "memory 1");
		expect_values(mem[2]["values"], {{"swap_used_pct", 75}, {"swap_used", 1500}}, "memory 2");
		auto mavg = of(r, "average", "memory");
		ASSERT_EQ(mavg.size(), 1u) << r.out;
		expect_values(mavg[0]["values"], {{"swap_used_pct", 50}, {"swap_used", 1750.0 / 3}}, "memory average");
		expect_values(mavg[0]["min"], {{"swap_used_pct", 25}}, "memory min");
		expect_values(mavg[0]["max"], {{"swap_used_pct", 75}}, "memory max");
	}
}

} // namespace
