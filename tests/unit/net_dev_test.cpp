// Network interfaces: /proc/net/dev lines, growth of the item buffers,
// interface names, and the duplex and speed files.
#include "collectors/net/net_dev.h"

#include <gtest/gtest.h>

#include <ostream>

#include <bit>
#include <map>
#include <string>
#include <vector>

#include "collectors/common/paths.h"
#include "tests/support/fixture.h"
#include "tests/unit/net_dev_fields.h"

using namespace netdev_test;

namespace {

// Writes small /proc/net/dev and /sys/class/net trees, runs the two collectors on them and reads
// the records back by field name or as raw bytes. A test makes its fixture_root first, writes the
// files, then gives an activity a buffer and collects; the root's reset of the table frees the
// buffers, so records are read while it is alive. Both collectors parse the same file: traffic
// counters go to one record, error counters to the other. These headings hold no colon, which
// keeps them from counting as interfaces.
constexpr char HEADINGS[] =
	"Inter-|   Receive                            "
	"                    |  Transmit\n"
	" face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
	"drop fifo colls carrier compressed\n";

// An interface line whose counter k is base + k (counter 1 first).
std::string dev_line(const std::string &name, uint64_t base = 0)
{
	std::string s = name + ":";
	// Each counter tells its own column: with base 100, counter 3 is 103, so a value in the wrong
	// field names the column it came from.
	for (uint64_t k = 1; k <= 16; ++k)
		s += " " + std::to_string(base + k);
	return s + "\n";
}

// Views the untyped buffer as an array, one element per interface in file order. Callers check
// items before they index it.
const net_dev_record *dev_records(const activity_desc &a)
{
	return static_cast<const net_dev_record *>(a.buffer);
}

const net_edev_record *edev_records(const activity_desc &a)
{
	return static_cast<const net_edev_record *>(a.buffer);
}

TEST(NetDevLayout, RecordBytesAreTheFileFormat)
{
	// The expected hex has the low byte first, so a big-endian build stops here instead of failing
	// on the bytes.
	static_assert(std::endian::native == std::endian::little);
	fixture_root r;
	// The first counter is 2^32 + 1, stored as 01 00 00 00 01 00 00 00, so losing the upper half
	// would show. The others equal their column number.
	std::string line = "  eth0: 4294967297 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n";
	r.write(PROC_NET_DEV, std::string(HEADINGS) + line);
	r.write("/sys/class/net/eth0/duplex", "full\n");
	r.write("/sys/class/net/eth0/speed", "1000\n");

	activity_desc &dev = with_buffer(A_NET_DEV, 1);
	collect_net_dev(&dev);
	ASSERT_EQ(dev.items, 1);
	// Reads as counters 2, 10, 1, 9, 7, 16 and 8, then the speed 1000 as e8030000, the name in 16
	// bytes, duplex 2 and three zero bytes of padding.
	EXPECT_EQ(hex_bytes(dev.buffer, sizeof(net_dev_record)),
		  unspaced("0200000000000000 0a00000000000000 0100000001000000 0900000000000000"
			   "0700000000000000 1000000000000000 0800000000000000"
			   "e8030000 65746830000000000000000000000000 02 000000"));

	activity_desc &edev = with_buffer(A_NET_EDEV, 1);
	collect_net_edev(&edev);
	ASSERT_EQ(edev.items, 1);
	// Counters 14, 3, 11, 4, 12, 5, 13, 6 and 15, then the name. Together with the seven of the
	// other record they use each of the 16 columns once.
	EXPECT_EQ(hex_bytes(edev.buffer, sizeof(net_edev_record)),
		  unspaced("0e00000000000000 0300000000000000 0b00000000000000 0400000000000000"
			   "0c00000000000000 0500000000000000 0d00000000000000 0600000000000000"
			   "0f00000000000000 65746830000000000000000000000000"));
}

TEST(NetDev, CountersGoToTheirFields)
{
	fixture_root r;
	r.write(PROC_NET_DEV, std::string(HEADINGS) + dev_line("    lo", 100) +
				      "eth1: 18446744073709551615 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n");
	activity_desc &dev = with_buffer(A_NET_DEV, 2);
	collect_net_dev(&dev);
	ASSERT_EQ(dev.items, 2);
	// Fields left out of the list must be zero. That covers duplex and speed too, as this tree has
	// no /sys files for lo.
	expect_fields(net_dev_layout, &dev_records(dev)[0],
		      {{"rx_bytes", 101}, {"rx_packets", 102}, {"rx_compressed", 107},
		       {"rx_multicast", 108}, {"tx_bytes", 109}, {"tx_packets", 110},
		       {"tx_compressed", 116}},
		      "lo");
	// 64-bit counters keep every digit.
	EXPECT_EQ(field_int(net_dev_layout, &dev_records(dev)[1], "rx_bytes"), UINT64_MAX);

	activity_desc &edev = with_buffer(A_NET_EDEV, 2);
	collect_net_edev(&edev);
	ASSERT_EQ(edev.items, 2);
	expect_fields(net_edev_layout, &edev_records(edev)[0],
		      {{"rx_errs", 103}, {"rx_drop", 104}, {"rx_fifo", 105}, {"rx_frame", 106},
		       {"tx_errs", 111}, {"tx_drop", 112}, {"tx_fifo", 113}, {"tx_colls", 114},
		       {"tx_carrier", 115}},
		      "lo");
	EXPECT_EQ(field_text(net_edev_layout, &edev_records(edev)[1], "interface"), "eth1");
}

// Exactly capacity interfaces fill the buffer; one more doubles it (as
// often as needed) and the sample holds every interface of a second pass.
struct growth_case {
	// Items the buffer has room for before the first collection.
	int capacity;
	int interfaces;
	// Expected capacity afterwards: the starting one, doubled until the interfaces fit.
	int allocated_after;
};

void PrintTo(const growth_case &c, std::ostream *os)
{
	*os << c.interfaces << " interfaces, capacity " << c.capacity;
}

class NetDevGrowth : public testing::TestWithParam<growth_case> {};

TEST_P(NetDevGrowth, BothActivitiesHoldEveryInterfaceInKernelOrder)
{
	const growth_case &c = GetParam();
	fixture_root r;
	std::string file = HEADINGS;
	// Bases 1000 apart keep the ranges of interfaces from overlapping: if2 has 2001 to 2016, so a
	// record filled from another line shows at once.
	for (int i = 0; i < c.interfaces; ++i)
		file += dev_line("if" + std::to_string(i), 1000 * static_cast<uint64_t>(i));
	r.write(PROC_NET_DEV, file);

	activity_desc &dev = with_buffer(A_NET_DEV, c.capacity);
	activity_desc &edev = with_buffer(A_NET_EDEV, c.capacity);
	collect_net_dev(&dev);
	collect_net_edev(&edev);
	for (activity_desc *a : {&dev, &edev}) {
		EXPECT_EQ(a->items, c.interfaces) << a->name;
		EXPECT_EQ(a->items_allocated, c.allocated_after) << a->name;
	}
	for (int i = 0; i < c.interfaces; ++i) {
		std::string name = "if" + std::to_string(i);
		uint64_t base = 1000 * static_cast<uint64_t>(i);
		EXPECT_EQ(field_text(net_dev_layout, &dev_records(dev)[i], "interface"), name);
		EXPECT_EQ(field_int(net_dev_layout, &dev_records(dev)[i], "rx_packets"), base + 2);
		EXPECT_EQ(field_text(net_edev_layout, &edev_records(edev)[i], "interface"), name);
		EXPECT_EQ(field_int(net_edev_layout, &edev_records(edev)[i], "tx_carrier"), base + 15);
	}

	// The next sample with the grown buffer does not grow again.
	clear_buffer(dev);
	collect_net_dev(&dev);
	EXPECT_EQ(dev.items, c.interfaces);
	EXPECT_EQ(dev.items_allocated, c.allocated_after);
}

// An exact fit stays at 3; one interface too many takes 3 to 6; five interfaces take 1 through 2
// and 4 to 8; an empty list leaves the capacity of 4 alone.
INSTANTIATE_TEST_SUITE_P(Cases, NetDevGrowth,
			 testing::Values(growth_case{3, 3, 3}, growth_case{3, 4, 6},
					 growth_case{1, 5, 8}, growth_case{4, 0, 4}));

TEST(NetDevGrowth, BuffersOfTheTwoActivitiesGrowIndependently)
{
	fixture_root r;
	r.write(PROC_NET_DEV, std::string(HEADINGS) + dev_line("a") + dev_line("b") + dev_line("c"));
	// Three interfaces force this buffer from 2 to 4, while the other starts at 4 and has room.
	// Both end at 4, so growth applied to the wrong activity would leave 2 or give 8.
	activity_desc &dev = with_buffer(A_NET_DEV, 2);
	activity_desc &edev = with_buffer(A_NET_EDEV, 4);
	collect_net_dev(&dev);
	collect_net_edev(&edev);
	EXPECT_EQ(dev.items_allocated, 4);
	EXPECT_EQ(edev.items_allocated, 4);
	EXPECT_EQ(dev.items, 3);
	EXPECT_EQ(edev.items, 3);
}

struct name_case {
	// Becomes everything before the colon on the line, leading blanks included.
	const char *before_colon;
	const char *interface;
};

void PrintTo(const name_case &c, std::ostream *os)
{
	*os << '"' << c.before_colon << '"';
}

class NetDevName : public testing::TestWithParam<name_case> {};

TEST_P(NetDevName, IsTheFirstWordOfAtMostFifteenCharacters)
{
	const name_case &c = GetParam();
	fixture_root r;
	r.write(PROC_NET_DEV, std::string(HEADINGS) + dev_line(c.before_colon, 10));
	// Both collectors must cut names alike, so the same line is run through each by way of the
	// activity's own collect pointer.
	for (uint32_t id : {A_NET_DEV, A_NET_EDEV}) {
		activity_desc &a = with_buffer(id, 1);
		a.collect(&a);
		ASSERT_EQ(a.items, 1) << c.before_colon;
		const record_layout &l = *a.layout;
		EXPECT_EQ(field_text(l, a.buffer, "interface"), c.interface) << c.before_colon;
		// The bytes after the name are zero.
		std::string field = field_bytes(l, a.buffer, "interface");
		// The name field is 16 bytes: at most 15 characters and at least one NUL. For "lo" that
		// means 14 zero bytes, so leftovers of the longer source text would show.
		EXPECT_EQ(field, std::string(c.interface) + std::string(16 - strlen(c.interface), '\0'));
		// The counters are read after the colon whatever the name.
		EXPECT_EQ(field_int(l, a.buffer, id == A_NET_DEV ? "rx_bytes" : "rx_errs"),
			  id == A_NET_DEV ? 11u : 13u);
	}
}

// In the case with ten leading blanks, only five of the 15 characters are left for the name, hence
// "abcde". An empty or blank name still gives a record, because the colon makes the line an
// interface.
INSTANTIATE_TEST_SUITE_P(
	Cases, NetDevName,
	testing::Values(name_case{"    lo", "lo"}, name_case{"eth0", "eth0"},
			name_case{"abcdefghijklmno", "abcdefghijklmno"},
			name_case{"abcdefghijklmnopqrs", "abcdefghijklmno"},
			// A blank within the first 15 characters ends the name.
			name_case{"  veth a", "veth"},
			// Leading blanks count towards the 15 characters.
			name_case{"          abcdefghij", "abcde"}, name_case{"", ""},
			name_case{"     ", ""}));

struct link_case {
	const char *duplex;  // nullptr: no duplex file
	const char *speed;   // nullptr: no speed file
	// 2 for "full", 1 for "half", 0 for any other word or no file; with 0 the speed stays 0 as
	// well.
	uint64_t want_duplex;
	uint64_t want_speed;
};

void PrintTo(const link_case &c, std::ostream *os)
{
	*os << "duplex " << (c.duplex ? c.duplex : "(none)") << ", speed " << (c.speed ? c.speed : "(none)");
}

class NetDevLink : public testing::TestWithParam<link_case> {};

TEST_P(NetDevLink, DuplexWordDecidesWhetherSpeedIsRead)
{
	const link_case &c = GetParam();
	fixture_root r;
	r.write(PROC_NET_DEV, std::string(HEADINGS) + dev_line("  eth0"));
	// The interface directory exists even when neither file is written, so the nullptr cases test
	// a missing file and not a missing directory.
	r.mkdir("/sys/class/net/eth0");
	if (c.duplex)
		r.write("/sys/class/net/eth0/duplex", c.duplex);
	if (c.speed)
		r.write("/sys/class/net/eth0/speed", c.speed);
	activity_desc &a = with_buffer(A_NET_DEV, 1);
	collect_net_dev(&a);
	ASSERT_EQ(a.items, 1);
	// A nullptr has to be replaced before the text is built, since a std::string cannot be made
	// from one.
	std::string what = std::string(c.duplex ? c.duplex : "(none)") + "/" + (c.speed ? c.speed : "(none)");
	EXPECT_EQ(field_int(net_dev_layout, a.buffer, "duplex"), c.want_duplex) << what;
	EXPECT_EQ(field_int(net_dev_layout, a.buffer, "speed"), c.want_speed) << what;
	// field_int checks do not cover padding, so its bytes are compared directly.
	EXPECT_EQ(field_bytes(net_dev_layout, a.buffer, "pad"), std::string(3, '\0'));
}

// The word must match whole and in case: "fullx", "halfduplex" and "Full" all give 0. A speed too
// large for 32 bits is held at 4294967295; wrapping would have given 1215752191.
INSTANTIATE_TEST_SUITE_P(
	Cases, NetDevLink,
	testing::Values(link_case{"full\n", "1000\n", 2, 1000}, link_case{"half\n", "100\n", 1, 100},
			link_case{"unknown\n", "1000\n", 0, 0}, link_case{"fullx\n", "1000\n", 0, 0},
			link_case{"halfduplex", "10", 0, 0}, link_case{"Full\n", "10", 0, 0},
			link_case{"ful\n", "10", 0, 0},
			// Blanks and newlines before the word are skipped.
			link_case{"\n  full", "25000", 2, 25000},
			link_case{"full\n", nullptr, 2, 0}, link_case{"full\n", "", 2, 0},
			link_case{"full\n", "fast\n", 2, 0},
			link_case{"full\n", "99999999999\n", 2, 4294967295u},
			link_case{nullptr, "1000\n", 0, 0}, link_case{"", "1000\n", 0, 0},
			// The word is taken as a C string, up to a NUL byte in it.
			link_case{"half\0junk", "10", 1, 10}));

TEST(NetDevLink, EachInterfaceReadsItsOwnFiles)
{
	fixture_root r;
	r.write(PROC_NET_DEV, std::string(HEADINGS) + dev_line("a") + dev_line("b") + dev_line("c"));
	r.write("/sys/class/net/a/duplex", "half\n");
	r.write("/sys/class/net/a/speed", "10\n");
	r.write("/sys/class/net/c/duplex", "full\n");
	r.write("/sys/class/net/c/speed", "40000\n");
	activity_desc &a = with_buffer(A_NET_DEV, 3);
	collect_net_dev(&a);
	ASSERT_EQ(a.items, 3);
	// The middle interface has no files. Its zeroes show that the values read for the one before
	// it are not carried over.
	const std::vector<std::pair<uint64_t, uint64_t>> want = {{1, 10}, {0, 0}, {2, 40000}};
	for (int i = 0; i < 3; ++i) {
		EXPECT_EQ(field_int(net_dev_layout, &dev_records(a)[i], "duplex"), want[i].first) << i;
		EXPECT_EQ(field_int(net_dev_layout, &dev_records(a)[i], "speed"), want[i].second) << i;
	}
}

// As sysfs shows them: /sys/class/net/NAME is a link to the interface's
// device directory.  Every interface gets the files its link leads to,
// however the links are spread over directories; where a link cannot be
// used as it stands (absolute, dangling, ending in a slash) the result is
// that of the whole path.
TEST(NetDevLink, LinksIntoDeviceDirectories)
{
	fixture_root r;
	struct want {
		std::string name;
		uint64_t duplex, speed;
	};
	std::vector<want> wants;
	auto files = [&](const std::string &dir, const char *duplex, const std::string &speed) {
		r.write(dir + "/duplex", duplex);
		r.write(dir + "/speed", speed);
	};
	// Veth links into one directory, interleaved with cards that each
	// have a directory of their own (more than are kept open at once).
	for (int i = 0; i < 300; ++i) {
		std::string v = "veth" + std::to_string(i);
		r.symlink("../../devices/virtual/net/" + v, "/sys/class/net/" + v);
		files("/sys/devices/virtual/net/" + v, "full\n", std::to_string(10000 + i) + "\n");
		wants.push_back({v, 2, 10000u + static_cast<uint64_t>(i)});
		if (i % 50 == 0) {
			std::string p = "enp" + std::to_string(i);
			std::string dir =
				"/sys/devices/pci0000:00/0000:00:" + std::to_string(i / 50) + ".0/net/" + p;
			r.symlink("../.." + dir.substr(4), "/sys/class/net/" + p);
			files(dir, "half\n", std::to_string(100 + i));
			wants.push_back({p, 1, 100u + static_cast<uint64_t>(i)});
		}
	}
	// A name with a slash (no kernel's): its link is read where the
	// whole path finds it, beside it in its own directory.
	r.symlink("../../../devices/virtual/slashed", "/sys/class/net/sub/dir");
	files("/sys/devices/virtual/slashed", "half\n", "3\n");
	files("/devices/virtual/slashed", "full\n", "4\n");
	wants.push_back({"sub/dir", 1, 3});
	// A link to a directory beside it.
	r.symlink("bond0.dir", "/sys/class/net/bond0");
	files("/sys/class/net/bond0.dir", "full\n", "7\n");
	wants.push_back({"bond0", 2, 7});
	// Absolute and dangling links name no file of the tree.
	r.symlink("/nonexistent/abs", "/sys/class/net/abs");
	wants.push_back({"abs", 0, 0});
	r.symlink("../../devices/virtual/net/gone", "/sys/class/net/gone");
	wants.push_back({"gone", 0, 0});
	// A link ending in a slash: the whole path reaches the files of the
	// directory itself.
	r.symlink("../../devices/virtual/odd/", "/sys/class/net/odd");
	files("/sys/devices/virtual/odd", "half\n", "10\n");
	wants.push_back({"odd", 1, 10});
	// A plain directory, and links after it.
	files("/sys/class/net/plain", "full\n", "5\n");
	wants.push_back({"plain", 2, 5});
	r.symlink("../../devices/virtual/net/veth1", "/sys/class/net/alias");
	wants.push_back({"alias", 2, 10001});
	r.symlink("../../devices/virtual/odd/", "/sys/class/net/odd2");
	wants.push_back({"odd2", 1, 10});
	// No directory at all.
	wants.push_back({"none", 0, 0});

	std::string dev = HEADINGS;
	for (const want &w : wants)
		dev += dev_line(w.name);
	r.write(PROC_NET_DEV, dev);
	activity_desc &a = with_buffer(A_NET_DEV, static_cast<int>(wants.size()));
	collect_net_dev(&a);
	ASSERT_EQ(a.items, static_cast<int>(wants.size()));
	for (size_t i = 0; i < wants.size(); ++i) {
		const net_dev_record *rec = &dev_records(a)[i];
		EXPECT_EQ(field_text(net_dev_layout, rec, "interface"), wants[i].name);
		EXPECT_EQ(field_int(net_dev_layout, rec, "duplex"), wants[i].duplex) << wants[i].name;
		EXPECT_EQ(field_int(net_dev_layout, rec, "speed"), wants[i].speed) << wants[i].name;
	}
}

struct source_case {
	const char *what;
	const char *content; // nullptr: no file
	// Needed because a NUL in the content would end it early if the length were taken from the
	// pointer.
	size_t size;         // bytes of content (NUL bytes allowed)
	// What the counting function returns for the file, checked apart from the number of items
	// collected.
	int32_t count;
	int items;
	// Fields not named here must be zero, so an empty map asks for a record with no counter set.
	std::map<std::string, uint64_t> first; // A_NET_DEV fields of item 0
	const char *first_name;
};

void PrintTo(const source_case &c, std::ostream *os)
{
	*os << c.what;
}

class NetDevSource : public testing::TestWithParam<source_case> {};

TEST_P(NetDevSource, BadOrOddInputGivesZeroesNotCrashes)
{
	const source_case &c = GetParam();
	fixture_root r;
	if (c.content)
		r.write(PROC_NET_DEV, std::string(c.content, c.size));
	// Counting is done before any buffer exists, as its result is what a buffer would be sized by.
	EXPECT_EQ(count_net_interfaces(nullptr), c.count) << c.what;
	activity_desc &a = with_buffer(A_NET_DEV, 1);
	collect_net_dev(&a);
	EXPECT_EQ(a.items, c.items) << c.what;
	// With no item there is no record to look at, so first and first_name are not used.
	if (c.items > 0) {
		expect_fields(net_dev_layout, a.buffer, c.first, c.what);
		EXPECT_EQ(field_text(net_dev_layout, a.buffer, "interface"), c.first_name) << c.what;
	}
	activity_desc &e = with_buffer(A_NET_EDEV, 1);
	collect_net_edev(&e);
	EXPECT_EQ(e.items, c.items) << c.what;
}

// Expands to two initialisers, content and size, leaving out the closing NUL. It needs a literal,
// since sizeof a pointer would not give the length: "et\0h0: 1 2\n" gives 11 where strlen gives 2.
#define SRC(text) text, sizeof(text) - 1

// A line with a name of 8 characters and 16 counters of 20 digits: 345
// characters, cut at 255 and at 127.
const std::string long_line = [] {
	std::string s = "verylong:";
	// The last digit tells the counters apart: counter 1 ends in 0 and counter 10 in 9. The
	// 20-digit values still fit in 64 bits.
	for (int k = 0; k < 16; ++k)
		s += " 1000000000000000000" + std::to_string(k % 10);
	return s + "\n";
}();

// Reading stops at the first thing that is not a number and the remaining counters stay zero: "abc
// 5 6" yields none, and "7 8x 9" yields 7 and 8 but not 9.
INSTANTIATE_TEST_SUITE_P(
	Cases, NetDevSource,
	testing::Values(
		source_case{"missing", nullptr, 0, 0, 0, {}, ""},
		source_case{"empty", SRC(""), 0, 0, {}, ""},
		source_case{"headings only", SRC(" face |bytes\nInter-|   Receive\n"), 0, 0, {}, ""},
		source_case{"truncated mid-line", SRC("  eth0: 12 34 0 0"), 1, 1,
			    {{"rx_bytes", 12}, {"rx_packets", 34}}, "eth0"},
		source_case{"colon and nothing else", SRC("x:"), 1, 1, {}, "x"},
		source_case{"text where numbers stand", SRC("eth0: abc 5 6\n"), 1, 1, {}, "eth0"},
		source_case{"number stops at garbage", SRC("eth0: 7 8x 9\n"), 1, 1,
			    {{"rx_bytes", 7}, {"rx_packets", 8}}, "eth0"},
		// fgets stops a C string at the NUL: no colon, no interface.
		source_case{"NUL before the colon", SRC("et\0h0: 1 2\n"), 0, 0, {}, ""},
		source_case{"NUL among the counters", SRC("eth0: 1 2\0 3 4\n"), 1, 1,
			    {{"rx_bytes", 1}, {"rx_packets", 2}}, "eth0"},
		source_case{"no newline at the end", SRC("eth0: 5 6"), 1, 1,
			    {{"rx_bytes", 5}, {"rx_packets", 6}}, "eth0"}));

TEST(NetDevSource, LongLineIsCutAndItsContinuationIgnored)
{
	fixture_root r;
	r.write(PROC_NET_DEV, std::string(HEADINGS) + long_line + dev_line("eth0"));
	ASSERT_GT(long_line.size(), 255u);
	// Only the first 127-character piece of the long line holds a colon, so that line counts once
	// and eth0 makes two.
	EXPECT_EQ(count_net_interfaces(nullptr), 2);
	activity_desc &a = with_buffer(A_NET_DEV, 2);
	collect_net_dev(&a);
	ASSERT_EQ(a.items, 2);
	EXPECT_EQ(field_text(net_dev_layout, &dev_records(a)[0], "interface"), "verylong");
	// Counters 1 to 12 lie in the first 255 characters; tx_compressed
	// (counter 16) lies past the cut and stays zero.
	EXPECT_EQ(field_int(net_dev_layout, &dev_records(a)[0], "tx_packets"), 10000000000000000009u);
	EXPECT_EQ(field_int(net_dev_layout, &dev_records(a)[0], "tx_compressed"), 0u);
	EXPECT_EQ(field_text(net_dev_layout, &dev_records(a)[1], "interface"), "eth0");
}

TEST(NetDevCount, ClampsAtTheUpperBound)
{
	fixture_root r;
	std::string file;
	file.reserve(70000 * 3);
	// Four lines more than the limit of 65536. A bare "a:" is enough, since counting only looks
	// for the colon.
	for (int i = 0; i < 65540; ++i)
		file += "a:\n";
	r.write(PROC_NET_DEV, file);
	EXPECT_EQ(count_net_interfaces(nullptr), 65536);
}

TEST(NetDevCount, CountsPiecesOf127CharactersThatHoldAColon)
{
	fixture_root r;
	// A 200-character line whose second piece holds a colon counts twice
	// for the initial count; the collector, reading 255 at a time, sees
	// one interface.
	std::string line = "eth0: 1" + std::string(130, ' ') + "x:y" + std::string(60, ' ') + "\n";
	r.write(PROC_NET_DEV, line);
	// The first piece ends at character 127 and holds the colon of eth0; the second colon is
	// character 139, in the next piece.
	EXPECT_EQ(count_net_interfaces(nullptr), 2);
	activity_desc &a = with_buffer(A_NET_DEV, 2);
	collect_net_dev(&a);
	// The line has 201 characters with its newline and fits in one read of 255. A count that is
	// too high only leaves a spare item in the buffer.
	EXPECT_EQ(a.items, 1);
}

} // namespace
