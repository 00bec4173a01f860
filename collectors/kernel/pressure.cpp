// Pressure stall information.
//
//   /proc/pressure/cpu      some avg10=1.23 avg60=0.50 avg300=0.07 total=950
//                           full avg10=0.00 avg60=0.00 avg300=0.00 total=0
//   /proc/pressure/io       some ... / full ...
//   /proc/pressure/memory   some ... / full ...
//
// Kernels before 4.20 have no /proc/pressure; kernels built with it but
// booted with psi=0 refuse to open the files.  The cpu file gained its
// "full" line in 5.13; only its "some" line is recorded.  Averages are
// stored as hundredths: the integer part times 100 plus the two digits
// after the point.
#include "collectors/kernel/pressure.h"

#include <sys/stat.h>

#include <cstring>
#include <string_view>

#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "collectors/common/snapshot.h"

namespace {

// A pressure line is about 70 characters; any longer piece is garbage.
constexpr size_t PRESSURE_LINE = 8192;

constexpr char PRESSURE_FORMAT[] =
	"avg10=%lu.%lu avg60=%lu.%lu avg300=%lu.%lu total=%llu";

void copy_some(uint64_t &stall, uint32_t &avg10, uint32_t &avg60, uint32_t &avg300,
	       const pressure_values &v)
{
	stall = v.stall_total;
	avg10 = v.avg10;
	avg60 = v.avg60;
	avg300 = v.avg300;
}

// A_PSI_IO and A_PSI_MEM differ only by their file.
void collect_some_full(activity_desc *a, const char *path)
{
	psi_io_record &r = *static_cast<psi_io_record *>(a->buffer);
	pressure_values v{};
	if (!read_pressure_line(&v, path, "some"))
		return;
	copy_some(r.some_stall_us, r.some_avg10, r.some_avg60, r.some_avg300, v);
	v = pressure_values{};
	if (!read_pressure_line(&v, path, "full"))
		return;
	copy_some(r.full_stall_us, r.full_avg10, r.full_avg60, r.full_avg300, v);
}

} // namespace

int read_pressure_line(pressure_values *values, const char *path, const char *prefix)
{
	source_bytes file = take_source_path(path);
	return file.opened ? parse_pressure_line(file.text, values, prefix) : 0;
}

int parse_pressure_line(std::string_view text, pressure_values *values, const char *prefix)
{
	line_source in(text);
	const std::string_view key(prefix);
	int converted = 0;
	uint32_t int10 = 0, int60 = 0, int300 = 0;
	std::string_view line;
	while (in.next(PRESSURE_LINE, line)) {
		if (!starts_with(line, key))
			continue;
		// The numbers start past the blank after the prefix.
		size_t from = key.size() + 1 < line.size() ? key.size() + 1 : line.size();
		converted = scan(line.substr(from), PRESSURE_FORMAT, &int10, &values->avg10, &int60,
				 &values->avg60, &int300, &values->avg300, &values->stall_total);
	}
	if (converted < 7)
		return 0;
	values->avg10 += 100u * int10;
	values->avg60 += 100u * int60;
	values->avg300 += 100u * int300;
	return 1;
}

void collect_psi_cpu(activity_desc *a)
{
	psi_cpu_record &r = *static_cast<psi_cpu_record *>(a->buffer);
	pressure_values v{};
	if (read_pressure_line(&v, PROC_PRESSURE_CPU, "some"))
		copy_some(r.some_stall_us, r.some_avg10, r.some_avg60, r.some_avg300, v);
}

void collect_psi_io(activity_desc *a)
{
	collect_some_full(a, PROC_PRESSURE_IO);
}

void collect_psi_mem(activity_desc *a)
{
	collect_some_full(a, PROC_PRESSURE_MEMORY);
}

int32_t probe_pressure(activity_desc *)
{
	struct stat st;
	return src_stat(PROC_PRESSURE, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}
