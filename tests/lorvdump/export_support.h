// A data file with known values for the export tests, written by the
// data-file writer: every numeric field holds a value of its activity,
// sample, record and field; the keys carry names that need escaping.
#pragma once

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/datafile_support.h"

namespace export_support {

using namespace dft;

constexpr int64_t T0 = 1700000000; // 2023-11-14T22:13:20Z

// The interrupt names of the A_IRQ sub-items and the filesystems of A_FS:
// the second one's names need quoting in both formats and hold a line
// break, the third's mount point is not UTF-8.
inline const char *const irq_names[] = {"sum", "timer", "eth0"};
struct fs_names {
	const char *device, *mount;
	// As the tables (CSV cells, label values) hold them: a backslash
	// doubled, the line break and the stray byte as \xHH.
	const char *device_shown, *mount_shown;
};
inline const fs_names fs_items[] = {{"/dev/sda1", "/", "/dev/sda1", "/"},
				    {"q\"b\\s\nl", "/mnt/a,b \"c\"", "q\"b\\\\s\\x0al", "/mnt/a,b \"c\""},
				    {"/dev/sdb1", "/mnt/\xff", "/dev/sdb1", "/mnt/\\xff"}};

inline void put_text(const record_layout &l, void *rec, const char *name, const char *s)
{
	const field_desc *f = find_field(l, name);
	if (!f)
		return;
	auto *p = static_cast<char *>(rec) + f->offset;
	std::memset(p, 0, f->width);
	std::strncpy(p, s, f->width - 1);
}

// Fills every numeric field of every item of the selection with a value
// of the activity, sample, record and field; names the keys.
inline void fill(int sample)
{
	for (activity_desc &a : activity_table) {
		if (!(a.options & ACT_SELECTED))
			continue;
		int records = a.items * a.items2;
		std::memset(a.buffer, 0, static_cast<size_t>(a.item_size) * a.items2 * a.items_allocated);
		for (int i = 0; i < records; ++i) {
			auto *rec = static_cast<unsigned char *>(a.buffer) + static_cast<size_t>(i) * a.item_size;
			uint64_t k = 0;
			for (const field_desc &f : a.layout->fields) {
				++k;
				if (f.kind == field_kind::text || f.kind == field_kind::pad)
					continue;
				uint64_t v = a.id * 100000ull + sample * 1000ull + i * 20ull + k;
				if (f.kind == field_kind::f64)
					set_field_f64(*a.layout, rec, f.name, std::bit_cast<double>(v));
				else
					set_field_int(*a.layout, rec, f.name, v);
			}
			if (a.id == A_IRQ && i < a.items2)
				put_text(*a.layout, rec, "irq_name", irq_names[i]);
			if (a.id == A_FS) {
				put_text(*a.layout, rec, "device_name", fs_items[i].device);
				put_text(*a.layout, rec, "mount_dir", fs_items[i].mount);
			}
		}
	}
}

// A file of A_CPU (3 items), A_PCSW, A_IRQ (3 items of 3 sub-items),
// A_MEMORY and A_FS (3 items), with one sample per time stamp and a
// restart record after the first.  Call within a state_guard.
inline std::string craft(const std::string &path, const std::vector<int64_t> &times)
{
	activity(A_IRQ).items2 = 3;
	select_only({{A_CPU, 3}, {A_PCSW}, {A_IRQ, 3}, {A_MEMORY}, {A_FS, 3}});
	ticks_per_second = 100;
	int fd = create_output_file(path.c_str());
	for (size_t s = 0; s < times.size(); ++s) {
		fill(static_cast<int>(s));
		fill_sample_header(REC_SAMPLE, 5000 + s);
		current_sample_header.timestamp = times[s];
		write_sample(fd);
		if (s == 0)
			write_special_record(fd, REC_RESTART);
	}
	close(fd);
	return read_file(path);
}

} // namespace export_support
