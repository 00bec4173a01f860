// IPv4 protocol counters from /proc/net/snmp.
//
//   Ip: Forwarding DefaultTTL InReceives InHdrErrors InAddrErrors ...
//   Ip: 1 64 2787143 0 0 0 0 0 2786598 2445163 0 4 0 0 0 0 0 0 0
//   Icmp: InMsgs InErrors InCsumErrors InDestUnreachs InTimeExcds ...
//   Icmp: 712 3 0 690 0 0 0 0 22 0 0 0 0 0 734 0 712 0 0 0 0 0 22 0 0 0 0
//   IcmpMsg: InType3 InType8 OutType0 OutType3
//   IcmpMsg: 690 22 22 712
//   Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens ...
//   Tcp: 1 200 120000 -1 21471 5287 1126 1474 20 2686542 2549720 12440 0 8126 0
//   Udp: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors ...
//   Udp: 92466 690 0 93277 0 0 0 78
//   UdpLite: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors ...
//   UdpLite: 0 0 0 0 0 0 0 0
//
// Each protocol has a heading line and a value line with the same prefix.
// Prefixes are compared with their colon, so "Icmp:" never takes the
// IcmpMsg lines and "Udp:" never takes the UdpLite ones.  Kernels since
// 3.10 insert InCsumErrors as the third Icmp value, and later kernels add
// OutRateLimitGlobal and OutRateLimitHost after OutErrors; the ICMP readers
// look at the heading once to learn which layout this kernel prints.  When
// the heading names every field of the record, each field takes the value
// of its own column; otherwise the fixed layouts above apply.  MaxConn,
// the fourth Tcp value, is -1 where the kernel sets no limit, so it is
// skipped with a signed conversion.
#include "collectors/net/snmp.h"

#include <cstring>
#include <string_view>

#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "collectors/common/snapshot.h"

namespace {

// Lines of /proc/net/snmp are read with a 1024-byte buffer (1023
// characters a piece).  The kernel's lines are a few hundred characters;
// the value line is scanned only as far as its first piece reaches.
constexpr size_t SNMP_LINE = 1024;

constexpr char IP_FORMAT[] = "%*u %*u %llu %*u %*u %llu %*u %*u %llu %llu %*u %*u %*u %llu %llu %*u %llu %*u %llu";
constexpr char EIP_FORMAT[] = "%*u %*u %*u %llu %llu %*u %llu %llu %*u %*u %llu %llu %*u %*u %*u %llu %*u %llu";
constexpr char TCP_FORMAT[] = "%*u %*u %*u %*d %lu %lu %*u %*u %*u %lu %lu";
constexpr char ETCP_FORMAT[] = "%*u %*u %*u %*d %*u %*u %lu %lu %*u %*u %*u %lu %lu %lu";
constexpr char UDP_FORMAT[] = "%lu %lu %lu %lu";

constexpr char ICMP_FORMAT_OLD[] = "%lu %*u %*u %*u %*u %*u %*u %lu %lu %lu %lu %lu %lu %lu %*u %*u %*u %*u %*u %*u %lu %lu %lu %lu %lu %lu";
constexpr char ICMP_FORMAT_CSUM[] = "%lu %*u %*u %*u %*u %*u %*u %*u %lu %lu %lu %lu %lu %lu %lu %*u %*u %*u %*u %*u %*u %lu %lu %lu %lu %lu %lu";
constexpr char EICMP_FORMAT_OLD[] = "%*u %lu %lu %lu %lu %lu %lu %*u %*u %*u %*u %*u %*u %*u %lu %lu %lu %lu %lu %lu";
constexpr char EICMP_FORMAT_CSUM[] = "%*u %lu %*u %lu %lu %lu %lu %lu %*u %*u %*u %*u %*u %*u %*u %lu %lu %lu %lu %lu %lu";

// What each ICMP reader learnt from the first Icmp heading it saw: the
// column of every record field when the heading names them all, else the
// fixed scan format.  Kept for the life of the process.
constexpr size_t MAX_ICMP_FIELDS = 16;
constexpr size_t MAX_ICMP_COLUMNS = 64;

struct icmp_choice {
	bool chosen;
	bool by_name;
	const char *format;
	uint8_t column[MAX_ICMP_FIELDS];
};
icmp_choice icmp_chosen{};
icmp_choice eicmp_chosen{};

// Finds the column of every field of layout among the heading's names.
bool columns_by_name(const record_layout &layout, std::string_view heading, uint8_t *column)
{
	std::string_view names[MAX_ICMP_COLUMNS];
	size_t count = 0;
	size_t i = 0;
	while (count < MAX_ICMP_COLUMNS) {
		while (i < heading.size() && scan_is_space(heading[i]))
			++i;
		if (i == heading.size())
			break;
		size_t start = i;
		while (i < heading.size() && !scan_is_space(heading[i]))
			++i;
		names[count++] = heading.substr(start, i - start);
	}
	size_t f = 0;
	for (const field_desc &d : layout.fields) {
		if (f == MAX_ICMP_FIELDS)
			return false;
		size_t c = 0;
		while (c < count && names[c] != d.name)
			++c;
		if (c == count)
			return false;
		column[f++] = static_cast<uint8_t>(c);
	}
	return true;
}

// Stores each field's column of the value line, kept as the field's class
// says.  The values end at the first text that is not a number, as a scan
// would.
void store_by_column(const record_layout &layout, const uint8_t *column, std::string_view v, void *rec)
{
	uint64_t values[MAX_ICMP_COLUMNS];
	size_t count = 0;
	size_t pos = 0;
	while (count < MAX_ICMP_COLUMNS) {
		size_t before = pos;
		uint64_t x = scan_strtoull(v, &pos);
		if (pos == before)
			break;
		values[count++] = x;
	}
	size_t f = 0;
	for (const field_desc &d : layout.fields) {
		if (column[f] < count)
			store_reading(rec, d, values[column[f]]);
		++f;
	}
}

// Finds the two lines of a protocol: heading(line) gets the first line
// that begins with prefix, values(text) the text after the prefix of the
// second.  Reading stops at the value line.
template <class Heading, class Values>
void read_snmp(std::string_view prefix, Heading heading, Values values)
{
	source_bytes snmp = take_source(source::net_snmp);
	if (!snmp.opened)
		return;
	line_source in(snmp.text);
	bool heading_seen = false;
	std::string_view line;
	while (in.next(SNMP_LINE, line)) {
		if (!starts_with(line, prefix))
			continue;
		if (!heading_seen) {
			heading_seen = true;
			heading(line);
			continue;
		}
		values(line.substr(prefix.size()));
		break;
	}
}

void no_heading(std::string_view) {}

// Makes the choice once, from the first Icmp heading seen.
void choose_icmp_format(icmp_choice &choice, const record_layout &layout, std::string_view heading,
			const char *old_format, const char *csum_format)
{
	if (choice.chosen)
		return;
	choice.chosen = true;
	std::string_view names = heading.substr(sizeof "Icmp:" - 1);
	choice.by_name = columns_by_name(layout, names, choice.column);
	choice.format = heading.find("InCsumErrors") != std::string_view::npos ? csum_format : old_format;
}

} // namespace

