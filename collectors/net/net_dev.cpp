// Network interfaces from /proc/net/dev and /sys/class/net.
//
//   Inter-|   Receive                            ...  |  Transmit
//    face |bytes    packets errs drop fifo frame compressed multicast|bytes ...
//       lo: 2776770   11307    0    0    0     0          0         0  2776770 ...
//     eth0: 1215645    2751    0    0    0     0          0         0  1782404 ...
//
// The two heading lines hold no colon and name no interface.  Names are
// right-aligned in a field of six, so short ones come with blanks in front.
// /sys/class/net/NAME/duplex holds "full", "half" or "unknown"; speed holds
// Mbit/s, and reading it fails (EINVAL) while the link is down.
#include "collectors/net/net_dev.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/activity.h"
#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "base/text.h"

namespace {

// Interface lines are read 255 characters at a time: a longer line is cut
// and its continuation, holding no colon, is no interface.
constexpr size_t DEV_LINE = 256;
// The count function reads 127 characters at a time.
constexpr size_t DEV_COUNT_LINE = 128;
// Paths built from an interface name; the name holds at most 15 characters.
constexpr size_t NET_PATH = 128;
// The duplex and speed files hold one short word; this much is looked at.
constexpr size_t LINK_FILE = 4096;

constexpr int32_t MAX_INTERFACES = 65536;

constexpr char DEV_COUNTERS[] =
	"%llu %llu %*u %*u %*u %*u %llu %llu %llu %llu %*u %*u %*u %*u %*u %llu";
constexpr char EDEV_COUNTERS[] =
	"%*u %*u %llu %llu %llu %llu %*u %*u %*u %*u %llu %llu %llu %llu %llu";

// The name in front of the colon: its first 15 characters, then the first
// blank-delimited word of those.  An empty or blank name leaves the field
// zero.  Returns the text after the colon.
std::string_view split_interface(std::string_view line, size_t colon, char (&name)[16])
{
	char scratch[16];
	size_t n = colon < sizeof scratch - 1 ? colon : sizeof scratch - 1;
	std::memcpy(scratch, line.data(), n);
	scratch[n] = '\0';
	char word[16] = {};
	scan(std::string_view(scratch, n), "%15s", word);
	copy_text_field(name, std::string_view(word, std::strlen(word)));
	return line.substr(colon + 1);
}

// duplex, then speed only for a link whose duplex mode is known.
void read_link_state(net_dev_record &r)
{
	char path[NET_PATH];
	char buf[LINK_FILE];
	int len = std::snprintf(path, sizeof path, "%s/%s/duplex", SYS_CLASS_NET, r.interface);
	if (len < 0 || static_cast<size_t>(len) >= sizeof path)
		return;
	char word[32];
	if (scan(read_file_start(path, buf), "%31s", word) != 1)
		return;
	// The word is compared as a C string: up to its first NUL.
	if (std::strcmp(word, "full") == 0)
		r.duplex = DUPLEX_FULL;
	else if (std::strcmp(word, "half") == 0)
		r.duplex = DUPLEX_HALF;
	else
		return;

	len = std::snprintf(path, sizeof path, "%s/%s/speed", SYS_CLASS_NET, r.interface);
	if (len < 0 || static_cast<size_t>(len) >= sizeof path)
		return;
	// A missing file, a failed read (a link that is down) or no number
	// all leave the speed 0.
	if (scan(read_file_start(path, buf), "%u", &r.speed) != 1)
		r.speed = 0;
}

// Fills up to capacity records, one per interface line, the counters after
// the colon taken by scan_counters; -1 as soon as one more interface is met,
// else the number filled.
template <typename Record, typename ScanCounters>
int read_interface_lines(Record *records, int capacity, ScanCounters scan_counters)
{
	line_reader in(PROC_NET_DEV);
	if (!in.ok())
		return 0;
	int filled = 0;
	std::string_view line;
	while (in.next(DEV_LINE, line)) {
		size_t colon = line.find(':');
		if (colon == std::string_view::npos)
			continue;
		if (filled >= capacity)
			return -1;
		Record &r = records[filled++];
		scan_counters(split_interface(line, colon, r.interface), r);
	}
	return filled;
}

int read_net_edev(net_edev_record *records, int capacity)
{
	return read_interface_lines(records, capacity, [](std::string_view rest, net_edev_record &r) {
		scan(rest, EDEV_COUNTERS, &r.rx_errs, &r.rx_drop, &r.rx_fifo, &r.rx_frame, &r.tx_errs,
		     &r.tx_drop, &r.tx_fifo, &r.tx_colls, &r.tx_carrier);
	});
}

} // namespace

int32_t count_net_interfaces(activity_desc *)
{
	line_reader in(PROC_NET_DEV);
	if (!in.ok())
		return 0;
	int32_t n = 0;
	std::string_view piece;
	while (in.next(DEV_COUNT_LINE, piece)) {
		if (piece.find(':') != std::string_view::npos && n < MAX_INTERFACES)
			++n;
	}
	return n;
}

int read_net_dev(net_dev_record *records, int capacity)
{
	return read_interface_lines(records, capacity, [](std::string_view rest, net_dev_record &r) {
		scan(rest, DEV_COUNTERS, &r.rx_bytes, &r.rx_packets, &r.rx_compressed, &r.rx_multicast,
		     &r.tx_bytes, &r.tx_packets, &r.tx_compressed);
	});
}

void collect_net_dev(activity_desc *a)
{
	fill_item_buffer<net_dev_record>(a, read_net_dev);
	auto *records = static_cast<net_dev_record *>(a->buffer);
	for (int i = 0; i < a->items; ++i)
		read_link_state(records[i]);
}

void collect_net_edev(activity_desc *a)
{
	fill_item_buffer<net_edev_record>(a, read_net_edev);
}
