// Sockets in use, from /proc/net/sockstat and /proc/net/sockstat6.
//
//   sockets: used 295
//   TCP: inuse 8 orphan 0 tw 2 alloc 10 mem 1
//   UDP: inuse 5 mem 2
//   UDPLITE: inuse 0
//   RAW: inuse 0
//   FRAG: inuse 0 memory 0
//
//   TCP6: inuse 4
//   UDP6: inuse 3
//   UDPLITE6: inuse 0
//   RAW6: inuse 0
//   FRAG6: inuse 0 memory 0
//
// Values are taken at fixed character positions: each prefix is followed
// by one blank, the word inuse (used on the sockets line) and one blank.
// Only the tw value of the TCP line is searched for.  The prefixes carry
// their colon, so the UDPLITE lines never match UDP.
#include "collectors/net/sockets.h"

#include <string_view>

#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "collectors/common/snapshot.h"

namespace {

// Lines are read 95 characters at a time; every line of interest is
// shorter.
constexpr size_t SOCKSTAT_LINE = 96;

// The text of line from character pos on; empty when the line is shorter,
// so a short line never exposes what an earlier, longer line left behind.
std::string_view from(std::string_view line, size_t pos)
{
	return line.substr(pos < line.size() ? pos : line.size());
}

void scan_at(std::string_view line, size_t pos, uint32_t *value)
{
	scan(from(line, pos), "%u", value);
}

} // namespace

void parse_sockstat(std::string_view text, net_sock_record &r)
{
	line_source in(text);
	std::string_view line;
	while (in.next(SOCKSTAT_LINE, line)) {
		if (starts_with(line, "sockets:")) {
			scan_at(line, 14, &r.sockets_used);
		} else if (starts_with(line, "TCP:")) {
			scan_at(line, 11, &r.tcp_in_use);
			size_t tw = line.find("tw");
			if (tw != std::string_view::npos)
				scan_at(line, tw + 2, &r.tcp_time_wait);
		} else if (starts_with(line, "UDP:")) {
			scan_at(line, 11, &r.udp_in_use);
		} else if (starts_with(line, "RAW:")) {
			scan_at(line, 11, &r.raw_in_use);
		} else if (starts_with(line, "FRAG:")) {
			scan_at(line, 12, &r.frag_in_use);
		}
	}
}

void parse_sockstat6(std::string_view text, net_sock6_record &r)
{
	line_source in(text);
	std::string_view line;
	while (in.next(SOCKSTAT_LINE, line)) {
		if (starts_with(line, "TCP6:"))
			scan_at(line, 12, &r.tcp6_in_use);
		else if (starts_with(line, "UDP6:"))
			scan_at(line, 12, &r.udp6_in_use);
		else if (starts_with(line, "RAW6:"))
			scan_at(line, 12, &r.raw6_in_use);
		else if (starts_with(line, "FRAG6:"))
			scan_at(line, 13, &r.frag6_in_use);
	}
}

void collect_net_sock(activity_desc *a)
{
	source_bytes sockstat = take_source(source::net_sockstat);
	if (sockstat.opened)
		parse_sockstat(sockstat.text, *static_cast<net_sock_record *>(a->buffer));
}

void collect_net_sock6(activity_desc *a)
{
	source_bytes sockstat6 = take_source(source::net_sockstat6);
	if (sockstat6.opened)
		parse_sockstat6(sockstat6.text, *static_cast<net_sock6_record *>(a->buffer));
}