void reset_icmp_formats()
{
	icmp_chosen = icmp_choice{};
	eicmp_chosen = icmp_choice{};
}

void read_net_ip(net_ip_record *r)
{
	read_snmp("Ip:", no_heading, [r](std::string_view v) {
		scan(v, IP_FORMAT, &r->InReceives, &r->ForwDatagrams, &r->InDelivers, &r->OutRequests,
		     &r->ReasmReqds, &r->ReasmOKs, &r->FragOKs, &r->FragCreates);
	});
}

void read_net_eip(net_eip_record *r)
{
	read_snmp("Ip:", no_heading, [r](std::string_view v) {
		scan(v, EIP_FORMAT, &r->InHdrErrors, &r->InAddrErrors, &r->InUnknownProtos,
		     &r->InDiscards, &r->OutDiscards, &r->OutNoRoutes, &r->ReasmFails, &r->FragFails);
	});
}

void read_net_icmp(net_icmp_record *r)
{
	read_snmp(
	    "Icmp:",
	    [](std::string_view h) {
		    choose_icmp_format(icmp_chosen, net_icmp_layout, h, ICMP_FORMAT_OLD, ICMP_FORMAT_CSUM);
	    },
	    [r](std::string_view v) {
		    if (icmp_chosen.by_name)
			    return store_by_column(net_icmp_layout, icmp_chosen.column, v, r);
		    scan(v, icmp_chosen.format, LORV_INTO(net_icmp_layout, *r, InMsgs),
			 LORV_INTO(net_icmp_layout, *r, InEchos), LORV_INTO(net_icmp_layout, *r, InEchoReps),
			 LORV_INTO(net_icmp_layout, *r, InTimestamps),
			 LORV_INTO(net_icmp_layout, *r, InTimestampReps),
			 LORV_INTO(net_icmp_layout, *r, InAddrMasks),
			 LORV_INTO(net_icmp_layout, *r, InAddrMaskReps),
			 LORV_INTO(net_icmp_layout, *r, OutMsgs), LORV_INTO(net_icmp_layout, *r, OutEchos),
			 LORV_INTO(net_icmp_layout, *r, OutEchoReps),
			 LORV_INTO(net_icmp_layout, *r, OutTimestamps),
			 LORV_INTO(net_icmp_layout, *r, OutTimestampReps),
			 LORV_INTO(net_icmp_layout, *r, OutAddrMasks),
			 LORV_INTO(net_icmp_layout, *r, OutAddrMaskReps));
	    });
}

