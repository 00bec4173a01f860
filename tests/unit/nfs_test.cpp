// NFS client and server: rpc, net and rc lines, and the operation counts
// summed over the version 3 and version 4 procedure lines.
#include "collectors/net/nfs.h"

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

// A procedure line: value 1 is the number of procedures that follow, value
// k (k >= 2) is base + k.  Only the first `values` values are written.
std::string proc_line(const char *key, int procedures, uint32_t base, int values = -1)
{
	// By default the line is complete: the count and then one value per procedure, so 23 values
	// for a proc3 line of 22 procedures. A smaller number gives a line that stops early.
	if (values < 0)
		values = procedures + 1;
	std::string s = key;
	// A proc3 line with 22 procedures and base 1000 reads "proc3 22 1002 1003" and so on up to
	// 1023. Each value after the count thus shows its own position, so an expected 1008 means that
	// value 8 was taken.
	for (int k = 1; k <= values; ++k)
		s += " " + std::to_string(k == 1 ? static_cast<uint32_t>(procedures) : base + static_cast<uint32_t>(k));
	return s + "\n";
}

TEST(NfsLayout, RecordBytesAreTheFileFormat)
{
	// The expected bytes below are spelled low byte first, which holds on a little-endian machine
	// only.
	static_assert(std::endian::native == std::endian::little);
	fixture_root r;
	// proc3: getattr 3, access 4, read 5, write 6; proc4: read 0x100, write
	// 0x200, access 0x300, getattr 0x400.  Server: proc3 getattr 9, access
	// 10, read 11, write 12; proc4ops access 22, getattr 17, read 18, write 19.
	r.write(PROC_NET_RPC_NFS, "net 0 0 0 0\n"
				  "rpc 4660 2 4662\n"
				  "proc3 22 0 3 0 0 4 0 5 6 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
				  "proc4 60 0 256 512 0 0 0 0 0 0 0 0 0 0 0 0 0 0 768 1024 0 0\n");
	activity_desc &c = with_buffer(A_NET_NFS, 1);
	collect_net_nfs(&c);
	// The words are 0x1234 (4660) and 2 from the rpc line, whose third value 4662 is not stored,
	// then read 5 + 0x100 = 0x105, write 6 + 0x200 = 0x206, access 4 + 0x300 = 0x304 and getattr 3
	// + 0x400 = 0x403.
	EXPECT_EQ(hex_bytes(c.buffer, sizeof(net_nfs_record)),
		  unspaced("34120000 02000000 05010000 06020000 04030000 03040000"));

	std::string ops = "proc4ops 76";
	// Value 1 is the count 76, so the procedures are values 2 to 77. Access is value 5, getattr
	// 11, read 27 and write 40; the rest are 0, so a wrong position would change a sum.
	for (int k = 2; k <= 77; ++k)
		ops += k == 5 ? " 22" : k == 11 ? " 17" : k == 27 ? " 18" : k == 40 ? " 19" : " 0";
	r.write(PROC_NET_RPC_NFSD, "rc 1 2 3\n"
				   "fh 0 0 0 0 0\n"
				   "io 0 0\n"
				   "net 3 4 5 6\n"
				   "rpc 7 8 0 0 0\n"
				   "proc3 22 0 9 0 0 10 0 11 12 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n" +
				       ops + "\n");
	activity_desc &s = with_buffer(A_NET_NFSD, 1);
	collect_net_nfsd(&s);
	// The order is rpc 7 and 8, net 3, 4 and 5, rc 1 and 2, then the sums: read 11 + 18 = 0x1d,
	// write 12 + 19 = 0x1f, access 10 + 22 = 0x20, getattr 9 + 17 = 0x1a. The last values of the
	// rc and net lines are not stored.
	EXPECT_EQ(hex_bytes(s.buffer, sizeof(net_nfsd_record)),
		  unspaced("07000000 08000000 03000000 04000000 05000000 01000000 02000000"
			   "1d000000 1f000000 20000000 1a000000"));
}

struct nfs_case {
	const char *what;
	std::string content; // "-": no file
	std::map<std::string, uint64_t> want;
};

// GoogleTest finds this by argument type and prints the case's description when a test fails. It
// has to stay in the namespace of nfs_case to be found.
void PrintTo(const nfs_case &c, std::ostream *os)
{
	*os << c.what;
}

class NfsClient : public testing::TestWithParam<nfs_case> {};

TEST_P(NfsClient, SumsVersion3And4Counts)
{
	const nfs_case &c = GetParam();
	fixture_root r;
	// A missing file and an empty one are separate cases: "-" writes nothing, while an empty
	// string still creates the file.
	if (c.content != "-")
		r.write(PROC_NET_RPC_NFS, c.content);
	activity_desc &a = with_buffer(A_NET_NFS, 1);
	collect_net_nfs(&a);
	expect_fields(net_nfs_layout, a.buffer, c.want, c.what);
}

