// Interrupts, pressure and softnet through the real lorv and lorvdump, on
// the two-processor kirq fixture tree.
#include <string>

#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

// Returns a pointer into dump, not a copy, so the document must outlive it; null when no record is
// a sample.
const nlohmann::json *first_sample(const nlohmann::json &dump)
{
	for (const nlohmann::json &rec : dump["records"])
		if (rec["type"] == "sample")
			return &rec;
	return nullptr;
}

TEST(KernelIrqEndToEnd, FixtureValuesReachTheFile)
{
	LORV_REQUIRE_NAMESPACES();
	fixture_root r;
	r.copy_fixture("kirq");
	temp_dir out;
	const std::string file = out.file("kx");
	// The processor directory is mounted along with /proc so that the per-processor items follow
	// the fixture's two processors, not the host's.
	run_result res = run_isolated({"lorv", "-S", "INT", "1", "1", file},
				      {.mounts = {{r.host_path("/proc"), "/proc"},
						  {r.host_path("/sys/devices/system/cpu"),
						   "/sys/devices/system/cpu"}}});
	ASSERT_EQ(res.status, 0) << res.err;

	nlohmann::json dump = dump_json(file);
	EXPECT_TRUE(dump["complete"].get<bool>());
	const nlohmann::json *s = first_sample(dump);
	ASSERT_NE(s, nullptr) << dump.dump(1);
	const nlohmann::json &data = (*s)["data"];

	// items x items2 records, items in order, sub-items within each.
	const nlohmann::json &irq = data["A_IRQ"];
	// Three rows of three: row 0 totals both processors, rows 1 and 2 are one processor each, and
	// the columns are sum, 0 and NMI. So 33 = 11 + 22 down the first column, and 33 = 30 + 3 along
	// the first row. Names are expected in row 0 alone.
	ASSERT_EQ(irq.size(), 9u) << irq.dump();
	const unsigned counts[9] = {33, 30, 3, 11, 10, 1, 22, 20, 2};
	const char *names[9] = {"sum", "0", "NMI", "", "", "", "", "", ""};
	for (size_t i = 0; i < 9; ++i) {
		EXPECT_EQ(irq[i]["irq_count"], counts[i]) << i;
		EXPECT_EQ(irq[i]["irq_name"], names[i]) << i;
	}

	// Averages are percentages held as whole hundredths, so 110 stands for 1.10.
	const nlohmann::json &cpu = data["A_PSI_CPU"].at(0);
	EXPECT_EQ(cpu["some_stall_us"], 950);
	EXPECT_EQ(cpu["some_avg10"], 0);
	EXPECT_EQ(cpu["some_avg60"], 3);
	EXPECT_EQ(cpu["some_avg300"], 110);
	const nlohmann::json &io = data["A_PSI_IO"].at(0);
	EXPECT_EQ(io["some_stall_us"], 3000);
	EXPECT_EQ(io["some_avg10"], 150);
	EXPECT_EQ(io["full_stall_us"], 1200);
	EXPECT_EQ(io["full_avg60"], 10);
	// The memory file has no "full" line.
	const nlohmann::json &mem = data["A_PSI_MEM"].at(0);
	EXPECT_EQ(mem["some_stall_us"], 4242);
	EXPECT_EQ(mem["some_avg10"], 205);
	EXPECT_EQ(mem["full_stall_us"], 0);
	EXPECT_EQ(mem["full_avg10"], 0);

	const nlohmann::json &soft = data["A_NET_SOFT"];
	// One entry more than there are processors. Unlike row 0 of A_IRQ, entry 0 holds no total: it
	// stays 0, not 266 + 4095 = 4361.
	ASSERT_EQ(soft.size(), 3u) << soft.dump();
	EXPECT_EQ(soft[0]["packets_processed"], 0);
	EXPECT_EQ(soft[1]["packets_processed"], 266);
	EXPECT_EQ(soft[1]["backlog_length"], 5);
	EXPECT_EQ(soft[2]["packets_processed"], 4095);
	EXPECT_EQ(soft[2]["squeeze_count"], 16);
}

TEST(KernelIrqEndToEnd, PressureAsARegularFileDropsThePressureActivities)
{
	LORV_REQUIRE_NAMESPACES();
	fixture_root r;
	r.copy_fixture("kirq");
	// The directory has to go first, since a regular file cannot be created under a name it still
	// holds.
	r.remove("/proc/pressure");
	r.write("/proc/pressure", "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
	temp_dir out;
	const std::string file = out.file("kx");
	run_result res = run_isolated({"lorv", "1", "1", file},
				      {.mounts = {{r.host_path("/proc"), "/proc"},
						  {r.host_path("/sys/devices/system/cpu"),
						   "/sys/devices/system/cpu"}}});
	ASSERT_EQ(res.status, 0) << res.err;
	nlohmann::json dump = dump_json(file);
	// Guards against a hollow pass: with an empty activity list the loop below would check
	// nothing.
	bool softnet = false;
	for (const nlohmann::json &act : dump["activities"]) {
		std::string name = act["name"];
		EXPECT_TRUE(name.rfind("A_PSI_", 0) != 0) << name << " still recorded";
		softnet |= name == "A_NET_SOFT";
	}
	EXPECT_TRUE(softnet);
}

} // namespace
