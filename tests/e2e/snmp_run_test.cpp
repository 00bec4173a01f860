// lorv -S SNMP,IPV6 on a fixture /proc, read back through lorvdump.
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

// Runs lorv on fixture counters and checks that they reach the recorded file unchanged. Each table
// row names an activity, one of its fields and the number expected there. The test writes a file
// with two samples, reads it back as JSON, picks out the sample records and compares every row
// with both.
struct expected_value {
	const char *activity;
	const char *field;
	uint64_t value;
};

// tests/fixtures/snmp/csum: value n of the Ip, Icmp, Tcp and Udp lines is
// 100+n, 200+n, 300+n and 400+n, line n of snmp6 holds 1000+n.
const expected_value expected[] = {
	{"A_NET_IP", "InReceives", 103},
	{"A_NET_IP", "FragCreates", 119},
	{"A_NET_EIP", "InHdrErrors", 104},
	{"A_NET_EIP", "FragFails", 118},
	{"A_NET_ICMP", "InMsgs", 201},
	{"A_NET_ICMP", "OutMsgs", 215},
	{"A_NET_ICMP", "OutAddrMaskReps", 227},
	{"A_NET_EICMP", "InErrors", 202},
	{"A_NET_EICMP", "OutErrors", 216},
	{"A_NET_EICMP", "OutRedirects", 221},
	{"A_NET_TCP", "ActiveOpens", 305},
	{"A_NET_TCP", "OutSegs", 311},
	{"A_NET_ETCP", "AttemptFails", 307},
	{"A_NET_ETCP", "OutRsts", 314},
	{"A_NET_UDP", "InDatagrams", 401},
	{"A_NET_UDP", "OutDatagrams", 404},
	{"A_NET_IP6", "Ip6InReceives", 1001},
	{"A_NET_IP6", "Ip6FragCreates", 1020},
	{"A_NET_EIP6", "Ip6InTruncatedPkts", 1007},
	{"A_NET_ICMP6", "Icmp6InMsgs", 1033},
	{"A_NET_ICMP6", "Icmp6OutNeighborAdvertisements", 1065},
	{"A_NET_EICMP6", "Icmp6InErrors", 1034},
	{"A_NET_EICMP6", "Icmp6OutPktTooBigs", 1054},
	{"A_NET_UDP6", "Udp6InDatagrams", 1072},
	{"A_NET_UDP6", "Udp6InErrors", 1074},
};

TEST(SnmpRun, RecordsTheFixtureCountersInEverySample)
{
	LORV_REQUIRE_NAMESPACES();
	fixture_root r;
	r.copy_fixture("snmp/csum");
	r.write("/proc/stat", "cpu  1 2 3 4 5 6 7 8 9 10\ncpu0 1 2 3 4 5 6 7 8 9 10\nctxt 5\n");
	r.write("/proc/uptime", "100.25 90.00\n");
	temp_dir t;
	std::string out = t.file("sa");
	run_result res = run_isolated({"lorv", "-S", "SNMP,IPV6", "1", "2", out},
				      {.mounts = {{r.host_path("/proc"), "/proc"}}});
	ASSERT_EQ(res.status, 0) << res.err;

	nlohmann::json dump = dump_json(out);
	EXPECT_TRUE(dump["complete"].get<bool>());
	// These point into dump, so it has to outlive them and its records must not change; the loop
	// binds by reference because the address of a copy would dangle.
	std::vector<const nlohmann::json *> samples;
	for (const nlohmann::json &rec : dump["records"])
		if (rec["type"] == "sample")
			samples.push_back(&rec);
	ASSERT_EQ(samples.size(), 2u);
	// The fixture stays the same between samples, so both must hold the raw counters, not
	// differences: InReceives is 103, value 3 of the Ip line, each time.
	for (const nlohmann::json *s : samples) {
		const nlohmann::json &data = (*s)["data"];
		for (const expected_value &e : expected) {
			SCOPED_TRACE(std::string(e.activity) + " " + e.field);
			// Checked before indexing, since operator[] on a const JSON object must not be given
			// an absent key. The size check likewise guards item 0.
			ASSERT_TRUE(data.contains(e.activity));
			ASSERT_EQ(data[e.activity].size(), 1u);
			EXPECT_EQ(data[e.activity][0][e.field].get<uint64_t>(), e.value);
		}
	}
}

} // namespace
