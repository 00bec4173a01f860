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
#include <iterator>
#include <string_view>
#include <utility>

#include "base/activity.h"
#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "collectors/common/snapshot.h"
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
// The target of an interface's link in /sys/class/net (a device path).
constexpr size_t LINK_TARGET = 4096;

constexpr int32_t MAX_INTERFACES = 65536;

// The counters after the colon (columns from 0) that each record keeps;
// a newer kernel's further columns are not read.
template <typename Record>
struct counter_column {
	int column;
	uint64_t Record::*field;
};

constexpr counter_column<net_dev_record> DEV_COUNTERS[] = {
	{0, &net_dev_record::rx_bytes},	  {1, &net_dev_record::rx_packets},
	{6, &net_dev_record::rx_compressed}, {7, &net_dev_record::rx_multicast},
	{8, &net_dev_record::tx_bytes},	  {9, &net_dev_record::tx_packets},
	{15, &net_dev_record::tx_compressed},
};
constexpr counter_column<net_edev_record> EDEV_COUNTERS[] = {
	{2, &net_edev_record::rx_errs},	 {3, &net_edev_record::rx_drop},
	{4, &net_edev_record::rx_fifo},	 {5, &net_edev_record::rx_frame},
	{10, &net_edev_record::tx_errs},	 {11, &net_edev_record::tx_drop},
	{12, &net_edev_record::tx_fifo},	 {13, &net_edev_record::tx_colls},
	{14, &net_edev_record::tx_carrier},
};

// The columns of /proc/net/dev after the colon: eight receive and eight
// transmit counters; each table above is in column order.
constexpr int NET_DEV_COLUMNS = 16;
static_assert(DEV_COUNTERS[std::size(DEV_COUNTERS) - 1].column < NET_DEV_COLUMNS);
static_assert(EDEV_COUNTERS[std::size(EDEV_COUNTERS) - 1].column < NET_DEV_COLUMNS);

// The counters of one line into r, as a "%llu" per column reads them: a
// column the line does not reach leaves its field as it was.
template <typename Record, size_t N>
void read_counters(std::string_view rest, Record &r, const counter_column<Record> (&columns)[N])
{
	uint64_t col[NET_DEV_COLUMNS];
	size_t pos = 0;
	int n = scan_u64_columns(rest, &pos, col, columns[N - 1].column + 1);
	for (const counter_column<Record> &c : columns)
		if (c.column < n)
			r.*c.field = col[c.column];
}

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

// Where the files of the interfaces are.  /sys/class/net/NAME is a link
// to the interface's device directory (../../devices/virtual/net/NAME for
// a veth or a bridge, ../../devices/pci.../net/eth0 for a card), and a
// walk through a sysfs link leaves the fast path: following it for each
// of the two files costs more than reading them.  So the link is read once
// per interface, and each directory that links lead into is opened once
// per sample for all the interfaces in it (a container host's hundreds of
// veth links all lead into /sys/devices/virtual/net).  Wherever this does
// not apply (no link, an absolute or odd target, a directory that does
// not open) the whole path is taken, so the file opened is always the one
// that the path names.
class interface_dirs {
public:
	// Below this many interfaces the directories' own opens and closes
	// cost more than they save: each file is opened by its whole path.
	static constexpr int WORTH_FROM = 8;

	explicit interface_dirs(bool worth) : net_(worth ? src_open_dir(SYS_CLASS_NET) : unique_fd()) {}

	// Finds the directory of interface name, for the opens that follow.
	void locate(const char *name) { found_ = find(name); }

	// Opens file of the interface located last: whole_path names it
	// (SYS_CLASS_NET/NAME/file).
	unique_fd open(const char *file, const char *whole_path)
	{
		if (!found_)
			return unique_fd(src_open(whole_path, O_RDONLY));
		char rel[NET_PATH + sizeof target_];
		int n = std::snprintf(rel, sizeof rel, "%s/%s", leaf_, file);
		if (n < 0 || static_cast<size_t>(n) >= sizeof rel)
			return unique_fd(src_open(whole_path, O_RDONLY));
		return unique_fd(src_openat(dir_, rel, O_RDONLY));
	}

private:
	// Sets dir_ and leaf_ (the interface's directory under dir_) for
	// name; false where the whole path is to be taken.
	bool find(const char *name)
	{
		// A name with a slash (no kernel's: only a broken file's)
		// would put its link in another directory than SYS_CLASS_NET.
		if (!net_ || name[0] == '\0' || std::strchr(name, '/'))
			return false;
		// Once an entry was no link, the next ones are not asked:
		// the walk from SYS_CLASS_NET reaches the same file either way.
		ssize_t n = plain_ ? -1 : src_readlinkat(net_.get(), name, target_, sizeof target_);
		if (n < 0) {
			if (!plain_ && errno != EINVAL)
				return false;
			// Not a link: a directory of its own, as in a tree
			// of plain files.
			plain_ = true;
			dir_ = net_.get();
			leaf_ = name;
			return true;
		}
		if (n == 0 || static_cast<size_t>(n) >= sizeof target_ || target_[0] == '/')
			return false;
		target_[n] = '\0';
		std::string_view target(target_, static_cast<size_t>(n));
		size_t slash = target.rfind('/');
		std::string_view leaf = slash == std::string_view::npos ? target : target.substr(slash + 1);
		if (leaf.empty() || leaf == "." || leaf == "..")
			return false;
		leaf_ = leaf.data();
		if (slash == std::string_view::npos) {
			dir_ = net_.get();
			return true;
		}
		target_[slash] = '\0';
		dir_ = parent(std::string_view(target_, slash));
		return dir_ >= 0;
	}

