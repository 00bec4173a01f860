// The on-disk bytes of the IPv4 and IPv6 SNMP records.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "collectors/net/snmp.h"
#include "collectors/net/snmp6.h"
#include "tests/support/fields.h"

namespace {

// Compares size bytes at rec with expected_hex, whose blanks only group the digits. Both sides are
// rendered as hex text, so a mismatch prints as two readable strings. Every caller passes sizeof
// of the record, so a record that grows or shrinks fails just as one whose members move.
void expect_bytes(const void *rec, size_t size, std::string_view expected_hex)
{
	const std::string expected = from_hex(expected_hex);
	// EXPECT_EQ does not end the test, so a wrong record still lets the blocks after it run.
	EXPECT_EQ(hex_bytes(rec, size), hex_bytes(expected.data(), expected.size()));
}

// Each record filled by member name; the hex is the file format: 64-bit
// fields and long slots in the host's (little-endian) byte order, the
// high half of every long slot zero.
TEST(SnmpRecords, BytesMatchTheFileLayout)
{
	{
		// The empty braces zero every member first, so a member left out of the assignments shows
		// up as a zero slot and not as leftover stack contents.
		net_ip_record r{};
		// Eight different bytes in the first counter show its full width and byte order:
		// 0x0102030405060708 is stored as 08 07 06 05 04 03 02 01. The small distinct numbers
		// after it pin the position of the other members, since swapping two of them changes the
		// bytes.
		r.InReceives = 0x0102030405060708; r.ForwDatagrams = 2; r.InDelivers = 3; r.OutRequests = 4;
		r.ReasmReqds = 5; r.ReasmOKs = 6; r.FragOKs = 7; r.FragCreates = 8;
		expect_bytes(&r, sizeof r,
		 "08070605 04030201  02000000 00000000"
		 "03000000 00000000  04000000 00000000"
		 "05000000 00000000  06000000 00000000"
		 "07000000 00000000  08000000 00000000");
	}
	{
		// Eight slots and 64 bytes, the same size as net_ip_record, so only the member order tells
		// the two apart here.
		net_eip_record r{};
		r.InHdrErrors = 0x0102030405060708; r.InAddrErrors = 2; r.InUnknownProtos = 3;
		r.InDiscards = 4; r.OutDiscards = 5; r.OutNoRoutes = 6; r.ReasmFails = 7; r.FragFails = 8;
		expect_bytes(&r, sizeof r,
		 "08070605 04030201  02000000 00000000"
		 "03000000 00000000  04000000 00000000"
		 "05000000 00000000  06000000 00000000"
		 "07000000 00000000  08000000 00000000");
	}
	{
		net_icmp_record r{};
		// 0xdeadbeef fills just the low four bytes of its slot: ef be ad de, then four zero bytes.
		// Its top bit is set, so a value that was sign-extended on the way into the slot would
		// show ff bytes in the high half.
		r.InMsgs = 0xdeadbeef; r.OutMsgs = 2; r.InEchos = 3; r.InEchoReps = 4; r.OutEchos = 5;
		r.OutEchoReps = 6; r.InTimestamps = 7; r.InTimestampReps = 8; r.OutTimestamps = 9;
		// From ten on, the values read differently in the hex: 10 is 0a, and the last member's 14
		// is 0e at the end of the 112 bytes.
		r.OutTimestampReps = 10; r.InAddrMasks = 11; r.InAddrMaskReps = 12; r.OutAddrMasks = 13;
		r.OutAddrMaskReps = 14;
		expect_bytes(&r, sizeof r,
		 "efbeadde 00000000  02000000 00000000"
		 "03000000 00000000  04000000 00000000"
		 "05000000 00000000  06000000 00000000"
		 "07000000 00000000  08000000 00000000"
		 "09000000 00000000  0a000000 00000000"
		 "0b000000 00000000  0c000000 00000000"
		 "0d000000 00000000  0e000000 00000000");
	}
	{
		// Twelve slots, 96 bytes. In and Out counters alternate, so each pair must keep its order.
		net_eicmp_record r{};
		r.InErrors = 0xdeadbeef; r.OutErrors = 2; r.InDestUnreachs = 3; r.OutDestUnreachs = 4;
		r.InTimeExcds = 5; r.OutTimeExcds = 6; r.InParmProbs = 7; r.OutParmProbs = 8;
		r.InSrcQuenchs = 9; r.OutSrcQuenchs = 10; r.InRedirects = 11; r.OutRedirects = 12;
		expect_bytes(&r, sizeof r,
		 "efbeadde 00000000  02000000 00000000"
		 "03000000 00000000  04000000 00000000"
		 "05000000 00000000  06000000 00000000"
		 "07000000 00000000  08000000 00000000"
		 "09000000 00000000  0a000000 00000000"
		 "0b000000 00000000  0c000000 00000000");
	}
	{
		net_tcp_record r{};
		r.ActiveOpens = 0xdeadbeef; r.PassiveOpens = 2; r.InSegs = 3; r.OutSegs = 4;
		expect_bytes(&r, sizeof r,
		 "efbeadde 00000000  02000000 00000000"
		 "03000000 00000000  04000000 00000000");
	}
	{
		// Five slots make 40 bytes. The comparison covers the whole sizeof, so nothing may follow
		// OutRsts.
		net_etcp_record r{};
		r.AttemptFails = 0xdeadbeef; r.EstabResets = 2; r.RetransSegs = 3; r.InErrs = 4;
		r.OutRsts = 5;
		expect_bytes(&r, sizeof r,
		 "efbeadde 00000000  02000000 00000000"
		 "03000000 00000000  04000000 00000000"
		 "05000000 00000000");
	}
	{
		// InErrors comes last here but first in net_eicmp_record: a slot belongs to the record,
		// not to the name.
		net_udp_record r{};
		r.InDatagrams = 0xdeadbeef; r.OutDatagrams = 2; r.NoPorts = 3; r.InErrors = 4;
		expect_bytes(&r, sizeof r,
		 "efbeadde 00000000  02000000 00000000"
		 "03000000 00000000  04000000 00000000");
	}
	{
		// Ten slots, 80 bytes. This is not net_ip_record with a prefix on the names: the two
		// multicast counters take slots 7 and 8 and push the fragment counters to 9 and 10.
		net_ip6_record r{};
		r.Ip6InReceives = 0x0102030405060708; r.Ip6OutForwDatagrams = 2; r.Ip6InDelivers = 3;
		r.Ip6OutRequests = 4; r.Ip6ReasmReqds = 5; r.Ip6ReasmOKs = 6; r.Ip6InMcastPkts = 7;
		r.Ip6OutMcastPkts = 8; r.Ip6FragOKs = 9; r.Ip6FragCreates = 10;
		expect_bytes(&r, sizeof r,
		 "08070605 04030201  02000000 00000000"
		 "03000000 00000000  04000000 00000000"
		 "05000000 00000000  06000000 00000000"
		 "07000000 00000000  08000000 00000000"
		 "09000000 00000000  0a000000 00000000");
	}
	{
		// Ip6InTooBigErrors takes the fourth slot, so the discard counters start at the fifth, one
		// later than in net_eip_record.
		net_eip6_record r{};
		r.Ip6InHdrErrors = 0x0102030405060708; r.Ip6InAddrErrors = 2; r.Ip6InUnknownProtos = 3;
		r.Ip6InTooBigErrors = 4; r.Ip6InDiscards = 5; r.Ip6OutDiscards = 6; r.Ip6InNoRoutes = 7;
		r.Ip6OutNoRoutes = 8; r.Ip6ReasmFails = 9; r.Ip6FragFails = 10; r.Ip6InTruncatedPkts = 11;
		expect_bytes(&r, sizeof r,
		 "08070605 04030201  02000000 00000000"
		 "03000000 00000000  04000000 00000000"
		 "05000000 00000000  06000000 00000000"
		 "07000000 00000000  08000000 00000000"
		 "09000000 00000000  0a000000 00000000"
		 "0b000000 00000000");
	}
	{
		net_icmp6_record r{};
		r.Icmp6InMsgs = 0xdeadbeef; r.Icmp6OutMsgs = 2; r.Icmp6InEchos = 3; r.Icmp6InEchoReplies = 4;
		r.Icmp6OutEchoReplies = 5; r.Icmp6InGroupMembQueries = 6; r.Icmp6InGroupMembResponses = 7;
		r.Icmp6OutGroupMembResponses = 8; r.Icmp6InGroupMembReductions = 9;
		r.Icmp6OutGroupMembReductions = 10; r.Icmp6InRouterSolicits = 11;
		r.Icmp6OutRouterSolicits = 12; r.Icmp6InRouterAdvertisements = 13;
		r.Icmp6InNeighborSolicits = 14; r.Icmp6OutNeighborSolicits = 15;
		// 16 and 17 are 10 and 11 in the hex; they close a record of seventeen slots, 136 bytes.
		r.Icmp6InNeighborAdvertisements = 16; r.Icmp6OutNeighborAdvertisements = 17;
		expect_bytes(&r, sizeof r,
		 "efbeadde 00000000  02000000 00000000"
		 "03000000 00000000  04000000 00000000"
		 "05000000 00000000  06000000 00000000"
		 "07000000 00000000  08000000 00000000"
		 "09000000 00000000  0a000000 00000000"
		 "0b000000 00000000  0c000000 00000000"
		 "0d000000 00000000  0e000000 00000000"
		 "0f000000 00000000  10000000 00000000"
		 "11000000 00000000");
	}
	{
		// The two PktTooBigs counters stand at the end, at offsets 72 and 80, after the redirects.
		net_eicmp6_record r{};
		r.Icmp6InErrors = 0xdeadbeef; r.Icmp6InDestUnreachs = 2; r.Icmp6OutDestUnreachs = 3;
		r.Icmp6InTimeExcds = 4; r.Icmp6OutTimeExcds = 5; r.Icmp6InParmProblems = 6;
		r.Icmp6OutParmProblems = 7; r.Icmp6InRedirects = 8; r.Icmp6OutRedirects = 9;
		r.Icmp6InPktTooBigs = 10; r.Icmp6OutPktTooBigs = 11;
		expect_bytes(&r, sizeof r,
		 "efbeadde 00000000  02000000 00000000"
		 "03000000 00000000  04000000 00000000"
		 "05000000 00000000  06000000 00000000"
		 "07000000 00000000  08000000 00000000"
		 "09000000 00000000  0a000000 00000000"
		 "0b000000 00000000");
	}
	{
		net_udp6_record r{};
		r.Udp6InDatagrams = 0xdeadbeef; r.Udp6OutDatagrams = 2; r.Udp6NoPorts = 3;
		r.Udp6InErrors = 4;
		expect_bytes(&r, sizeof r,
		 "efbeadde 00000000  02000000 00000000"
		 "03000000 00000000  04000000 00000000");
	}
}

} // namespace
