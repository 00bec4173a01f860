// Sockets in use: fixed scan positions of /proc/net/sockstat and sockstat6.
#include "collectors/net/sockets.h"

#include <gtest/gtest.h>

#include <ostream>

#include <bit>
#include <map>
#include <string>

#include "collectors/common/paths.h"
#include "tests/support/fixture.h"
#include "tests/unit/net_dev_fields.h"

using namespace netdev_test;

namespace {

TEST(SocketsLayout, RecordBytesAreTheFileFormat)
{
	// The expected bytes below are spelled low byte first, so a big-endian build stops here
	// instead of failing at run time.
	static_assert(std::endian::native == std::endian::little);
	fixture_root r;
	// Each value that has a slot in the record is different, and 258 is 0x0102, so its two low
	// bytes also show the byte order. The orphan, alloc, mem and UDPLITE numbers have no slot and
	// must not turn up in the bytes.
	r.write(PROC_NET_SOCKSTAT, "sockets: used 258\n"
				   "TCP: inuse 2 orphan 0 tw 3 alloc 9 mem 1\n"
				   "UDP: inuse 4 mem 2\n"
				   "UDPLITE: inuse 0\n"
				   "RAW: inuse 5\n"
				   "FRAG: inuse 6 memory 0\n");
	r.write(PROC_NET_SOCKSTAT6, "TCP6: inuse 7\n"
				    "UDP6: inuse 8\n"
				    "UDPLITE6: inuse 0\n"
				    "RAW6: inuse 9\n"
				    "FRAG6: inuse 10 memory 0\n");
	activity_desc &s = with_buffer(A_NET_SOCK, 1);
	collect_net_sock(&s);
	// Slots follow the order of the lines, with tw directly after the TCP inuse value: 258, 2, 3,
	// 4, 5, 6. unspaced lets the expected text be grouped by field.
	EXPECT_EQ(hex_bytes(s.buffer, sizeof(net_sock_record)),
		  unspaced("02010000 02000000 03000000 04000000 05000000 06000000"));
	activity_desc &s6 = with_buffer(A_NET_SOCK6, 1);
	collect_net_sock6(&s6);
	// The four values 7 to 10 are packed without a gap for UDPLITE6.
	EXPECT_EQ(hex_bytes(s6.buffer, sizeof(net_sock6_record)),
		  unspaced("07000000 08000000 09000000 0a000000"));
}

// One source file and the fields expected from it, shared by the IPv4 and IPv6 suites. The size is
// kept beside the pointer because the content may hold NUL bytes, which would end a plain C string
// early.
struct sock_case {
	const char *what;
	const char *content; // nullptr: no file
	size_t size;
	std::map<std::string, uint64_t> want;
};

// Fills both content and size of a sock_case. sizeof counts embedded NULs as well as the final
// one, which the subtraction drops, so "" gives size 0. It works only for string literals; with a
// pointer, sizeof would measure the pointer.
#define SRC(text) text, sizeof(text) - 1

// GoogleTest finds this by argument type and prints the case's description instead of the raw
// bytes of the struct.
void PrintTo(const sock_case &c, std::ostream *os)
{
	*os << c.what;
}

class SockStat : public testing::TestWithParam<sock_case> {};

TEST_P(SockStat, FieldsComeFromFixedPositions)
{
	const sock_case &c = GetParam();
	fixture_root r;
	// A null content writes nothing, so the collector finds no file; an empty one still creates
	// it.
	if (c.content)
		r.write(PROC_NET_SOCKSTAT, std::string(c.content, c.size));
	activity_desc &a = with_buffer(A_NET_SOCK, 1);
	collect_net_sock(&a);
	// One item is reported whatever the source holds, even when the file is missing.
	EXPECT_EQ(a.items, 1);
	expect_fields(net_sock_layout, a.buffer, c.want, c.what);
}

// The position is the length of the usual text before the value: "TCP: inuse " has 11 characters.
// In "TCP: inuse12345" index 11 is already the 2, which gives 2345. In "sockets: used  42" index
// 14 is a blank, which is skipped, so 42 is still found. 4294967296 is one more than 32 bits can
// hold and gives the maximum.
INSTANTIATE_TEST_SUITE_P(
	Cases, SockStat,
	testing::Values(
		sock_case{"TCP line with tw", SRC("TCP: inuse 12 orphan 1 tw 34 alloc 50 mem 3\n"),
			  {{"tcp_in_use", 12}, {"tcp_time_wait", 34}}},
		sock_case{"TCP line without tw", SRC("TCP: inuse 12 orphan 1 alloc 50 mem 3\n"),
			  {{"tcp_in_use", 12}}},
		// The first "tw" anywhere in the line is taken, even inside a word.
		sock_case{"tw inside another word", SRC("TCP: inuse 1 twx 5 tw 6\n"), {{"tcp_in_use", 1}}},
		sock_case{"tw followed by digits at once", SRC("TCP: inuse 1 tw7\n"),
			  {{"tcp_in_use", 1}, {"tcp_time_wait", 7}}},
		// Fixed positions: a different spacing moves the value off them.
		sock_case{"extra blank before the value", SRC("sockets: used  42\n"), {{"sockets_used", 42}}},
		sock_case{"value starts before the position", SRC("TCP: inuse12345\n"),
			  {{"tcp_in_use", 2345}}},
		sock_case{"word other than inuse of the same length", SRC("UDP: inxxx 9\n"),
			  {{"udp_in_use", 9}}},
		sock_case{"non-digit at the position", SRC("RAW: inuse x5\nFRAG: inuse -\n"), {}},
		sock_case{"saturates at 32 bits", SRC("sockets: used 99999999999\nFRAG: inuse 4294967296\n"),
			  {{"sockets_used", 4294967295u}, {"frag_in_use", 4294967295u}}},
		sock_case{"UDPLITE never matches UDP", SRC("UDPLITE: inuse 7\nUDP: inuse 3\n"),
			  {{"udp_in_use", 3}}},
		sock_case{"later line of the same prefix wins",
			  SRC("UDP: inuse 3 mem 1\nUDP: inuse 8 mem 1\n"), {{"udp_in_use", 8}}},
		sock_case{"prefix must begin the line", SRC(" TCP: inuse 3\nsockets used 4\n"), {}},
		// A line shorter than the scan position holds no value there,
		// whatever an earlier line left in the line buffer.
		sock_case{"short lines after long ones",
			  SRC("TCP: inuse 3 orphan 0 tw 4 alloc 5 mem 6\nsockets:\nTCP:\nUDP:\nRAW:\nFRAG:\n"),
			  {{"tcp_in_use", 3}, {"tcp_time_wait", 4}}},
		sock_case{"missing file", nullptr, 0, {}},
		sock_case{"empty file", SRC(""), {}},
		sock_case{"truncated mid-line", SRC("sockets: used 258\nTCP: inu"), {{"sockets_used", 258}}},
		sock_case{"NUL bytes", SRC("sockets: used 2\0 5\nUDP: \0inuse 9\nRAW: inuse 1\n"),
			  {{"sockets_used", 2}, {"raw_in_use", 1}}}));

// Lines are read 95 characters at a time; the continuation of a longer
// line is a line of its own and can match a prefix.
TEST(SockStatLines, LongLineIsSplitAt95Characters)
{
	std::string first = "TCP: inuse 1 orphan 0 alloc 5 mem 6 ";
	// The text so far has 36 characters, so 59 x's fill the first piece to exactly 95 and the next
	// read starts at "RAW:". One character more or less would move that prefix off the start of a
	// piece.
	first += std::string(95 - first.size(), 'x');
	fixture_root r;
	// The tw 9 belongs to a piece that starts with RAW:, so it is not taken for the TCP line's tw.
	r.write(PROC_NET_SOCKSTAT, first + "RAW: inuse 77 tw 9\n");
	activity_desc &a = with_buffer(A_NET_SOCK, 1);
	collect_net_sock(&a);
	expect_fields(net_sock_layout, a.buffer, {{"tcp_in_use", 1}, {"raw_in_use", 77}}, "split");
}

class SockStat6 : public testing::TestWithParam<sock_case> {};

TEST_P(SockStat6, FieldsComeFromFixedPositions)
{
	const sock_case &c = GetParam();
	fixture_root r;
	if (c.content)
		r.write(PROC_NET_SOCKSTAT6, std::string(c.content, c.size));
	activity_desc &a = with_buffer(A_NET_SOCK6, 1);
	collect_net_sock6(&a);
	expect_fields(net_sock6_layout, a.buffer, c.want, c.what);
}

// The IPv6 prefixes carry the digit before the colon, so "TCP:" cannot match "TCP6:", and each
// value stands one position further right than in its IPv4 line. The truncated case has no final
// newline, and its value is still read in full.
INSTANTIATE_TEST_SUITE_P(
	Cases, SockStat6,
	testing::Values(
		sock_case{"kernel file",
			  SRC("TCP6: inuse 4\nUDP6: inuse 3\nUDPLITE6: inuse 8\nRAW6: inuse 1\n"
			      "FRAG6: inuse 2 memory 0\n"),
			  {{"tcp6_in_use", 4}, {"udp6_in_use", 3}, {"raw6_in_use", 1}, {"frag6_in_use", 2}}},
		sock_case{"IPv4 prefixes are not IPv6 ones", SRC("TCP: inuse 4\nUDP: inuse 3\n"), {}},
		sock_case{"saturates", SRC("UDP6: inuse 5000000000\n"), {{"udp6_in_use", 4294967295u}}},
		sock_case{"garbage", SRC("TCP6: inuse many\nRAW6:\n"), {}},
		sock_case{"missing file", nullptr, 0, {}}, sock_case{"empty file", SRC(""), {}},
		sock_case{"truncated", SRC("FRAG6: inuse 6"), {{"frag6_in_use", 6}}}));

} // namespace
