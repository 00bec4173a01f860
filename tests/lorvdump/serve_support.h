// A daily file whose raw values the scrape and dashboard tests know: the
// activities a first dashboard reads (processors, memory, load, pressure,
// a disk, an interface, a filesystem), each field a line of arithmetic in
// the sample number s, written by the data-file writer into a directory
// under today's name.  The expected values of the tests are those lines
// turned into the exported units by hand (ticks at 100 a second, kB, 512-
// byte sectors, milliseconds, microseconds, hundredths).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "tests/unit/datafile_support.h"

namespace serve_support {

using namespace dft;

// The name lorv gives the daily file of the local day of t.
inline std::string daily_name(int64_t t)
{
	time_t tt = static_cast<time_t>(t);
	struct tm tm {};
	localtime_r(&tt, &tm);
	char buf[32];
	std::strftime(buf, sizeof buf, "kx%Y%m%d", &tm);
	return buf;
}

inline unsigned char *item(activity_desc &a, int i)
{
	return static_cast<unsigned char *>(a.buffer) + static_cast<size_t>(i) * a.item_size;
}

inline void put_text(const record_layout &l, void *rec, const char *name, const char *s)
{
	const field_desc *f = find_field(l, name);
	auto *p = static_cast<char *>(rec) + f->offset;
	std::memset(p, 0, f->width);
	std::strncpy(p, s, f->width - 1);
}

// The device of the disk: a major number of the range kept for local use,
// which no device of this machine has, so that its name is dev240-7.
constexpr uint32_t DISK_MAJOR = 240, DISK_MINOR = 7;

// The values of sample s.
inline void fill(uint64_t s)
{
	for (activity_desc &a : activity_table)
		if (a.options & ACT_SELECTED)
			std::memset(a.buffer, 0,
				    static_cast<size_t>(a.item_size) * a.items2 * a.items_allocated);
	activity_desc &cpu = activity(A_CPU); // item 0 all processors, 1 processor 0
	for (int i = 0; i < 2; ++i) {
		set_field_int(*cpu.layout, item(cpu, i), "user", 1000 + 100 * s);
		set_field_int(*cpu.layout, item(cpu, i), "system", 500 + 50 * s);
		set_field_int(*cpu.layout, item(cpu, i), "idle", 8000 + 800 * s);
		set_field_int(*cpu.layout, item(cpu, i), "iowait", 10 * s);
	}
	activity_desc &mem = activity(A_MEMORY);
	set_field_int(*mem.layout, mem.buffer, "mem_total", 4194304);
	set_field_int(*mem.layout, mem.buffer, "mem_free", 1048576);
	set_field_int(*mem.layout, mem.buffer, "mem_available", 2097152 - 1024 * s);
	set_field_int(*mem.layout, mem.buffer, "buffers", 65536);
	set_field_int(*mem.layout, mem.buffer, "cached", 524288);
	set_field_int(*mem.layout, mem.buffer, "swap_total", 1048576);
	set_field_int(*mem.layout, mem.buffer, "swap_free", 786432);
	activity_desc &q = activity(A_QUEUE);
	set_field_int(*q.layout, q.buffer, "runnable_tasks", 3);
	set_field_int(*q.layout, q.buffer, "blocked_tasks", 1);
	set_field_int(*q.layout, q.buffer, "task_count", 200);
	set_field_int(*q.layout, q.buffer, "load_avg_1", 150 + s);
	set_field_int(*q.layout, q.buffer, "load_avg_5", 120);
	set_field_int(*q.layout, q.buffer, "load_avg_15", 100);
	activity_desc &disk = activity(A_DISK);
	set_field_int(*disk.layout, disk.buffer, "dev_major", DISK_MAJOR);
	set_field_int(*disk.layout, disk.buffer, "dev_minor", DISK_MINOR);
	set_field_int(*disk.layout, disk.buffer, "total_ios", 30 + 3 * s);
	set_field_int(*disk.layout, disk.buffer, "sectors_read", 2000 + 1000 * s);
	set_field_int(*disk.layout, disk.buffer, "sectors_written", 4000 + 2000 * s);
	set_field_int(*disk.layout, disk.buffer, "busy_ms", 100 + 500 * s);
	activity_desc &net = activity(A_NET_DEV);
	put_text(*net.layout, net.buffer, "interface", "eth0");
	set_field_int(*net.layout, net.buffer, "rx_bytes", 1000000 + 125000 * s);
	set_field_int(*net.layout, net.buffer, "tx_bytes", 2000000 + 250000 * s);
	activity_desc &fs = activity(A_FS);
	put_text(*fs.layout, fs.buffer, "device_name", "/dev/sda1");
	put_text(*fs.layout, fs.buffer, "mount_dir", "/");
	set_field_int(*fs.layout, fs.buffer, "size_bytes", 100ull << 30);
	set_field_int(*fs.layout, fs.buffer, "free_bytes", (40ull << 30) - (1ull << 20) * s);
	set_field_int(*fs.layout, fs.buffer, "avail_bytes", (30ull << 30) - (1ull << 20) * s);
	set_field_int(*fs.layout, fs.buffer, "inode_count", 6553600);
	set_field_int(*fs.layout, fs.buffer, "free_inodes", 6000000);
	activity_desc &pc = activity(A_PSI_CPU);
	set_field_int(*pc.layout, pc.buffer, "some_stall_us", 1000000 + 200000 * s);
	set_field_int(*pc.layout, pc.buffer, "some_avg10", 2000);
	for (uint32_t id : {A_PSI_IO, A_PSI_MEM}) {
		activity_desc &p = activity(id);
		set_field_int(*p.layout, p.buffer, "some_stall_us", 500000 + 100000 * s);
		set_field_int(*p.layout, p.buffer, "full_stall_us", 250000 + 50000 * s);
		set_field_int(*p.layout, p.buffer, "some_avg10", 1000);
		set_field_int(*p.layout, p.buffer, "full_avg10", 500);
	}
}

inline void select_day()
{
	select_only({{A_CPU, 2},
		     {A_QUEUE},
		     {A_MEMORY},
		     {A_DISK, 1},
		     {A_NET_DEV, 1},
		     {A_FS, 1},
		     {A_PSI_CPU},
		     {A_PSI_IO},
		     {A_PSI_MEM}});
	ticks_per_second = 100;
}

// Samples first, first + 1, ... at the times, appended to path (made
// when missing).  Call within a state_guard.
inline void write_samples(const std::string &path, const std::vector<int64_t> &times, uint64_t first = 0)
{
	select_day();
	int fd = open_output_file(path.c_str());
	for (size_t i = 0; i < times.size(); ++i) {
		fill(first + i);
		fill_sample_header(REC_SAMPLE, 5000 + 100 * (first + i));
		current_sample_header.timestamp = times[i];
		write_sample(fd);
	}
	close(fd);
}

} // namespace serve_support
