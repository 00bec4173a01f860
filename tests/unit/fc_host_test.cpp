// Fibre Channel hosts: host entries, hexadecimal counters, growth and the
// host_name field.
#include "collectors/net/fc_host.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "collectors/common/paths.h"
#include "tests/support/fixture.h"
#include "tests/unit/net_dev_fields.h"

using namespace netdev_test;

namespace {

// Writes the counter files of one host exactly as given, with or without a newline. A null value
// leaves its file out, which is how a test gets a host with some statistics missing.
void write_stats(const fixture_root &r, const std::string &host, const char *rx_frames,
		 const char *tx_frames, const char *rx_words, const char *tx_words)
{
	const std::string dir = std::string(SYS_FC_HOST) + "/" + host + "/statistics/";
	const std::pair<const char *, const char *> files[] = {
		{"rx_frames", rx_frames}, {"tx_frames", tx_frames}, {"rx_words", rx_words},
		{"tx_words", tx_words}};
	for (const auto &[name, value] : files)
		if (value)
			r.write(dir + name, value);
}

const net_fc_record *fc_records(const activity_desc &a)
{
	return static_cast<const net_fc_record *>(a.buffer);
}

// Item of the named host, or nullptr; items are in directory order.
const net_fc_record *find_host(const activity_desc &a, const std::string &name)
{
	for (int i = 0; i < a.items; ++i)
		if (field_text(net_fc_layout, &fc_records(a)[i], "host_name") == name)
			return &fc_records(a)[i];
	return nullptr;
}

TEST(FcHostLayout, RecordBytesAreTheFileFormat)
{
	static_assert(std::endian::native == std::endian::little);
	fixture_root r;
	write_stats(r, "host7", "0x1f\n", "0x10203\n", "0xffffffff\n", "0x123456789\n");
	activity_desc &a = with_buffer(A_NET_FC, 1);
	// Every byte of the record is written, the name's padding included.
	std::memset(a.buffer, 0xaa, sizeof(net_fc_record));
	collect_net_fc(&a);
	ASSERT_EQ(a.items, 1);
	EXPECT_EQ(hex_bytes(a.buffer, sizeof(net_fc_record)),
		  unspaced("1f00000000000000 0302010000000000 ffffffff00000000 8967452301000000"
			   "686f737437000000 0000000000000000"));
}

struct counter_case {
	const char *content; // nullptr: no file
	size_t size;
	uint64_t value;
};

// Expands to two initialisers, the text and its length without the final NUL. It works on string
// literals only; for a pointer, sizeof would give the pointer's own size.
#define SRC(text) text, sizeof(text) - 1

void PrintTo(const counter_case &c, std::ostream *os)
{
	*os << (c.content ? std::string(c.content, c.size) : "(missing)");
}

class FcCounter : public testing::TestWithParam<counter_case> {};

TEST_P(FcCounter, IsReadAsHexadecimalFromTheFirstLine)
{
	const counter_case &c = GetParam();
	fixture_root r;
	std::string value = c.content ? std::string(c.content, c.size) : "";
	// tx_frames is left out here and written below from a std::string, because write_stats takes
	// plain C strings and would stop at the NUL inside one of the cases.
	write_stats(r, "host0", "0x1\n", nullptr, "0x3\n", "0x4\n");
	if (c.content)
		r.write(std::string(SYS_FC_HOST) + "/host0/statistics/tx_frames", value);
	activity_desc &a = with_buffer(A_NET_FC, 1);
	collect_net_fc(&a);
	ASSERT_EQ(a.items, 1);
	std::string what = c.content ? value : "(missing)";
	expect_fields(net_fc_layout, a.buffer,
		      {{"rx_frames", 1}, {"tx_frames", c.value}, {"rx_words", 3}, {"tx_words", 4}}, what);
}

INSTANTIATE_TEST_SUITE_P(Cases, FcCounter,
			 testing::Values(counter_case{SRC("0x1f\n"), 31}, counter_case{SRC("1f"), 31},
					 counter_case{SRC("0X1F\n"), 31}, counter_case{SRC("31\n"), 0x31},
					 counter_case{SRC("  0xa\n"), 10},
					 counter_case{SRC("0xffffffff\n"), 4294967295u},
					 // A long slot: the full 64-bit value, saturated above 2^64-1.
					 counter_case{SRC("0x100000000\n"), 4294967296u},
					 counter_case{SRC("0xffffffffffffffff\n"), 18446744073709551615u},
					 counter_case{SRC("0xffffffffffffffffffff\n"), 18446744073709551615u},
					 counter_case{SRC("0x5\n0x7\n"), 5}, counter_case{SRC("\n0x7\n"), 0},
					 counter_case{SRC(""), 0}, counter_case{SRC("zz\n"), 0},
					 counter_case{SRC("0x\n"), 0},
					 counter_case{SRC("0x2\0"
							  "3"),
						      2},
					 counter_case{nullptr, 0, 0}));

TEST(FcHost, EveryEntryBeginningWithHostCounts)
{
	fixture_root r;
	write_stats(r, "host0", "0x10", "0x11", "0x12", "0x13");
	write_stats(r, "hostile", "0x20", nullptr, nullptr, "0x23");
	// Neither host_x nor host has a statistics directory, and hostfile is no directory at all, yet
	// they count. fchost1, Host2 and hos do not: the prefix must stand at the start, in lower case
	// and in full.
	r.mkdir(std::string(SYS_FC_HOST) + "/host_x");
	r.mkdir(std::string(SYS_FC_HOST) + "/host");
	r.write(std::string(SYS_FC_HOST) + "/hostfile", "not a directory\n");
	r.mkdir(std::string(SYS_FC_HOST) + "/fchost1");
	r.mkdir(std::string(SYS_FC_HOST) + "/Host2");
	r.mkdir(std::string(SYS_FC_HOST) + "/hos");

	EXPECT_EQ(count_fc_hosts(nullptr), 5);
	activity_desc &a = with_buffer(A_NET_FC, 5);
	collect_net_fc(&a);
	ASSERT_EQ(a.items, 5);
	std::vector<std::string> names;
	for (int i = 0; i < a.items; ++i)
		names.push_back(field_text(net_fc_layout, &fc_records(a)[i], "host_name"));
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"host", "host0", "host_x", "hostfile", "hostile"}));

	expect_fields(net_fc_layout, find_host(a, "host0"),
		      {{"rx_frames", 0x10}, {"tx_frames", 0x11}, {"rx_words", 0x12}, {"tx_words", 0x13}},
		      "host0");
	expect_fields(net_fc_layout, find_host(a, "hostile"), {{"rx_frames", 0x20}, {"tx_words", 0x23}},
		      "hostile");
	expect_fields(net_fc_layout, find_host(a, "host_x"), {}, "host_x");
	expect_fields(net_fc_layout, find_host(a, "hostfile"), {}, "hostfile");
}

