// Fibre Channel hosts, from /sys/class/fc_host.
//
//   /sys/class/fc_host/host0 -> ../../devices/.../host0/fc_host/host0
//   /sys/class/fc_host/host0/statistics/rx_frames:   0x1b2f3
//
// The statistics files hold hexadecimal text with a 0x prefix.  Every
// entry whose name begins with the four characters "host" is a host.
#include "collectors/net/fc_host.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/activity.h"
#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "base/text.h"

namespace {

// Paths of the statistics files are built in a 1024-byte buffer.
constexpr size_t FC_PATH = 1024;
// The first line of a statistics file, 255 characters at most.
constexpr size_t FC_LINE = 256;

constexpr int32_t MAX_FC_HOSTS = 65536;

bool is_host_entry(const char *name)
{
	return std::strncmp(name, "host", 4) == 0;
}

// The counter in one statistics file; 0 when it is missing, empty or holds
// no number.
uint64_t read_fc_counter(const char *host, const char *file)
{
	char path[FC_PATH];
	int len = std::snprintf(path, sizeof path, "%s/%s/statistics/%s", SYS_FC_HOST, host, file);
	if (len < 0 || static_cast<size_t>(len) >= sizeof path)
		return 0;
	char storage[FC_LINE];
	line_reader in(path, storage);
	uint64_t value = 0;
	std::string_view line;
	if (in.ok() && in.next(FC_LINE, line))
		scan(line, "%llx", &value);
	return value;
}

} // namespace

int32_t count_fc_hosts(activity_desc *)
{
	unique_dir dir(src_opendir(SYS_FC_HOST));
	if (!dir)
		return 0;
	int32_t n = 0;
	while (const dirent *e = readdir(dir.get())) {
		if (is_host_entry(e->d_name) && n < MAX_FC_HOSTS)
			++n;
	}
	return n;
}

int read_fc_hosts(net_fc_record *records, int capacity)
{
	unique_dir dir(src_opendir(SYS_FC_HOST));
	if (!dir)
		return 0;
	int filled = 0;
	while (const dirent *e = readdir(dir.get())) {
		if (!is_host_entry(e->d_name))
			continue;
		if (filled >= capacity)
			return -1;
		net_fc_record &r = records[filled++];
		r = net_fc_record{};
		LORV_STORE(net_fc_layout, r, rx_frames, read_fc_counter(e->d_name, "rx_frames"));
		LORV_STORE(net_fc_layout, r, tx_frames, read_fc_counter(e->d_name, "tx_frames"));
		LORV_STORE(net_fc_layout, r, rx_words, read_fc_counter(e->d_name, "rx_words"));
		LORV_STORE(net_fc_layout, r, tx_words, read_fc_counter(e->d_name, "tx_words"));
		// The name and nothing after it: the field is zero-padded, so
		// no byte of the directory entry beyond the name reaches a file.
		copy_text_field(r.host_name, std::string_view(e->d_name));
	}
	return filled;
}

void collect_net_fc(activity_desc *a)
{
	fill_item_buffer<net_fc_record>(a, read_fc_hosts);
}