void read_net_eicmp(net_eicmp_record *r)
{
	read_snmp(
	    "Icmp:",
	    [](std::string_view h) {
		    choose_icmp_format(eicmp_chosen, net_eicmp_layout, h, EICMP_FORMAT_OLD,
				       EICMP_FORMAT_CSUM);
	    },
	    [r](std::string_view v) {
		    if (eicmp_chosen.by_name)
			    return store_by_column(net_eicmp_layout, eicmp_chosen.column, v, r);
		    scan(v, eicmp_chosen.format, LORV_INTO(net_eicmp_layout, *r, InErrors),
			 LORV_INTO(net_eicmp_layout, *r, InDestUnreachs),
			 LORV_INTO(net_eicmp_layout, *r, InTimeExcds),
			 LORV_INTO(net_eicmp_layout, *r, InParmProbs),
			 LORV_INTO(net_eicmp_layout, *r, InSrcQuenchs),
			 LORV_INTO(net_eicmp_layout, *r, InRedirects),
			 LORV_INTO(net_eicmp_layout, *r, OutErrors),
			 LORV_INTO(net_eicmp_layout, *r, OutDestUnreachs),
			 LORV_INTO(net_eicmp_layout, *r, OutTimeExcds),
			 LORV_INTO(net_eicmp_layout, *r, OutParmProbs),
			 LORV_INTO(net_eicmp_layout, *r, OutSrcQuenchs),
			 LORV_INTO(net_eicmp_layout, *r, OutRedirects));
	    });
}

void read_net_tcp(net_tcp_record *r)
{
	read_snmp("Tcp:", no_heading, [r](std::string_view v) {
		scan(v, TCP_FORMAT, LORV_INTO(net_tcp_layout, *r, ActiveOpens),
		     LORV_INTO(net_tcp_layout, *r, PassiveOpens), LORV_INTO(net_tcp_layout, *r, InSegs),
		     LORV_INTO(net_tcp_layout, *r, OutSegs));
	});
}

void read_net_etcp(net_etcp_record *r)
{
	read_snmp("Tcp:", no_heading, [r](std::string_view v) {
		scan(v, ETCP_FORMAT, LORV_INTO(net_etcp_layout, *r, AttemptFails),
		     LORV_INTO(net_etcp_layout, *r, EstabResets), LORV_INTO(net_etcp_layout, *r, RetransSegs),
		     LORV_INTO(net_etcp_layout, *r, InErrs), LORV_INTO(net_etcp_layout, *r, OutRsts));
	});
}

void read_net_udp(net_udp_record *r)
{
	read_snmp("Udp:", no_heading, [r](std::string_view v) {
		scan(v, UDP_FORMAT, LORV_INTO(net_udp_layout, *r, InDatagrams),
		     LORV_INTO(net_udp_layout, *r, NoPorts), LORV_INTO(net_udp_layout, *r, InErrors),
		     LORV_INTO(net_udp_layout, *r, OutDatagrams));
	});
}

void collect_net_ip(activity_desc *a)
{
	read_net_ip(static_cast<net_ip_record *>(a->buffer));
}

void collect_net_eip(activity_desc *a)
{
	read_net_eip(static_cast<net_eip_record *>(a->buffer));
}

void collect_net_icmp(activity_desc *a)
{
	read_net_icmp(static_cast<net_icmp_record *>(a->buffer));
}

void collect_net_eicmp(activity_desc *a)
{
	read_net_eicmp(static_cast<net_eicmp_record *>(a->buffer));
}

void collect_net_tcp(activity_desc *a)
{
	read_net_tcp(static_cast<net_tcp_record *>(a->buffer));
}

void collect_net_etcp(activity_desc *a)
{
	read_net_etcp(static_cast<net_etcp_record *>(a->buffer));
}

void collect_net_udp(activity_desc *a)
{
	read_net_udp(static_cast<net_udp_record *>(a->buffer));
}