	// The directory that links lead into, relative to SYS_CLASS_NET,
	// opened once; -1 when it does not open.
	int parent(std::string_view path)
	{
		for (opened_dir &d : parents_)
			if (d.fd && std::string_view(d.path, d.len) == path)
				return d.fd.get();
		// A longer path is not kept: the whole path is taken instead.
		if (path.size() >= sizeof parents_[0].path)
			return -1;
		unique_fd fd(src_openat(net_.get(), target_, O_PATH | O_DIRECTORY));
		if (!fd)
			return -1;
		opened_dir &d = parents_[next_parent_];
		next_parent_ = (next_parent_ + 1) % PARENT_DIRS;
		std::memcpy(d.path, path.data(), path.size());
		d.len = path.size();
		d.fd = std::move(fd);
		return d.fd.get();
	}

	// Directories that links lead into, kept for the sample: the virtual
	// one, and a few cards' own.
	static constexpr int PARENT_DIRS = 4;
	struct opened_dir {
		char path[256];
		size_t len = 0;
		unique_fd fd;
	};

	unique_fd net_;
	bool plain_ = false; // an entry was no link
	bool found_ = false;
	int dir_ = -1;
	const char *leaf_ = nullptr;
	char target_[LINK_TARGET];
	opened_dir parents_[PARENT_DIRS];
	int next_parent_ = 0;
};

// duplex, then speed only for a link whose duplex mode is known.
void read_link_state(net_dev_record &r, interface_dirs &dirs)
{
	char path[NET_PATH];
	char buf[LINK_FILE];
	int len = std::snprintf(path, sizeof path, "%s/%s/duplex", SYS_CLASS_NET, r.interface);
	if (len < 0 || static_cast<size_t>(len) >= sizeof path)
		return;
	char word[32];
	dirs.locate(r.interface);
	unique_fd duplex = dirs.open("duplex", path);
	if (scan(read_first_word(duplex.get(), buf), "%31s", word) != 1)
		return;
	duplex.reset();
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
	unique_fd speed = dirs.open("speed", path);
	if (scan(read_first_word(speed.get(), buf), "%u", &r.speed) != 1)
		r.speed = 0;
}

// Fills up to capacity records, one per interface line, the counters after
// the colon taken by scan_counters; -1 as soon as one more interface is met,
// else the number filled.
template <typename Record, typename ScanCounters>
int parse_interface_lines(std::string_view text, Record *records, int capacity,
			  ScanCounters scan_counters)
{
	line_source in(text);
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
	source_bytes dev = take_source(source::net_dev);
	return dev.opened ? parse_net_edev(dev.text, records, capacity) : 0;
}

} // namespace

int parse_net_edev(std::string_view text, net_edev_record *records, int capacity)
{
	return parse_interface_lines(text, records, capacity, [](std::string_view rest, net_edev_record &r) {
		read_counters(rest, r, EDEV_COUNTERS);
	});
}

int parse_net_dev(std::string_view text, net_dev_record *records, int capacity)
{
	return parse_interface_lines(text, records, capacity, [](std::string_view rest, net_dev_record &r) {
		read_counters(rest, r, DEV_COUNTERS);
	});
}

int32_t parse_interface_count(std::string_view text)
{
	line_source in(text);
	int32_t n = 0;
	std::string_view piece;
	while (in.next(DEV_COUNT_LINE, piece)) {
		if (piece.find(':') != std::string_view::npos && n < MAX_INTERFACES)
			++n;
	}
	return n;
}

int32_t count_net_interfaces(activity_desc *)
{
	source_bytes dev = take_source(source::net_dev);
	return dev.opened ? parse_interface_count(dev.text) : 0;
}

int read_net_dev(net_dev_record *records, int capacity)
{
	source_bytes dev = take_source(source::net_dev);
	return dev.opened ? parse_net_dev(dev.text, records, capacity) : 0;
}

void collect_net_dev(activity_desc *a)
{
	fill_item_buffer<net_dev_record>(a, read_net_dev);
	if (a->items <= 0)
		return;
	auto *records = static_cast<net_dev_record *>(a->buffer);
	interface_dirs dirs(a->items >= interface_dirs::WORTH_FROM);
	for (int i = 0; i < a->items; ++i)
		read_link_state(records[i], dirs);
}

void collect_net_edev(activity_desc *a)
{
	fill_item_buffer<net_edev_record>(a, read_net_edev);
}
