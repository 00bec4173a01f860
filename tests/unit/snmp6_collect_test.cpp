#include "collectors/net/snmp6.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/unit/snmp_test_util.h"

namespace {

using snmp_test::expect_line_cases;
using snmp_test::expect_zero_records;
using snmp_test::line_case;
using snmp_test::one_record;
using snmp_test::source_case;

// What one activity's record must hold: the id selects what is collected, the layout turns a field
// name into its value. The names must be spelled as in the layout, which here are the keys of the
// file itself.
struct expected_record {
	uint32_t id;
	const record_layout *layout;
	std::vector<std::pair<const char *, uint64_t>> fields;
};

// The fixture's snmp6 file holds 1000+n on its line n, in the key order
// of a 6.x kernel.
const std::vector<expected_record> &fixture_expectations()
{
	static const std::vector<expected_record> e = {
		{A_NET_IP6,
		 &net_ip6_layout,
		 {
		  {"Ip6InReceives", 1001}, {"Ip6OutForwDatagrams", 1010}, {"Ip6InDelivers", 1009},
		  {"Ip6OutRequests", 1011}, {"Ip6ReasmReqds", 1015}, {"Ip6ReasmOKs", 1016},
		  {"Ip6InMcastPkts", 1021}, {"Ip6OutMcastPkts", 1022}, {"Ip6FragOKs", 1018},
		  {"Ip6FragCreates", 1020}}},
		{A_NET_EIP6,
		 &net_eip6_layout,
		 {
		  {"Ip6InHdrErrors", 1002}, {"Ip6InAddrErrors", 1005}, {"Ip6InUnknownProtos", 1006},
		  {"Ip6InTooBigErrors", 1003}, {"Ip6InDiscards", 1008}, {"Ip6OutDiscards", 1012},
		  {"Ip6InNoRoutes", 1004}, {"Ip6OutNoRoutes", 1013}, {"Ip6ReasmFails", 1017},
		  {"Ip6FragFails", 1019}, {"Ip6InTruncatedPkts", 1007}}},
		{A_NET_ICMP6,
		 &net_icmp6_layout,
		 {
		  {"Icmp6InMsgs", 1033}, {"Icmp6OutMsgs", 1035}, {"Icmp6InEchos", 1042},
		  {"Icmp6InEchoReplies", 1043}, {"Icmp6OutEchoReplies", 1058}, {"Icmp6InGroupMembQueries", 1044},
		  {"Icmp6InGroupMembResponses", 1045}, {"Icmp6OutGroupMembResponses", 1060}, {"Icmp6InGroupMembReductions", 1046},
		  {"Icmp6OutGroupMembReductions", 1061}, {"Icmp6InRouterSolicits", 1047}, {"Icmp6OutRouterSolicits", 1062},
		  {"Icmp6InRouterAdvertisements", 1048}, {"Icmp6InNeighborSolicits", 1049}, {"Icmp6OutNeighborSolicits", 1064},
		  {"Icmp6InNeighborAdvertisements", 1050}, {"Icmp6OutNeighborAdvertisements", 1065}}},
		{A_NET_EICMP6,
		 &net_eicmp6_layout,
		 {
		  {"Icmp6InErrors", 1034}, {"Icmp6InDestUnreachs", 1038}, {"Icmp6OutDestUnreachs", 1053},
		  {"Icmp6InTimeExcds", 1040}, {"Icmp6OutTimeExcds", 1055}, {"Icmp6InParmProblems", 1041},
		  {"Icmp6OutParmProblems", 1056}, {"Icmp6InRedirects", 1051}, {"Icmp6OutRedirects", 1066},
		  {"Icmp6InPktTooBigs", 1039}, {"Icmp6OutPktTooBigs", 1054}}},
		{A_NET_UDP6,
		 &net_udp6_layout,
		 {
		  {"Udp6InDatagrams", 1072}, {"Udp6OutDatagrams", 1075}, {"Udp6NoPorts", 1073},
		  {"Udp6InErrors", 1074}}},
	};
	return e;
}

// The ids for the test of unusable sources; an activity added to the expectations above needs its
// id here too.
const uint32_t snmp6_ids[] = {A_NET_IP6, A_NET_EIP6, A_NET_ICMP6, A_NET_EICMP6, A_NET_UDP6};

TEST(CollectSnmp6, FixtureValuesLandInTheirFields)
{
	fixture_root r;
	r.copy_fixture("snmp/csum");
	for (const expected_record &e : fixture_expectations()) {
		SCOPED_TRACE(e.layout->name);
		// The loop below visits only the names listed in the expectations, so a field added to the
		// layout alone would go unchecked. Comparing the counts first catches that.
		ASSERT_EQ(e.fields.size(), e.layout->fields.size());
		one_record rec;
		rec.collect(e.id);
		for (const auto &[name, value] : e.fields)
			EXPECT_EQ(rec(*e.layout, name), value) << name;
	}
}

// The fixture's lines in reverse order give the same records.
TEST(CollectSnmp6, KeysInAnyOrder)
{
	// Read straight from the source tree rather than through copy_fixture, because the text is
	// rearranged before it is written under the root.
	std::string forward = read_file(std::string(LORV_SOURCE_DIR) +
					"/tests/fixtures/snmp/csum/proc/net/snmp6");
	// With no text, every comparison below would fail; stopping here points at the input instead.
	ASSERT_FALSE(forward.empty());
	std::vector<std::string> lines;
	// Each piece keeps its newline, so the pieces can be joined in any order and still be separate
	// lines. For "a 1\nb 2\n" the first newline is at 3, giving "a 1\n", and the search goes on at
	// 4. Text after the last newline would be dropped.
	for (size_t pos = 0, nl; (nl = forward.find('\n', pos)) != std::string::npos; pos = nl + 1)
		lines.push_back(forward.substr(pos, nl + 1 - pos));
	std::string reversed;
	for (auto it = lines.rbegin(); it != lines.rend(); ++it)
		reversed += *it;

	fixture_root r;
	r.write("/proc/net/snmp6", reversed);
	// The expected values are unchanged although each key now stands on another line, so a reader
	// that counted lines instead of comparing keys would fail here.
	for (const expected_record &e : fixture_expectations()) {
		SCOPED_TRACE(e.layout->name);
		one_record rec;
		rec.collect(e.id);
		for (const auto &[name, value] : e.fields)
			EXPECT_EQ(rec(*e.layout, name), value) << name;
	}
}

// Where a 128-byte read cuts a line: the first 127 characters of this
// Udp6InDatagrams line end after "123".
std::string split_line()
{
	// The key with its blank takes 16 characters, so 127 - 16 - 3 = 108 more blanks put "123" at
	// positions 125 to 127. The rest, "456\n", falls outside the first read, and the expected
	// value is 123 rather than 123456.
	std::string key = "Udp6InDatagrams ";
	return key + std::string(127 - key.size() - 3, ' ') + "123456\n";
}

TEST(CollectSnmp6, Lines)
{
	const line_case cases[] = {
		{"a longer key with the same start is another key",
		 "Ip6InReceivesX 7\nIp6InReceives 5\nIp6InReceivesExtra 9\n",
		 A_NET_IP6,
		 &net_ip6_layout,
		 {{"Ip6InReceives", 5}}},
		{"a longer key alone leaves the field zero",
		 "Icmp6InErrorsX                  \t9\nIcmp6InErrorsY 8\n",
		 A_NET_EICMP6,
		 &net_eicmp6_layout,
		 {{"Icmp6InErrors", 0}}},
		{"UdpLite6 keys are not Udp6 keys",
		 "UdpLite6InDatagrams 9\nUdpLite6NoPorts 9\nUdp6InDatagrams 3\n",
		 A_NET_UDP6,
		 &net_udp6_layout,
		 {{"Udp6InDatagrams", 3}, {"Udp6NoPorts", 0}}},
		{"blanks and a tab before the value",
		 "Udp6NoPorts    \t \t42\n",
		 A_NET_UDP6,
		 &net_udp6_layout,
		 {{"Udp6NoPorts", 42}}},
		{"a key followed directly by a tab does not match",
		 "Udp6NoPorts\t42\n",
		 A_NET_UDP6,
		 &net_udp6_layout,
		 {{"Udp6NoPorts", 0}}},
		{"the later of two lines wins",
		 "Udp6InErrors 1\nUdp6InErrors 2\n",
		 A_NET_UDP6,
		 &net_udp6_layout,
		 {{"Udp6InErrors", 2}}},
		{"a line without a number leaves the field as it was",
		 "Udp6InErrors 1\nUdp6InErrors   x\nUdp6OutDatagrams \n",
		 A_NET_UDP6,
		 &net_udp6_layout,
		 {{"Udp6InErrors", 1}, {"Udp6OutDatagrams", 0}}},
		{"long fields keep 64 bits and saturate above",
		 "Icmp6InMsgs 4294967296\nIcmp6OutMsgs 4294967295\nIcmp6InEchos 99999999999999999999999\n",
		 A_NET_ICMP6,
		 &net_icmp6_layout,
		 {{"Icmp6InMsgs", 4294967296u},
		  {"Icmp6OutMsgs", 4294967295u},
		  {"Icmp6InEchos", 18446744073709551615u}}},
		{"64-bit fields keep the whole value",
		 "Ip6InReceives 5000000000\nIp6InDelivers 18446744073709551615\n",
		 A_NET_IP6,
		 &net_ip6_layout,
		 {{"Ip6InReceives", 5000000000u}, {"Ip6InDelivers", 18446744073709551615u}}},
		{"64-bit error fields keep the whole value",
		 "Ip6InHdrErrors 4294967296\n",
		 A_NET_EIP6,
		 &net_eip6_layout,
		 {{"Ip6InHdrErrors", 4294967296u}}},
		{"a line longer than the buffer is cut at 127 characters",
		 split_line(),
		 A_NET_UDP6,
		 &net_udp6_layout,
		 {{"Udp6InDatagrams", 123}}},
		{"the rest of a long line is no key",
		 std::string(127, 'x') + "Udp6InErrors 5\n" + std::string(200, ' ') + "Udp6NoPorts 6\n",
		 A_NET_UDP6,
		 &net_udp6_layout,
		 {{"Udp6InErrors", 0}, {"Udp6NoPorts", 0}}},
		{"a line after a long line is read",
		 std::string(300, 'x') + "\nUdp6NoPorts 6\n",
		 A_NET_UDP6,
		 &net_udp6_layout,
		 {{"Udp6NoPorts", 6}}},
		{"a file cut in the last value",
		 "Udp6InErrors 1\nUdp6NoPorts 12",
		 A_NET_UDP6,
		 &net_udp6_layout,
		 {{"Udp6InErrors", 1}, {"Udp6NoPorts", 12}}},
		{"a NUL byte ends the line",
		 std::string("Udp6InErrors 12\0 34\nUdp6No\0Ports 5\n", 34),
		 A_NET_UDP6,
		 &net_udp6_layout,
		 {{"Udp6InErrors", 12}, {"Udp6NoPorts", 0}}},
	};
	expect_line_cases("/proc/net/snmp6", cases);
}

TEST(CollectSnmp6, UnusableSourcesLeaveRecordsZero)
{
	// The text matters only for the file kind; the other two kinds leave it empty. In the NUL case
	// a good Ip6InReceives line follows a NUL, so its line counts as ending before the key begins.
	const source_case cases[] = {
		{"missing", source_case::none, ""},
		{"a directory", source_case::directory, ""},
		{"empty", source_case::file, ""},
		{"NUL bytes", source_case::file, std::string("\0Ip6InReceives 5\n\0\0", 19)},
		{"one endless line", source_case::file, std::string(200000, '7')},
		{"keys without blank", source_case::file, "Ip6InReceives\nUdp6NoPorts:5\nIcmp6InMsgs=5\n"},
		{"the IPv4 file's format", source_case::file, "Ip: InReceives\nIp: 5\n"},
	};
	// The last argument is an empty function because the tests here have no chosen format to
	// reset; the snmp tests pass reset_icmp_formats in its place.
	expect_zero_records("/proc/net/snmp6", cases, snmp6_ids, [] {});
}

} // namespace
