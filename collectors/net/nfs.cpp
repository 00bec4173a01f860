// NFS client and server counters, from /proc/net/rpc/nfs and nfsd.
//
//   client:  net 0 0 0 0
//            rpc 1530 2 1532
//            proc3 22 0 311 0 0 104 0 57 12 ...
//            proc4 69 0 9 4 ...
//   server:  rc 0 3061 11
//            net 3072 0 3072 9
//            rpc 3072 0 0 0 0
//            proc3 22 0 18 ...
//            proc4ops 76 0 0 0 5 ...
//
// The first value of a procedure line is the number of procedures that
// follow; procedure k is value k+2.  A kernel without NFS version 3 or 4
// support simply has no such line.  Keys are compared with their trailing
// blank, so "proc4 " never matches a proc4ops line.
#include "collectors/net/nfs.h"

#include <string_view>

#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "collectors/common/snapshot.h"

namespace {

// Lines are read 255 characters at a time.  The procedure lines of a busy
// server are longer: the continuation piece matches no key and is ignored,
// and a value that falls past the cut is not read.
constexpr size_t RPC_LINE = 256;

constexpr char PROC3[] = "%*u %*u %llu %*u %*u %llu %*u %llu %llu";
constexpr char PROC4_CLIENT[] =
	"%*u %*u %llu %llu %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u %llu %llu";
constexpr char PROC4_SERVER[] =
	"%*u %*u %*u %*u %llu %*u %*u %*u %*u %*u %llu %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u "
	"%*u %*u %*u %*u %*u %llu %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u %llu";

// The four operation counts of one procedure line.  They are zeroed before
// each line is scanned, so a line that stops early adds 0 for the values
// it does not hold, never the counts of an earlier line.  Read in 64 bits:
// the fields are 4-byte counters, which keep the low 32 bits of the text's
// value and of the sum (they wrap, see field_class).
struct op_counts {
	uint64_t read = 0;
	uint64_t write = 0;
	uint64_t access = 0;
	uint64_t getattr = 0;
};

template <class R>
void add_ops(R &r, const record_layout &l, const op_counts &c)
{
	r.read_calls += narrow_reading(field_at(l, offsetof(R, read_calls)), c.read);
	r.write_calls += narrow_reading(field_at(l, offsetof(R, write_calls)), c.write);
	r.access_calls += narrow_reading(field_at(l, offsetof(R, access_calls)), c.access);
	r.getattr_calls += narrow_reading(field_at(l, offsetof(R, getattr_calls)), c.getattr);
}

} // namespace

void read_nfs_client(net_nfs_record *r)
{
	source_bytes nfs = take_source(source::net_nfs);
	if (nfs.opened)
		parse_nfs_client(nfs.text, r);
}

void parse_nfs_client(std::string_view text, net_nfs_record *r)
{
	line_source in(text);
	*r = net_nfs_record{};
	std::string_view line;
	while (in.next(RPC_LINE, line)) {
		if (starts_with(line, "rpc ")) {
			scan(line.substr(4), "%u %u", LORV_INTO(net_nfs_layout, *r, rpc_calls),
			     LORV_INTO(net_nfs_layout, *r, rpc_retrans));
		} else if (starts_with(line, "proc3 ")) {
			op_counts c;
			scan(line.substr(6), PROC3, &c.getattr, &c.access, &c.read, &c.write);
			add_ops(*r, net_nfs_layout, c);
		} else if (starts_with(line, "proc4 ")) {
			op_counts c;
			scan(line.substr(6), PROC4_CLIENT, &c.read, &c.write, &c.access, &c.getattr);
			add_ops(*r, net_nfs_layout, c);
		}
	}
}

void read_nfs_server(net_nfsd_record *r)
{
	source_bytes nfsd = take_source(source::net_nfsd);
	if (nfsd.opened)
		parse_nfs_server(nfsd.text, r);
}

void parse_nfs_server(std::string_view text, net_nfsd_record *r)
{
	line_source in(text);
	*r = net_nfsd_record{};
	std::string_view line;
	while (in.next(RPC_LINE, line)) {
		if (starts_with(line, "rc ")) {
			scan(line.substr(3), "%u %u", LORV_INTO(net_nfsd_layout, *r, cache_hits),
			     LORV_INTO(net_nfsd_layout, *r, cache_misses));
		} else if (starts_with(line, "net ")) {
			scan(line.substr(4), "%u %u %u", LORV_INTO(net_nfsd_layout, *r, net_packets),
			     LORV_INTO(net_nfsd_layout, *r, net_udp),
			     LORV_INTO(net_nfsd_layout, *r, net_tcp));
		} else if (starts_with(line, "rpc ")) {
			scan(line.substr(4), "%u %u", LORV_INTO(net_nfsd_layout, *r, rpc_calls),
			     LORV_INTO(net_nfsd_layout, *r, rpc_bad_calls));
		} else if (starts_with(line, "proc3 ")) {
			op_counts c;
			scan(line.substr(6), PROC3, &c.getattr, &c.access, &c.read, &c.write);
			add_ops(*r, net_nfsd_layout, c);
		} else if (starts_with(line, "proc4ops ")) {
			op_counts c;
			scan(line.substr(9), PROC4_SERVER, &c.access, &c.getattr, &c.read, &c.write);
			add_ops(*r, net_nfsd_layout, c);
		}
	}
}

void collect_net_nfs(activity_desc *a)
{
	read_nfs_client(static_cast<net_nfs_record *>(a->buffer));
}

void collect_net_nfsd(activity_desc *a)
{
	read_nfs_server(static_cast<net_nfsd_record *>(a->buffer));
}