struct name_case {
	const char *entry;
	const char *host_name;
};

void PrintTo(const name_case &c, std::ostream *os)
{
	*os << c.entry;
}

class FcHostName : public testing::TestWithParam<name_case> {};

TEST_P(FcHostName, IsCutTo15CharactersAndZeroPadded)
{
	const name_case &c = GetParam();
	fixture_root r;
	write_stats(r, c.entry, "0x1", "0x2", "0x3", "0x4");
	activity_desc &a = with_buffer(A_NET_FC, 1);
	std::memset(a.buffer, 0xaa, sizeof(net_fc_record));
	collect_net_fc(&a);
	ASSERT_EQ(a.items, 1);
	EXPECT_EQ(field_bytes(net_fc_layout, a.buffer, "host_name"),
		  std::string(c.host_name) + std::string(16 - strlen(c.host_name), '\0'));
	// The counter is found only if the path uses the whole entry name; a cut one would name no
	// directory.
	EXPECT_EQ(field_int(net_fc_layout, a.buffer, "tx_words"), 4u) << c.entry;
}

INSTANTIATE_TEST_SUITE_P(Cases, FcHostName,
			 testing::Values(name_case{"host0", "host0"},
					 name_case{"host56789abcdef", "host56789abcdef"},
					 name_case{"host56789abcdefg", "host56789abcdef"},
					 name_case{"host56789abcdefghijklmnop", "host56789abcdef"}));

struct growth_case {
	int capacity;
	int hosts;
	int allocated_after;
};

void PrintTo(const growth_case &c, std::ostream *os)
{
	*os << c.hosts << " hosts, capacity " << c.capacity;
}

class FcHostGrowth : public testing::TestWithParam<growth_case> {};

TEST_P(FcHostGrowth, SecondPassHoldsEveryHost)
{
	const growth_case &c = GetParam();
	fixture_root r;
	std::vector<std::string> want;
	for (int i = 0; i < c.hosts; ++i) {
		std::string host = "host" + std::to_string(i);
		// The decimal digits are read back as hexadecimal: host0 gets 0x10, or 16, and host4 gets
		// 0x50, or 80, so the value is (i + 1) x 16. This holds for up to 9 hosts; a tenth would
		// get 0x100, which is 256 and not 160.
		std::string v = "0x" + std::to_string(i + 1) + "0\n";
		write_stats(r, host, v.c_str(), v.c_str(), v.c_str(), v.c_str());
		want.push_back(host);
	}
	// Without hosts nothing above creates the directory, so this makes the zero case one of an
	// empty directory rather than an absent one.
	r.mkdir(SYS_FC_HOST);
	EXPECT_EQ(count_fc_hosts(nullptr), c.hosts);
	activity_desc &a = with_buffer(A_NET_FC, c.capacity);
	collect_net_fc(&a);
	EXPECT_EQ(a.items, c.hosts);
	EXPECT_EQ(a.items_allocated, c.allocated_after);
	std::vector<std::string> names;
	for (int i = 0; i < a.items; ++i) {
		const net_fc_record *rec = &fc_records(a)[i];
		std::string name = field_text(net_fc_layout, rec, "host_name");
		names.push_back(name);
		uint64_t n = std::stoul(name.substr(4)) + 1;
		EXPECT_EQ(field_int(net_fc_layout, rec, "rx_words"), n * 16) << name;
	}
	std::sort(names.begin(), names.end());
	std::sort(want.begin(), want.end());
	EXPECT_EQ(names, want);
}

// Capacity doubles until the hosts fit: 2 becomes 4 for 3 hosts, and 1 becomes 8 for 5. With
// enough room, or no hosts, it stays as it was.
INSTANTIATE_TEST_SUITE_P(Cases, FcHostGrowth,
			 testing::Values(growth_case{2, 2, 2}, growth_case{2, 3, 4},
					 growth_case{1, 5, 8}, growth_case{1, 0, 1}));

TEST(FcHost, NoDirectoryMeansNoHosts)
{
	fixture_root r;
	EXPECT_EQ(count_fc_hosts(nullptr), 0);
	activity_desc &a = with_buffer(A_NET_FC, 2);
	// A stale count, so that the 0 expected below has to come from the collector.
	a.items = 7;
	collect_net_fc(&a);
	EXPECT_EQ(a.items, 0);
	EXPECT_EQ(a.items_allocated, 2);
}

} // namespace
