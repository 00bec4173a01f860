/*
 * Replays the file traffic of a sample without its parsing, as a cost baseline. floor_prepare
 * turns the activity table into a list of blocks, which floor_sample writes out unchanged after
 * reading the sources of the selected activities. Both ways of reading sit behind
 * reader_ops::lines, whose callback returns false to stop early. The buffers, block list and
 * interface names are file-wide statics, so floor_prepare must come first and samples cannot
 * overlap.
 */
#include "bench/floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "collectors/common/paths.h"
#include "registry/activity.h"
#include "registry/buffers.h"

namespace {

char line[8192];
char whole[65536];

// One write per block, as the record writer does.
struct write_block {
	const void *data;
	size_t length;
};
// Room for the header plus a count and a payload block for each activity.
write_block blocks[2 * NR_ACT + 1];
int nblocks;
unsigned char header[24];
int32_t counts[NR_ACT];
unsigned char *payload;

// A short write continues with the rest; an error other than EINTR, or a write of nothing, ends
// the program with status 2.
void put(int fd, const void *data, size_t n)
{
	const char *p = static_cast<const char *>(data);
	while (n) {
		ssize_t w = write(fd, p, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0) {
			std::perror("write");
			std::exit(2);
		}
		p += w;
		n -= static_cast<size_t>(w);
	}
}

bool selected(uint32_t id)
{
	int pos = get_activity_position(id, false);
	return pos >= 0 && (activity_table[pos].options & ACT_SELECTED);
}

// ---- the two ways of taking a file ----

struct reader_ops {
	// Whole file in pieces of size; calls each(piece) per piece.
	template <typename F>
	static void lines(floor_variant v, const char *path, int size, F each);
};

template <typename F>
void reader_ops::lines(floor_variant v, const char *path, int size, F each)
{
	rooted_path p(path);
	if (!p)
		return;
	if (v == floor_variant::stdio) {
		FILE *f = std::fopen(p.c_str(), "r");
		if (!f)
			return;
		// A line longer than size - 1 arrives in several pieces, each passed to the callback. size
		// must not exceed the 8192 bytes of line.
		while (std::fgets(line, size, f))
			if (!each(line))
				break;
		std::fclose(f);
		return;
	}
	int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return;
	size_t n = 0;
	ssize_t r;
	while ((r = read(fd, whole + n, sizeof whole - 1 - n)) != 0) {
		if (r < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		n += static_cast<size_t>(r);
		// Starting over keeps the requested length above zero: a zero-length read returns 0, which
		// would pass for the end of the file and cut the reading short.
		if (n >= sizeof whole - 1)
			n = 0;
	}
	close(fd);
	whole[n] = '\0';
	// The raw floor reads to the end; the pieces are only looked at where
	// the I/O depends on them.
	char *s = whole;
	// Lines are cut in place at their newline, whatever size says; a last line without one is
	// still passed on. Stopping early saves no reads here, unlike in the stdio branch.
	while (*s) {
		char *nl = std::strchr(s, '\n');
		if (nl)
			*nl = '\0';
		if (!each(s))
			break;
		if (!nl)
			break;
		s = nl + 1;
	}
}

bool any(const char *)
{
	return true;
}

void whole_file(floor_variant v, const char *path, int size)
{
	reader_ops::lines(v, path, size, any);
}

// /sys/block/NAME/device for one /proc/diskstats line.
bool block_check(const char *l)
{
	char name[128];
	if (std::sscanf(l, "%*u %*u %127s", name) != 1)
		return true;
	// sysfs writes a slash in a device name as an exclamation mark: cciss/c0d0 is found under
	// cciss!c0d0.
	for (char *c = name; *c; ++c)
		if (*c == '/')
			*c = '!';
	char path[4096];
	std::snprintf(path, sizeof path, "%s/%s/%s%s", "/sys", "block", name, "/device");
	rooted_path p(path);
	if (p)
		(void)access(p.c_str(), F_OK);
	return true;
}

// The interface name of a /proc/net/dev line, or false.
bool interface_name(const char *l, char out[16])
{
	const char *colon = std::strchr(l, ':');
	if (!colon)
		return false;
	// The part before the colon is capped at 15 characters to leave room for the NUL, and sscanf
	// then drops the leading blanks: "  eth0: 12" has its colon at 6 and gives "eth0".
	size_t n = static_cast<size_t>(colon - l);
	if (n > 15)
		n = 15;
	char scratch[16];
	std::memcpy(scratch, l, n);
	scratch[n] = '\0';
	out[0] = '\0';
	return std::sscanf(scratch, "%15s", out) == 1;
}

constexpr int MAX_INTERFACES = 4096;
char interfaces[MAX_INTERFACES][16];
int ninterfaces;

void interface_files(floor_variant v)
{
	for (int i = 0; i < ninterfaces; ++i) {
		char path[128];
		// Stays empty when the duplex file cannot be read, so the speed file is then skipped too.
		char word[32] = "";
		std::snprintf(path, sizeof path, "%s/%s/duplex", SYS_CLASS_NET, interfaces[i]);
		reader_ops::lines(v, path, 256, [&](const char *l) {
			std::sscanf(l, "%31s", word);
			return false;
		});
		if (std::strcmp(word, "full") && std::strcmp(word, "half"))
			continue;
		std::snprintf(path, sizeof path, "%s/%s/speed", SYS_CLASS_NET, interfaces[i]);
		reader_ops::lines(v, path, 256, [](const char *) { return false; });
	}
}

void write_record(int fd)
{
	for (int i = 0; i < nblocks; ++i)
		put(fd, blocks[i].data, blocks[i].length);
}

} // namespace

void floor_prepare()
{
	size_t bytes = 0;
	for (int id : id_sequence) {
		int pos = id ? get_activity_position(static_cast<uint32_t>(id), false) : -1;
		if (pos < 0)
			continue;
		const activity_desc &a = activity_table[pos];
		if (a.options & ACT_SELECTED)
			bytes += static_cast<size_t>(a.item_size) * static_cast<size_t>(a.items_allocated) *
				 static_cast<size_t>(a.items2);
	}
	// Allows a repeated call: the old payload goes, and the block list that pointed into it is
	// rebuilt below. At least one byte is requested because calloc(0) may return null.
	std::free(payload);
	payload = static_cast<unsigned char *>(std::calloc(bytes ? bytes : 1, 1));
	nblocks = 0;
	blocks[nblocks++] = {header, sizeof header};
	size_t at = 0;
	for (int id : id_sequence) {
		int pos = id ? get_activity_position(static_cast<uint32_t>(id), false) : -1;
		if (pos < 0)
			continue;
		const activity_desc &a = activity_table[pos];
		if (!(a.options & ACT_SELECTED))
			continue;
		// The items of the sample before, or the counted capacity when
		// no sample was taken.
		int32_t items = a.items > 0 && a.items <= a.items_allocated ? a.items : a.items_allocated;
		if ((a.options & ACT_COUNTED) && a.count_index >= 0) {
			// The block keeps a pointer to the count until the record is written, so the value
			// lives in a static array, not in a local.
			counts[pos] = items;
			blocks[nblocks++] = {&counts[pos], 4};
		}
		size_t n = static_cast<size_t>(a.item_size) * static_cast<size_t>(items) *
			   static_cast<size_t>(a.items2);
		if (n) {
			blocks[nblocks++] = {payload + at, n};
			// Never passes the bytes summed above, since items is at most items_allocated. With
			// item_size 16, 3 items of 4 allocated and items2 1, the block takes 48 of the 64
			// bytes reserved.
			at += n;
		}
	}
}

void floor_sample(floor_variant v, int fd)
{
	reader_ops::lines(v, PROC_UPTIME, 128, [](const char *) { return false; });
	if (selected(A_CPU))
		whole_file(v, PROC_STAT, 8192);
	// Each activity reads its source anew, even one just read for another: PROC_STAT is taken up
	// to four times a sample, for A_CPU, A_PCSW, A_QUEUE and A_NET_SOFT.
	if (selected(A_PCSW))
		whole_file(v, PROC_STAT, 8192);
	if (selected(A_SWAP))
		whole_file(v, PROC_VMSTAT, 128);
	if (selected(A_PAGE))
		whole_file(v, PROC_VMSTAT, 128);
	if (selected(A_IO))
		reader_ops::lines(v, PROC_DISKSTATS, 1024, block_check);
	if (selected(A_MEMORY))
		whole_file(v, PROC_MEMINFO, 128);
	if (selected(A_HUGE))
		whole_file(v, PROC_MEMINFO, 128);
	if (selected(A_KTABLES)) {
		whole_file(v, PROC_DENTRY_STATE, 256);
		whole_file(v, PROC_FILE_NR, 256);
		whole_file(v, PROC_INODE_STATE, 256);
		whole_file(v, PROC_PTY_NR, 256);
	}
	if (selected(A_QUEUE)) {
		whole_file(v, PROC_LOADAVG, 256);
		// Stops at the procs_blocked line, which spares the stdio variant the rest of the file.
		reader_ops::lines(v, PROC_STAT, 8192,
				  [](const char *l) { return std::strncmp(l, "procs_blocked ", 14) != 0; });
	}
	if (selected(A_SERIAL))
		whole_file(v, PROC_SERIAL, 256);
	if (selected(A_NET_DEV)) {
		ninterfaces = 0;
		reader_ops::lines(v, PROC_NET_DEV, 256, [](const char *l) {
			// The name is written straight into the next free slot, and the count moves on only on
			// success, so a heading line without a colon leaves its slot to the next line.
			if (ninterfaces < MAX_INTERFACES && interface_name(l, interfaces[ninterfaces]))
				++ninterfaces;
			return true;
		});
		interface_files(v);
	}
	if (selected(A_NET_EDEV))
		whole_file(v, PROC_NET_DEV, 256);
	if (selected(A_NET_NFS))
		whole_file(v, PROC_NET_RPC_NFS, 256);
	if (selected(A_NET_NFSD))
		whole_file(v, PROC_NET_RPC_NFSD, 256);
	if (selected(A_NET_SOCK))
		whole_file(v, PROC_NET_SOCKSTAT, 96);
	if (selected(A_NET_SOFT)) {
		whole_file(v, PROC_STAT, 8192);
		whole_file(v, PROC_NET_SOFTNET, 1024);
	}
	if (selected(A_PSI_CPU))
		whole_file(v, PROC_PRESSURE_CPU, 8192);
	if (selected(A_PSI_IO)) {
		whole_file(v, PROC_PRESSURE_IO, 8192);
		whole_file(v, PROC_PRESSURE_IO, 8192);
	}
	if (selected(A_PSI_MEM)) {
		whole_file(v, PROC_PRESSURE_MEMORY, 8192);
		whole_file(v, PROC_PRESSURE_MEMORY, 8192);
	}
	write_record(fd);
}

const char *floor_variant_name(floor_variant v)
{
	return v == floor_variant::stdio ? "stdio" : "raw";
}