// Of these numbers only 1530 and 2 reach the record; the net line and the third rpc value are read
// past.
const std::string client_rpc = "net 0 0 0 0\nrpc 1530 2 1532\n";

INSTANTIATE_TEST_SUITE_P(
	Cases, NfsClient,
	testing::Values(
		nfs_case{"proc3 only",
			 client_rpc + proc_line("proc3", 22, 1000),
			 {{"rpc_calls", 1530},
			  {"rpc_retrans", 2},
			  {"read_calls", 1008},
			  {"write_calls", 1009},
			  {"access_calls", 1006},
			  {"getattr_calls", 1003}}},
		nfs_case{"proc4 only",
			 client_rpc + proc_line("proc4", 60, 2000),
			 {{"rpc_calls", 1530},
			  {"rpc_retrans", 2},
			  {"read_calls", 2003},
			  {"write_calls", 2004},
			  {"access_calls", 2019},
			  {"getattr_calls", 2020}}},
		nfs_case{"proc3 and proc4",
			 proc_line("proc4", 60, 2000) + client_rpc + proc_line("proc3", 22, 1000),
			 {{"rpc_calls", 1530},
			  {"rpc_retrans", 2},
			  {"read_calls", 3011},
			  {"write_calls", 3013},
			  {"access_calls", 3025},
			  {"getattr_calls", 3023}}},
		nfs_case{"proc2 is not counted", proc_line("proc2", 18, 500), {}},
		// A line that stops early adds what it holds and 0 for the rest,
		// not the values of the line before it.
		nfs_case{"proc4 line that stops after write",
			 proc_line("proc3", 22, 1000) + proc_line("proc4", 60, 2000, 4),
			 {{"read_calls", 3011},
			  {"write_calls", 3013},
			  {"access_calls", 1006},
			  {"getattr_calls", 1003}}},
		nfs_case{"proc3 line that stops after getattr",
			 proc_line("proc4", 60, 2000) + proc_line("proc3", 22, 1000, 5),
			 {{"read_calls", 2003},
			  {"write_calls", 2004},
			  {"access_calls", 2019},
			  {"getattr_calls", 3023}}},
		nfs_case{"32-bit additions wrap",
			 "proc3 22 0 0 0 0 0 0 4294967295 0\nproc4 60 0 3\n",
			 {{"read_calls", 2}}},
		// 4-byte counters keep the low 32 bits, before the addition
		// too: 99999999999 = 0x17_4876e7ff is 1215752191, and
		// 1215752191 + 3100000000 mod 2^32 = 20784895.
		nfs_case{"values wrap before the addition",
			 "rpc 99999999999 7\nproc3 22 0 0 0 0 0 0 99999999999 0\nproc4 60 0 3100000000\n",
			 {{"rpc_calls", 1215752191u}, {"rpc_retrans", 7}, {"read_calls", 20784895u}}},
		nfs_case{"keys need their blank",
			 "rpc1 5 6\nproc3\t22 0 0 9\nproc33 22 0 0 9\n"
			 "proc4ops 60 0 1 2\n",
			 {}},
		nfs_case{"missing file", "-", {}}, nfs_case{"empty file", "", {}},
		nfs_case{"truncated mid-line",
			 client_rpc + "proc3 22 0 311 0 0 1",
			 {{"rpc_calls", 1530},
			  {"rpc_retrans", 2},
			  {"getattr_calls", 311},
			  {"access_calls", 1}}},
		nfs_case{"garbage", "rpc many 2\nproc3 x y z\nproc4 60 0 -\n", {}},
		nfs_case{"NUL bytes",
			 std::string("rpc 12\0 13\nproc3 22 0 5\0 0 0 6 0 7 8\n", 38),
			 {{"rpc_calls", 12}, {"getattr_calls", 5}}}));

class NfsServer : public testing::TestWithParam<nfs_case> {};

// Works as the client test does, but the version 4 counts come from the proc4ops line, and the rc
// and net lines are stored too.
TEST_P(NfsServer, SumsVersion3And4Counts)
{
	const nfs_case &c = GetParam();
	fixture_root r;
	if (c.content != "-")
		r.write(PROC_NET_RPC_NFSD, c.content);
	activity_desc &a = with_buffer(A_NET_NFSD, 1);
	collect_net_nfsd(&a);
	expect_fields(net_nfsd_layout, a.buffer, c.want, c.what);
}

