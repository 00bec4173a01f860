// The real lorv records the network activities of this area from a fixture
// tree over /proc and /sys; lorvdump shows what went into the file.
#include <map>
#include <string>

#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

using nlohmann::json;

// The item whose key field holds name, or null.
const json *find_item(const json &items, const char *key, const std::string &name)
{
	// An item without the key reads as "", so it can match only an empty name. The pointer
	// returned points into items, which must outlive it.
	for (const json &it : items)
		if (it.value(key, "") == name)
			return &it;
	return nullptr;
}

// Checks only the fields listed in want; others in the item are ignored. A failed ASSERT leaves
// this helper alone, so the calling test goes on to its next item.
void expect_item(const json *item, const std::map<std::string, uint64_t> &want,
		 const std::string &what)
{
	ASSERT_NE(item, nullptr) << what;
	for (const auto &[field, value] : want) {
		// Checked first because at() throws on a missing field, which would end the test without
		// naming the item.
		ASSERT_TRUE(item->contains(field)) << what << ": " << field << " in " << item->dump();
		EXPECT_EQ(item->at(field).get<uint64_t>(), value) << what << ": " << field;
	}
}

TEST(NetDevE2e, NetworkActivitiesFromTheFixtureTree)
{
	LORV_REQUIRE_NAMESPACES();
	fixture_root r;
	r.copy_fixture("netdev");
	// The mount below hides the real /proc, so uptime and processor counters have to come from
	// this tree.
	r.write("/proc/uptime", "3605.25 7000.00\n");
	r.write("/proc/stat", "cpu  10 0 10 100 0 0 0 0 0 0\ncpu0 10 0 10 100 0 0 0 0 0 0\n"
			      "ctxt 100\nprocesses 10\n");
	r.mkdir("/sys/class/net/lo");
	temp_dir out;
	std::string file = out.file("sa");

	run_result res = run_isolated(
		{"lorv", "-S", "A_NULL,A_NET_DEV,A_NET_EDEV,A_NET_SOCK,A_NET_SOCK6,A_NET_NFS,A_NET_NFSD,A_NET_FC",
		 "1", "2", file},
		// The whole of /sys/class: a machine without Fibre Channel has no
		// fc_host directory to mount over.
		{.mounts = {{r.host_path("/proc"), "/proc"}, {r.host_path("/sys/class"), "/sys/class"}}});
	ASSERT_EQ(res.status, 0) << res.err;

	json dump = dump_json(file);
	ASSERT_TRUE(dump.value("complete", false));
	// Keyed by name, so the order of activities in the file does not matter, but a missing or
	// extra one fails the comparison. A_NULL is asked for above and must not be listed.
	std::map<std::string, int> items;
	for (const json &a : dump.at("activities"))
		items[a.at("name").get<std::string>()] = a.at("items").get<int>();
	EXPECT_EQ(items, (std::map<std::string, int>{{"A_NET_DEV", 3}, {"A_NET_EDEV", 3},
						     {"A_NET_NFS", 1}, {"A_NET_NFSD", 1},
						     {"A_NET_SOCK", 1}, {"A_NET_SOCK6", 1},
						     {"A_NET_FC", 2}}));

	// Counted so that a dump without samples cannot pass by skipping the loop. The tree stays
	// unchanged between samples, so both must hold the same values.
	int samples = 0;
	for (const json &rec : dump.at("records")) {
		if (rec.at("type") != "sample")
			continue;
		++samples;
		const json &d = rec.at("data");
		// The size is asserted before [0], since indexing a const array past its end is undefined.
		ASSERT_EQ(d.at("A_NET_DEV").size(), 3u);
		EXPECT_EQ(d.at("A_NET_DEV")[0].at("interface"), "lo");
		// 6183645217 is above 4294967295, so a counter cut to 32 bits would show 1888677921 here.
		expect_item(find_item(d.at("A_NET_DEV"), "interface", "eth0"),
			    {{"rx_bytes", 6183645217u}, {"rx_packets", 4812751}, {"tx_packets", 1908},
			     {"tx_compressed", 9}, {"duplex", 2}, {"speed", 1000}},
			    "eth0");
		expect_item(find_item(d.at("A_NET_DEV"), "interface", "wlan0"), {{"duplex", 0}, {"speed", 0}},
			    "wlan0");
		expect_item(find_item(d.at("A_NET_EDEV"), "interface", "eth0"),
			    {{"rx_errs", 3}, {"tx_colls", 4}, {"tx_carrier", 1}}, "eth0 errors");
		expect_item(&d.at("A_NET_SOCK")[0],
			    {{"sockets_used", 295}, {"tcp_in_use", 8}, {"tcp_time_wait", 2}}, "sockstat");
		expect_item(&d.at("A_NET_SOCK6")[0], {{"tcp6_in_use", 4}, {"raw6_in_use", 1}}, "sockstat6");
		expect_item(&d.at("A_NET_NFS")[0],
			    {{"rpc_calls", 1530}, {"read_calls", 66}, {"getattr_calls", 344}}, "nfs");
		expect_item(&d.at("A_NET_NFSD")[0],
			    {{"cache_misses", 3061}, {"read_calls", 33}, {"write_calls", 16}}, "nfsd");
		ASSERT_EQ(d.at("A_NET_FC").size(), 2u);
		// 0x1b2f3 is 111347; 0xffffffff is the largest 32-bit value and must come back as
		// 4294967295.
		expect_item(find_item(d.at("A_NET_FC"), "host_name", "host0"),
			    {{"rx_frames", 0x1b2f3}, {"rx_words", 0xffffffff}}, "host0");
		expect_item(find_item(d.at("A_NET_FC"), "host_name", "host3"), {{"tx_frames", 31}},
			    "host3");
	}
	EXPECT_EQ(samples, 2);
}

} // namespace
