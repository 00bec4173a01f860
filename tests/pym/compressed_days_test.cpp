// A directory of daily files of which some are compressed (NAME.zst, as
// the collector leaves finished days): read like the plain ones, in time
// order, and a day found both plain and compressed read once, plain.
#include <cstdlib>

#include "tests/pym/pym_support.h"

using namespace pymt;

namespace {

constexpr int64_t T0 = 1766484000; // 2025-12-23T10:00:00Z

// A day of A_PCSW samples 10 seconds apart, its head created at created.
void write_day(const std::string &path, int64_t created, std::initializer_list<uint64_t> switches)
{
	{
		kx_file k(path, {{A_CPU, 1}, {A_PCSW}});
		uint64_t n = 0;
		for (uint64_t s : switches) {
			k.set(A_PCSW, 0, "context_switches", s);
			k.sample(100 + 1000 * n, created + 10 * static_cast<int64_t>(n));
			++n;
		}
	}
	set_created(path, created);
}

void compress(const std::string &from, const std::string &to)
{
	ASSERT_EQ(std::system(("zstd -q -f -o '" + to + "' '" + from + "'").c_str()), 0) << "zstd";
}

std::vector<double> pcsw_rates(const pym_run &r)
{
	std::vector<double> v;
	for (const nlohmann::json &j : of(r, "interval", "pcsw"))
		v.push_back(j["values"]["context_switches"].get<double>());
	return v;
}

TEST(PymInputs, DirectoryOfAPlainAndACompressedDay)
{
	temp_dir d;
	const std::string y = d.file("kx20251222"), t = d.file("kx23");
	write_day(y, T0 - 86400, {0, 1000, 2000});
	write_day(d.file("plain-kx23"), T0, {0, 3000});
	compress(d.file("plain-kx23"), t + ".zst");
	std::remove(d.file("plain-kx23").c_str());
	const std::vector<std::string> window = {
		"--json", "-a", "pcsw", "--since", "2025-12-22T00:00Z", "--until", "2025-12-24T00:00Z"};

	std::vector<std::string> args = window;
	args.push_back(d.path());
	pym_run r = run_pym(args);
	ASSERT_EQ(r.status, 0) << r.err;
	// The plain day (100 a second twice), then the compressed one (300),
	// a series each.
	EXPECT_EQ(pcsw_rates(r), (std::vector<double>{100, 100, 300})) << r.out;
	EXPECT_EQ(of(r, "restart").size(), 1u) << r.out;
	// Only the compressed day is in this window.
	pym_run one = run_pym({"--json", "-a", "pcsw", "--since", "2025-12-23T00:00Z", d.path()});
	ASSERT_EQ(one.status, 0) << one.err;
	EXPECT_EQ(pcsw_rates(one), (std::vector<double>{300})) << one.out;

	// The same day plain beside its compressed copy (the compression was
	// stopped before it removed the plain file): the plain one is read,
	// and the day only once.  Its counters differ here to tell which.
	write_day(t, T0, {0, 5000});
	pym_run twin = run_pym(args);
	ASSERT_EQ(twin.status, 0) << twin.err;
	EXPECT_EQ(pcsw_rates(twin), (std::vector<double>{100, 100, 500})) << twin.out;
	EXPECT_EQ(of(twin, "restart").size(), 1u) << twin.out;

	// A damaged compressed day: what comes before the damage, then a
	// message naming the file, status 1.
	std::remove(t.c_str());
	std::string z = read_file(t + ".zst");
	dft::spit(t + ".zst", z.substr(0, z.size() - 4));
	pym_run damaged = run_pym(args);
	EXPECT_EQ(damaged.status, 1) << damaged.err;
	EXPECT_NE(damaged.err.find(t + ".zst"), std::string::npos) << damaged.err;
	EXPECT_GE(pcsw_rates(damaged).size(), 2u) << damaged.out;
}

} // namespace
