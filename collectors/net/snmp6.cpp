// IPv6 protocol counters from /proc/net/snmp6.
//
//   Ip6InReceives                   	1325
//   Ip6InHdrErrors                  	0
//   Icmp6InMsgs                     	87
//   Icmp6InErrors                   	0
//   Icmp6InType135                  	12
//   Udp6InDatagrams                 	418
//   UdpLite6InDatagrams             	0
//
// One counter a line: the key, blanks padding it to a column, then a tab
// and the value.  The order of the lines is the kernel's and has changed
// between versions, so every line is compared with every key of the
// record.  A key matches only when a blank follows it directly: keys are
// never taken as the start of a longer key (Icmp6InErrors is not
// Icmp6InErrorsX), and a key followed at once by a tab does not match.
#include "collectors/net/snmp6.h"

#include <string_view>

#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "collectors/common/snapshot.h"

namespace {

// Lines of /proc/net/snmp6 are read with a 128-byte buffer (127 characters
// a piece); the kernel's lines are about 40.  The rest of a longer line
// comes as pieces that continue it and are never taken for a key.
constexpr size_t SNMP6_LINE = 128;

// Does line begin with the field's key followed by a blank?
bool key_matches(std::string_view line, std::string_view key)
{
	return line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ' ';
}

// Fills the record described by l from /proc/net/snmp6.  A key met twice
// takes its later value; a line without a number leaves the field as it
// was.
void read_snmp6(const record_layout &l, void *record)
{
	source_bytes snmp6 = take_source(source::net_snmp6);
	if (snmp6.opened)
		parse_snmp6(snmp6.text, l, record);
}

} // namespace

void parse_snmp6(std::string_view text, const record_layout &l, void *record)
{
	line_source in(text);
	std::string_view line;
	bool newline = true;
	for (bool line_start = true; in.next(SNMP6_LINE, line, newline); line_start = newline) {
		if (!line_start)
			continue;
		for (const field_desc &f : l.fields) {
			std::string_view key = f.name;
			if (!key_matches(line, key))
				continue;
			scan(line.substr(key.size() + 1), "%llu", field_target(record, f));
			break;
		}
	}
}

void collect_net_ip6(activity_desc *a)
{
	read_snmp6(net_ip6_layout, a->buffer);
}

void collect_net_eip6(activity_desc *a)
{
	read_snmp6(net_eip6_layout, a->buffer);
}

void collect_net_icmp6(activity_desc *a)
{
	read_snmp6(net_icmp6_layout, a->buffer);
}

void collect_net_eicmp6(activity_desc *a)
{
	read_snmp6(net_eicmp6_layout, a->buffer);
}

void collect_net_udp6(activity_desc *a)
{
	read_snmp6(net_udp6_layout, a->buffer);
}