// The fh, io, th and ra lines stand between the wanted ones and must leave no trace in the record.
const std::string server_head = "rc 11 3061 12\nfh 0 0 0 0 0\nio 1 2\nnet 3072 5 3067 9\n"
				"rpc 3072 4 0 0 0\nth 8 0 0.0 0.0\nra 32 0 0\n";
// What server_head alone yields. The third rc value 12 and the fourth net value 9 have no field
// here.
const std::map<std::string, uint64_t> server_counts = {
	{"cache_hits", 11}, {"cache_misses", 3061}, {"net_packets", 3072}, {"net_udp", 5},
	{"net_tcp", 3067},  {"rpc_calls", 3072},    {"rpc_bad_calls", 4}};

// Takes the first map by value, so server_counts itself stays unchanged for the other cases. A
// field named in both maps gets the value from the second.
std::map<std::string, uint64_t> with(std::map<std::string, uint64_t> m,
				     const std::map<std::string, uint64_t> &more)
{
	for (const auto &[k, v] : more)
		m[k] = v;
	return m;
}

// Proc4ops values start from base 3000, so read is 1008 + 3027 = 4035, write 1009 + 3040 = 4049,
// access 1006 + 3005 = 4011 and getattr 1003 + 3011 = 4014 when proc3 is there as well. Cut to six
// values, the proc4ops line still holds access at value 5 but adds nothing to the other three.
INSTANTIATE_TEST_SUITE_P(
	Cases, NfsServer,
	testing::Values(
		nfs_case{"proc3 only", server_head + proc_line("proc3", 22, 1000),
			 with(server_counts, {{"read_calls", 1008}, {"write_calls", 1009},
					      {"access_calls", 1006}, {"getattr_calls", 1003}})},
		nfs_case{"proc4ops only", server_head + proc_line("proc4ops", 76, 3000),
			 with(server_counts, {{"read_calls", 3027}, {"write_calls", 3040},
					      {"access_calls", 3005}, {"getattr_calls", 3011}})},
		// The kernel's proc4 line (NULL and COMPOUND) is not proc4ops.
		nfs_case{"proc3, proc4 and proc4ops",
			 proc_line("proc4ops", 76, 3000) + "proc4 2 5 6000\n" + server_head +
				 proc_line("proc3", 22, 1000),
			 with(server_counts, {{"read_calls", 4035}, {"write_calls", 4049},
					      {"access_calls", 4011}, {"getattr_calls", 4014}})},
		nfs_case{"proc4 alone is ignored", proc_line("proc4", 60, 2000), {}},
		nfs_case{"proc4ops line that stops after access",
			 proc_line("proc3", 22, 1000) + proc_line("proc4ops", 76, 3000, 6),
			 {{"read_calls", 1008}, {"write_calls", 1009}, {"access_calls", 4011},
			  {"getattr_calls", 1003}}},
		nfs_case{"missing file", "-", {}}, nfs_case{"empty file", "", {}},
		nfs_case{"truncated", "rc 1 2 3\nnet 4 5", {{"cache_hits", 1}, {"cache_misses", 2},
							      {"net_packets", 4}, {"net_udp", 5}}},
		nfs_case{"garbage", "rc x\nnet -\nrpc ?\nproc3 a\nproc4ops b\n", {}},
		nfs_case{"keys need their blank", "rc1 5 6\nnet\t4 5 6\nrpc: 1\nproc4ops\t76 0 0 0 5\n",
			 {}}));

// Procedure lines are read 255 characters at a time: a value past the cut
// is not read, and the continuation matches no key.
TEST(NfsServerLines, ValuesPastTheCutAreNotRead)
{
	fixture_root r;
	std::string ops = "proc4ops 76";
	// The seven-digit fillers push the later values out. Value 27 ends at character 203 and each
	// filler after it takes 8, so the cut at 255 falls inside value 34 and value 40 would start at
	// character 300.
	for (int k = 2; k <= 77; ++k)
		ops += " " + std::to_string(k == 5 ? 5 : k == 11 ? 11 : k == 27 ? 27 : 1000000);
	ops += "\n";
	// Were the line to fit in one piece, the write count would be read and the case would no
	// longer test the cut.
	ASSERT_GT(ops.size(), 255u);
	r.write(PROC_NET_RPC_NFSD, ops);
	activity_desc &a = with_buffer(A_NET_NFSD, 1);
	collect_net_nfsd(&a);
	// Value 40 (write) lies past character 255: the line stops early there.
	expect_fields(net_nfsd_layout, a.buffer, {{"access_calls", 5}, {"getattr_calls", 11},
						  {"read_calls", 27}},
		      "cut");
}

} // namespace
