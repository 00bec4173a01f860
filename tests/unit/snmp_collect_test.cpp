#include "collectors/net/snmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/unit/snmp_test_util.h"

namespace {

using snmp_test::expect_line_cases;
using snmp_test::expect_zero_records;
using snmp_test::line_case;
using snmp_test::one_record;
using snmp_test::source_case;

// One field with its expected value in each of the two fixture trees. The columns differ only for
// Icmp values that stand after InCsumErrors.
struct expected_field {
	const char *name;
	uint64_t without_csum; // kernel before InCsumErrors in the Icmp heading
	// One more than without_csum where InCsumErrors comes earlier in the line: InDestUnreachs is
	// value 3 (203) without it and value 4 (204) with it.
	uint64_t with_csum;
};

// The activity to collect, the layout that finds its fields by name, and the values they must
// have. The snmp6 tests have a type of the same name with other members; the unnamed namespace
// keeps the two apart.
struct expected_record {
	uint32_t id;
	const record_layout *layout;
	std::vector<expected_field> fields;
};

// The fixture trees number value n of the Ip, Icmp, Tcp and Udp lines as
// 100+n, 200+n, 300+n and 400+n.
const std::vector<expected_record> &fixture_expectations()
{
	// The list follows the records, not the file, so neighbours here may be far apart in the line.
	// InMsgs and InErrors stand before InCsumErrors and have equal columns, while the other Icmp
	// fields move by one, as OutMsgs does from 214 to 215.
	static const std::vector<expected_record> e = {
		{A_NET_IP, &net_ip_layout,
		 {{"InReceives", 103, 103},
		  {"ForwDatagrams", 106, 106},
		  {"InDelivers", 109, 109},
		  {"OutRequests", 110, 110},
		  {"ReasmReqds", 114, 114},
		  {"ReasmOKs", 115, 115},
		  {"FragOKs", 117, 117},
		  {"FragCreates", 119, 119}}},
		{A_NET_EIP, &net_eip_layout,
		 {{"InHdrErrors", 104, 104},
		  {"InAddrErrors", 105, 105},
		  {"InUnknownProtos", 107, 107},
		  {"InDiscards", 108, 108},
		  {"OutDiscards", 111, 111},
		  {"OutNoRoutes", 112, 112},
		  {"ReasmFails", 116, 116},
		  {"FragFails", 118, 118}}},
		{A_NET_ICMP, &net_icmp_layout,
		 {{"InMsgs", 201, 201},
		  {"OutMsgs", 214, 215},
		  {"InEchos", 208, 209},
		  {"InEchoReps", 209, 210},
		  {"OutEchos", 221, 222},
		  {"OutEchoReps", 222, 223},
		  {"InTimestamps", 210, 211},
		  {"InTimestampReps", 211, 212},
		  {"OutTimestamps", 223, 224},
		  {"OutTimestampReps", 224, 225},
		  {"InAddrMasks", 212, 213},
		  {"InAddrMaskReps", 213, 214},
		  {"OutAddrMasks", 225, 226},
		  {"OutAddrMaskReps", 226, 227}}},
		{A_NET_EICMP, &net_eicmp_layout,
		 {{"InErrors", 202, 202},
		  {"OutErrors", 215, 216},
		  {"InDestUnreachs", 203, 204},
		  {"OutDestUnreachs", 216, 217},
		  {"InTimeExcds", 204, 205},
		  {"OutTimeExcds", 217, 218},
		  {"InParmProbs", 205, 206},
		  {"OutParmProbs", 218, 219},
		  {"InSrcQuenchs", 206, 207},
		  {"OutSrcQuenchs", 219, 220},
		  {"InRedirects", 207, 208},
		  {"OutRedirects", 220, 221}}},
		{A_NET_TCP, &net_tcp_layout,
		 {{"ActiveOpens", 305, 305},
		  {"PassiveOpens", 306, 306},
		  {"InSegs", 310, 310},
		  {"OutSegs", 311, 311}}},
		{A_NET_ETCP, &net_etcp_layout,
		 {{"AttemptFails", 307, 307},
		  {"EstabResets", 308, 308},
		  {"RetransSegs", 312, 312},
		  {"InErrs", 313, 313},
		  {"OutRsts", 314, 314}}},
		{A_NET_UDP, &net_udp_layout,
		 {{"InDatagrams", 401, 401},
		  {"OutDatagrams", 404, 404},
		  {"NoPorts", 402, 402},
		  {"InErrors", 403, 403}}},
	};
	return e;
}

// The ids for the test of unusable sources; an activity added to the expectations above needs its
// id here too.
const uint32_t snmp_ids[] = {A_NET_IP,  A_NET_EIP,  A_NET_ICMP, A_NET_EICMP,
			     A_NET_TCP, A_NET_ETCP, A_NET_UDP};

TEST(CollectSnmp, FixtureValuesLandInTheirFields)
{
	struct scenario {
		const char *tree;
		// Selects the column of expected_field that fits the tree.
		bool csum;
	} scenarios[] = {{"snmp/csum", true}, {"snmp/old", false}};
	for (const scenario &s : scenarios) {
		SCOPED_TRACE(s.tree);
		// The readers keep their format from one collection to the next. Without this reset the
		// second tree would still be read in the format of the first, and OutMsgs would come out
		// as 215 instead of 214.
		reset_icmp_formats();
		fixture_root r;
		r.copy_fixture(s.tree);
		for (const expected_record &e : fixture_expectations()) {
			SCOPED_TRACE(e.layout->name);
			// Every field of the record has an expectation.
			ASSERT_EQ(e.fields.size(), e.layout->fields.size());
			// A new record for each activity, so no value collected for another one can satisfy a
			// comparison.
			one_record rec;
			rec.collect(e.id);
			for (const expected_field &f : e.fields)
				EXPECT_EQ(rec(*e.layout, f.name), s.csum ? f.with_csum : f.without_csum)
				    << f.name;
		}
	}
	// The chosen format outlives the test, so it is cleared for whichever test runs next in the
	// process.
	reset_icmp_formats();
}

// Makes a value line in which value n is base + n, counted from 1: numbered("Udp:", 400, 4) gives
// "Udp: 401 402 403 404" and a newline. A collected number minus the base is therefore its
// position.
std::string numbered(const char *prefix, int base, int count)
{
	std::string s = prefix;
	for (int i = 1; i <= count; ++i)
		s += " " + std::to_string(base + i);
	return s + "\n";
}

// 26 names, with OutMsgs as the 14th and OutErrors as the 15th. A value line that fits it is
// numbered("Icmp:", 200, 26).
const char OLD_ICMP_HEADING[] =
    "Icmp: InMsgs InErrors InDestUnreachs InTimeExcds InParmProbs InSrcQuenchs InRedirects "
    "InEchos InEchoReps InTimestamps InTimestampReps InAddrMasks InAddrMaskReps OutMsgs "
    "OutErrors OutDestUnreachs OutTimeExcds OutParmProbs OutSrcQuenchs OutRedirects OutEchos "
    "OutEchoReps OutTimestamps OutTimestampReps OutAddrMasks OutAddrMaskReps\n";
// The same names with InCsumErrors as the 3rd, so 27 in all; OutMsgs becomes the 15th and
// OutErrors the 16th.
const char CSUM_ICMP_HEADING[] =
    "Icmp: InMsgs InErrors InCsumErrors InDestUnreachs InTimeExcds InParmProbs InSrcQuenchs "
    "InRedirects InEchos InEchoReps InTimestamps InTimestampReps InAddrMasks InAddrMaskReps "
    "OutMsgs OutErrors OutDestUnreachs OutTimeExcds OutParmProbs OutSrcQuenchs OutRedirects "
    "OutEchos OutEchoReps OutTimestamps OutTimestampReps OutAddrMasks OutAddrMaskReps\n";

TEST(CollectSnmp, IcmpFormatFollowsTheHeading)
{
	// The last two headings name neither OutMsgs nor OutErrors, yet both fields are expected to be
	// filled. With such a heading only the presence of InCsumErrors matters: it selects between
	// the two fixed orders of values.
	struct heading_case {
		const char *name;
		std::string heading;
		uint64_t out_msgs;   // value 14 or 15
		uint64_t out_errors; // value 15 or 16
	} cases[] = {
		{"without InCsumErrors", OLD_ICMP_HEADING, 214, 215},
		{"with InCsumErrors", CSUM_ICMP_HEADING, 215, 216},
		{"InCsumErrors anywhere in the heading", "Icmp: InMsgs InErrors Other InCsumErrors\n", 215,
		 216},
		{"a bare heading", "Icmp:\n", 214, 215},
	};
	for (const heading_case &c : cases) {
		SCOPED_TRACE(c.name);
		reset_icmp_formats();
		fixture_root r;
		// All cases get the same 27 values, so a difference in the results can come only from the
		// heading.
		r.write("/proc/net/snmp", c.heading + numbered("Icmp:", 200, 27));
		// Two activities read the same pair of lines, and each chooses its format for itself, so
		// both are checked.
		one_record icmp, eicmp;
		icmp.collect(A_NET_ICMP);
		eicmp.collect(A_NET_EICMP);
		EXPECT_EQ(icmp(net_icmp_layout, "InMsgs"), 201u);
		EXPECT_EQ(icmp(net_icmp_layout, "OutMsgs"), c.out_msgs);
		EXPECT_EQ(eicmp(net_eicmp_layout, "InErrors"), 202u);
		EXPECT_EQ(eicmp(net_eicmp_layout, "OutErrors"), c.out_errors);
	}
	reset_icmp_formats();
}

// Newer kernels print two rate-limit counters after OutErrors; a heading
// that names every field puts each value in its own field, so nothing after
// OutErrors shifts.  A value line that stops early leaves the rest zero.
TEST(CollectSnmp, IcmpFieldsFollowTheirNamesInTheHeading)
{
	// 29 names: the two rate-limit counters are the 17th and 18th, which makes OutDestUnreachs the
	// 19th, expected as 219. The fixed order with InCsumErrors would take value 17 and give 217.
	const std::string heading =
	    "Icmp: InMsgs InErrors InCsumErrors InDestUnreachs InTimeExcds InParmProbs InSrcQuenchs "
	    "InRedirects InEchos InEchoReps InTimestamps InTimestampReps InAddrMasks InAddrMaskReps "
	    "OutMsgs OutErrors OutRateLimitGlobal OutRateLimitHost OutDestUnreachs OutTimeExcds "
	    "OutParmProbs OutSrcQuenchs OutRedirects OutEchos OutEchoReps OutTimestamps "
	    "OutTimestampReps OutAddrMasks OutAddrMaskReps\n";
	struct field_case {
		const record_layout *layout;
		uint32_t id;
		const char *field;
		uint64_t full;  // value n is 200 + n
		// Fields up to position 17 keep their value; those after it must be 0.
		uint64_t short_line; // value line with 17 values, then text
	} cases[] = {
		{&net_icmp_layout, A_NET_ICMP, "InMsgs", 201, 201},
		{&net_icmp_layout, A_NET_ICMP, "OutMsgs", 215, 215},
		{&net_icmp_layout, A_NET_ICMP, "OutEchos", 224, 0},
		{&net_icmp_layout, A_NET_ICMP, "OutAddrMaskReps", 229, 0},
		{&net_eicmp_layout, A_NET_EICMP, "OutErrors", 216, 216},
		{&net_eicmp_layout, A_NET_EICMP, "OutDestUnreachs", 219, 0},
		{&net_eicmp_layout, A_NET_EICMP, "OutRedirects", 223, 0},
		{&net_eicmp_layout, A_NET_EICMP, "InDestUnreachs", 204, 204},
	};
	for (bool short_line : {false, true}) {
		// Each pass starts with no format chosen, so it has to work from the heading again instead
		// of using the choice of the pass before. Within a pass, the first case of each activity
		// makes the choice and the later ones use it.
		reset_icmp_formats();
		fixture_root r;
		std::string values = short_line ? numbered("Icmp:", 200, 17) : numbered("Icmp:", 200, 29);
		// Inserted before the final newline, so the line ends "217 x 250 251". The x takes place
		// 18 and 250 takes place 19, that of OutDestUnreachs; the expected 0 shows that reading
		// stops at the text and does not step over it.
		if (short_line)
			values.insert(values.size() - 1, " x 250 251");
		r.write("/proc/net/snmp", heading + values);
		for (const field_case &c : cases) {
			SCOPED_TRACE(std::string(c.field) + (short_line ? " (short line)" : ""));
			one_record rec;
			rec.collect(c.id);
			EXPECT_EQ(rec(*c.layout, c.field), short_line ? c.short_line : c.full);
		}
	}
	reset_icmp_formats();
}

// Each ICMP reader picks its format at the first sample that shows it an
// Icmp heading and keeps it, whatever later headings say.
TEST(CollectSnmp, IcmpFormatIsChosenOnceByEachReader)
{
	// Each heading gets as many values as it has names, 26 and 27.
	const std::string old_file = OLD_ICMP_HEADING + numbered("Icmp:", 200, 26);
	const std::string csum_file = CSUM_ICMP_HEADING + numbered("Icmp:", 200, 27);
	const std::string no_icmp_file = "Ip: a b\nIp: 1 2\n";
	// The steps build on each other: what a reader chose in one step decides what it gives in the
	// next, so their order matters.
	struct step {
		const char *name;
		const std::string *file; // nullptr: no /proc/net/snmp
		bool icmp, eicmp;        // which readers run
		// Compared only when the matching reader runs; the 0 for out_errors in the third step is
		// never looked at.
		uint64_t out_msgs, out_errors;
	} steps[] = {
		{"unreadable: nothing chosen", nullptr, true, true, 0, 0},
		{"no Icmp lines: nothing chosen", &no_icmp_file, true, true, 0, 0},
		{"ICMP chooses without", &old_file, true, false, 214, 0},
		{"ICMP keeps without, EICMP chooses with", &csum_file, true, true, 214, 216},
		{"both keep their choice", &old_file, true, true, 214, 216},
	};
	// Reset once before the steps and not between them, because keeping the choice is what is
	// being tested.
	reset_icmp_formats();
	for (const step &s : steps) {
		SCOPED_TRACE(s.name);
		// A new root for each step, so that a step without a file does not depend on what the step
		// before wrote.
		fixture_root r;
		if (s.file)
			r.write("/proc/net/snmp", *s.file);
		one_record icmp, eicmp;
		// In the fourth step ICMP still takes value 14 as OutMsgs, 214, although the new heading
		// puts OutMsgs at 15. In the fifth, EICMP takes value 16 as OutErrors, 216, although the
		// old heading puts it at 15.
		if (s.icmp) {
			icmp.collect(A_NET_ICMP);
			EXPECT_EQ(icmp(net_icmp_layout, "OutMsgs"), s.out_msgs);
		}
		if (s.eicmp) {
			eicmp.collect(A_NET_EICMP);
			EXPECT_EQ(eicmp(net_eicmp_layout, "OutErrors"), s.out_errors);
		}
	}
	reset_icmp_formats();
}

// Where the kernel's Udp value line would be cut by a 1024-byte read: the
// first 1023 characters end after "12 34".
std::string split_udp_value_line()
{
	// "Udp:" has 4 characters and the tail 5, so 1023 - 4 - 5 = 1014 blanks bring the tail to the
	// end of the first 1023. The number 345 is split there: NoPorts is expected as 34, and the
	// values after the cut as 0.
	std::string head = "Udp:";
	std::string tail = "12 34";
	return head + std::string(1023 - head.size() - tail.size(), ' ') + tail + "5 6 7\n";
}

TEST(CollectSnmp, ValueLines)
{
	const line_case cases[] = {
		{"IcmpMsg lines are not Icmp lines",
		 "IcmpMsg: InType3 InCsumErrors\nIcmpMsg: 801 802\n" + std::string(OLD_ICMP_HEADING) +
			 numbered("Icmp:", 200, 26),
		 A_NET_ICMP,
		 &net_icmp_layout,
		 {{"InMsgs", 201}, {"OutMsgs", 214}}},
		{"UdpLite lines are not Udp lines",
		 "UdpLite: InDatagrams NoPorts\nUdpLite: 901 902 903 904\nUdp: h\n" +
			 numbered("Udp:", 400, 4),
		 A_NET_UDP,
		 &net_udp_layout,
		 {{"InDatagrams", 401}, {"NoPorts", 402}, {"InErrors", 403}, {"OutDatagrams", 404}}},
		{"IpExt and TcpExt lines are not Ip and Tcp lines",
		 "IpExt: a\nIpExt: 9\nTcpExt: a\nTcpExt: 9\nIp: h\n" + numbered("Ip:", 100, 19) + "Tcp: h\n" +
			 numbered("Tcp:", 300, 14),
		 A_NET_TCP,
		 &net_tcp_layout,
		 {{"ActiveOpens", 305}, {"OutSegs", 311}}},
		{"MaxConn -1 is skipped as a signed value",
		 "Tcp: h\nTcp: 1 200 120000 -1 5 6 7 8 9 10 11 12 13 14\n",
		 A_NET_ETCP,
		 &net_etcp_layout,
		 {{"AttemptFails", 7},
		  {"EstabResets", 8},
		  {"RetransSegs", 12},
		  {"InErrs", 13},
		  {"OutRsts", 14}}},
		{"long fields keep 64 bits and saturate above",
		 "Udp: h\nUdp: 4294967295 4294967296 99999999999999999999999 0\n",
		 A_NET_UDP,
		 &net_udp_layout,
		 {{"InDatagrams", 4294967295u},
		  {"NoPorts", 4294967296u},
		  {"InErrors", 18446744073709551615u},
		  {"OutDatagrams", 0}}},
		{"64-bit fields keep the whole value",
		 "Ip: h\nIp: 1 64 5000000000 0 0 18446744073709551615\n",
		 A_NET_IP,
		 &net_ip_layout,
		 {{"InReceives", 5000000000u}, {"ForwDatagrams", 18446744073709551615u}}},
		{"only the first value line counts",
		 "Udp: h\nUdp: 1 2 3 4\nUdp: h\nUdp: 5 6 7 8\n",
		 A_NET_UDP,
		 &net_udp_layout,
		 {{"InDatagrams", 1}, {"OutDatagrams", 4}}},
		{"a value line that ends early",
		 "Udp: h\nUdp: 7 8\n",
		 A_NET_UDP,
		 &net_udp_layout,
		 {{"InDatagrams", 7}, {"NoPorts", 8}, {"InErrors", 0}, {"OutDatagrams", 0}}},
		{"a file cut in the value line",
		 "Udp: h\nUdp: 7 8 9",
		 A_NET_UDP,
		 &net_udp_layout,
		 {{"InErrors", 9}, {"OutDatagrams", 0}}},
		{"text where a number stands",
		 "Udp: h\nUdp: 7 x 9 10\n",
		 A_NET_UDP,
		 &net_udp_layout,
		 {{"InDatagrams", 7}, {"NoPorts", 0}, {"InErrors", 0}, {"OutDatagrams", 0}}},
		{"a NUL byte ends the line",
		 std::string("Udp: h\nUdp: 7 8\0 9 10\n", 23),
		 A_NET_UDP,
		 &net_udp_layout,
		 {{"InDatagrams", 7}, {"NoPorts", 8}, {"InErrors", 0}}},
		{"a heading without value line",
		 "Udp: InDatagrams NoPorts InErrors OutDatagrams\n",
		 A_NET_UDP,
		 &net_udp_layout,
		 {{"InDatagrams", 0}}},
		{"a value line longer than the buffer is cut at 1023 characters",
		 "Udp: h\n" + split_udp_value_line(),
		 A_NET_UDP,
		 &net_udp_layout,
		 {{"InDatagrams", 12}, {"NoPorts", 34}, {"InErrors", 0}, {"OutDatagrams", 0}}},
		{"a heading longer than the buffer",
		 "Udp:" + std::string(3000, 'H') + "\n" + numbered("Udp:", 400, 4),
		 A_NET_UDP,
		 &net_udp_layout,
		 {{"InDatagrams", 401}, {"OutDatagrams", 404}}},
	};
	expect_line_cases("/proc/net/snmp", cases);
}

// Sources with nothing usable leave every record zero, and a missing file
// chooses no ICMP format.
TEST(CollectSnmp, UnusableSourcesLeaveRecordsZero)
{
	// The NUL case needs its explicit length, as its text begins with a NUL and would otherwise be
	// empty. There the Ip line comes after NUL bytes, and in the last case the words lack the
	// colon that makes them prefixes.
	const source_case cases[] = {
		{"missing", source_case::none, ""},
		{"a directory", source_case::directory, ""},
		{"empty", source_case::file, ""},
		{"NUL bytes", source_case::file, std::string("\0\0\0\0Ip: 1 2 3\n\0", 15)},
		{"one endless line", source_case::file, std::string(200000, '7')},
		{"prefixes without colon", source_case::file, "Ip 1 2 3\nIp 4 5 6\nUdp 1\nUdp 2\n"},
	};
	expect_zero_records("/proc/net/snmp", cases, snmp_ids, reset_icmp_formats);
	// None of them fixed the format: a later heading still decides.
	fixture_root r;
	r.write("/proc/net/snmp", CSUM_ICMP_HEADING + numbered("Icmp:", 200, 27));
	one_record icmp;
	icmp.collect(A_NET_ICMP);
	// 215 is value 15, the place of OutMsgs with InCsumErrors; 214 would mean that the format
	// without it was in force.
	EXPECT_EQ(icmp(net_icmp_layout, "OutMsgs"), 215u);
	reset_icmp_formats();
}

} // namespace
