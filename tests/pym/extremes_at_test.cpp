// Where each value's minimum and maximum were: the end of the first
// interval that had it, the same whether the file is read in batches or
// as a stream, and 0 for a value that had none.
#include <map>
#include <string>

#include "tests/pym/pym_support.h"
#include "tools/common/input.h"
#include "tools/pym/feed.h"
#include "tools/pym/model.h"

using namespace pymt;

namespace {

constexpr int64_t T0 = 1766484000;
constexpr int INTERVALS = 70; // more than two batches

struct extremes {
	std::optional<double> min, max;
	int64_t min_at = 0, max_at = 0;
};

// The averages of a section's only item, by value name.
std::map<std::string, extremes> extremes_of(const std::string &path, const char *section, bool batched)
{
	pym::model_options o;
	std::string bad;
	EXPECT_TRUE(pym::resolve_sections(section, o.sections, bad)) << bad;
	o.batch = batched;
	o.rows = false;
	std::map<std::string, extremes> out;
	pym::report_sink sink;
	sink.average = [&](const pym::average_row &r) {
		EXPECT_EQ(r.min_at.size(), r.section->values.size());
		EXPECT_EQ(r.max_at.size(), r.section->values.size());
		for (size_t i = 0; i < r.section->values.size(); ++i)
			out[r.section->values[i].name] = {r.min[i], r.max[i], r.min_at[i], r.max_at[i]};
	};
	pym::model_ptr m = pym::model_create(o, sink);
	input_source src;
	EXPECT_TRUE(open_input(path, src)) << path;
	EXPECT_EQ(pym::feed_input(*m, src, {}), pym::EXIT_OK);
	close_input(src);
	pym::model_finish(*m);
	return out;
}

TEST(PymExtremes, FirstIntervalOfEachMinimumAndMaximum)
{
	temp_dir dir;
	std::string path = dir.path() + "/extremes.kx";
	{
		kx_file k(path, {{A_MEMORY}, {A_PCSW}});
		uint64_t switches = 1000;
		for (int i = 0; i <= INTERVALS; ++i) {
			// Interval i ends at T0 + i.  mem_free: 100, with 7 at the
			// ends of intervals 3 and 20 and 500 at 35 and 38.
			uint64_t free_kb = i == 3 || i == 20 ? 7 : (i == 35 || i == 38 ? 500 : 100);
			k.set(A_MEMORY, 0, "mem_free", free_kb);
			// context_switches: 10 a second, 2 in intervals 5 and 50,
			// 90 in 41 and 66.
			switches += i == 5 || i == 50 ? 2 : (i == 41 || i == 66 ? 90 : 10);
			k.set(A_PCSW, 0, "context_switches", switches);
			// processes_created goes down every interval: a reset, so
			// no interval has a value.
			k.set(A_PCSW, 0, "processes_created", 1000000 - static_cast<uint64_t>(i));
			k.sample(1000 + 100 * static_cast<uint64_t>(i), T0 + i);
		}
	}
	for (bool batched : {true, false}) {
		SCOPED_TRACE(batched ? "batches" : "stream");
		auto mem = extremes_of(path, "memory", batched);
		auto pcsw = extremes_of(path, "pcsw", batched);
		ASSERT_TRUE(mem.count("mem_free") && pcsw.count("context_switches") &&
			    pcsw.count("processes_created"));
		// Interval 0 has no start: the first interval ends at T0 + 1.
		const extremes &f = mem["mem_free"];
		EXPECT_EQ(f.min, 7.0);
		EXPECT_EQ(f.min_at, T0 + 3);
		EXPECT_EQ(f.max, 500.0);
		EXPECT_EQ(f.max_at, T0 + 35);
		const extremes &c = pcsw["context_switches"];
		EXPECT_EQ(c.min, 2.0);
		EXPECT_EQ(c.min_at, T0 + 5);
		EXPECT_EQ(c.max, 90.0);
		EXPECT_EQ(c.max_at, T0 + 41);
		const extremes &p = pcsw["processes_created"];
		EXPECT_FALSE(p.min.has_value());
		EXPECT_EQ(p.min_at, 0);
		EXPECT_EQ(p.max_at, 0);
	}
}

} // namespace
