// Every family the export makes of a recording of processors, task
// switching, interrupts, memory, filesystems, disks and interfaces, against
// a table written here from the kernel's documentation and the Prometheus
// conventions (base units in the value, _total only on counters):
//
//   /proc/stat (Documentation/filesystems/proc.rst): times in USER_HZ
//       ticks since boot, so counters of seconds = ticks / tick rate;
//       ctxt and processes are totals since boot; intr counts too
//   /proc/meminfo: kB now, gauges of bytes = kB x 1024
//   statvfs(3): the filesystem now, already in bytes and inodes
//   /proc/diskstats (Documentation/admin-guide/iostats.rst): totals since
//       boot; sectors are 512 bytes whatever the device, times are ms
//   /proc/net/dev: totals; /sys/class/net/<if>/speed is Mbit/s now, a
//       gauge of bytes a second = Mbit/s x 10^6 / 8
//
// The recording's raw values are known: the value of field k (counted
// from 1 in its record) of record i in sample s of activity a is
// a x 100000 + s x 1000 + i x 20 + k.  Each family is checked in the
// OpenMetrics output (type, unit, value) and in the remote-write samples
// (the name with _total for a counter, the value).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rw_batch.h"
#include "tests/e2e/export_support.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_endpoint.h"
#include "tests/support/fixture.h"

using namespace dft;
using namespace export_support;

namespace {

using labels = std::map<std::string, std::string>;

struct family_row {
	const char *family;
	const char *type; // "counter" or "gauge"
	const char *unit; // "" without one
	uint32_t activity;
	const char *field;
	double factor;  // exported value = raw x factor
	labels which;   // the series checked, besides host
	int record;     // its record in the sample
};

constexpr double TICK = 1.0 / 100; // the recording's tick rate is 100
constexpr double KB = 1024, SECTOR = 512, MS = 1.0 / 1000, MBIT = 1e6 / 8;

const labels CPU0 = {{"cpu", "0"}};
labels mode(const char *m)
{
	return {{"cpu", "0"}, {"mode", m}};
}

const std::vector<family_row> &hand_table()
{
	static const std::vector<family_row> t = {
		// Record 0 is the total of the processors, record 1 cpu 0.
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "user", TICK, mode("user"), 1},
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "nice", TICK, mode("nice"), 1},
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "system", TICK, mode("system"), 1},
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "idle", TICK, mode("idle"), 1},
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "iowait", TICK, mode("iowait"), 1},
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "steal", TICK, mode("steal"), 1},
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "irq", TICK, mode("irq"), 1},
		{"lorv_cpu_seconds", "counter", "seconds", A_CPU, "softirq", TICK, mode("softirq"), 1},
		{"lorv_cpu_guest_seconds", "counter", "seconds", A_CPU, "guest", TICK, mode("user"), 1},
		{"lorv_cpu_guest_seconds", "counter", "seconds", A_CPU, "guest_nice", TICK, mode("nice"), 1},
		{"lorv_context_switches", "counter", "", A_PCSW, "context_switches", 1, {}, 0},
		{"lorv_forks", "counter", "", A_PCSW, "processes_created", 1, {}, 0},
		// Item 1 (cpu 0), sub-item 1 (timer) of 3: record 4.
		{"lorv_interrupts", "counter", "", A_IRQ, "irq_count", 1, {{"cpu", "0"}, {"interrupt", "timer"}}, 4},
		{"lorv_memory_free_bytes", "gauge", "bytes", A_MEMORY, "mem_free", KB, {}, 0},
		{"lorv_memory_buffers_bytes", "gauge", "bytes", A_MEMORY, "buffers", KB, {}, 0},
		{"lorv_memory_cached_bytes", "gauge", "bytes", A_MEMORY, "cached", KB, {}, 0},
		{"lorv_memory_size_bytes", "gauge", "bytes", A_MEMORY, "mem_total", KB, {}, 0},
		{"lorv_memory_swap_free_bytes", "gauge", "bytes", A_MEMORY, "swap_free", KB, {}, 0},
		{"lorv_memory_swap_size_bytes", "gauge", "bytes", A_MEMORY, "swap_total", KB, {}, 0},
		{"lorv_memory_swap_cached_bytes", "gauge", "bytes", A_MEMORY, "swap_cached", KB, {}, 0},
		{"lorv_memory_committed_bytes", "gauge", "bytes", A_MEMORY, "committed_as", KB, {}, 0},
		{"lorv_memory_active_bytes", "gauge", "bytes", A_MEMORY, "active", KB, {}, 0},
		{"lorv_memory_inactive_bytes", "gauge", "bytes", A_MEMORY, "inactive", KB, {}, 0},
		{"lorv_memory_dirty_bytes", "gauge", "bytes", A_MEMORY, "dirty", KB, {}, 0},
		{"lorv_memory_anon_pages_bytes", "gauge", "bytes", A_MEMORY, "anon_pages", KB, {}, 0},
		{"lorv_memory_slab_bytes", "gauge", "bytes", A_MEMORY, "slab", KB, {}, 0},
		{"lorv_memory_kernel_stack_bytes", "gauge", "bytes", A_MEMORY, "kernel_stack", KB, {}, 0},
		{"lorv_memory_page_tables_bytes", "gauge", "bytes", A_MEMORY, "page_tables", KB, {}, 0},
		{"lorv_memory_vmalloc_used_bytes", "gauge", "bytes", A_MEMORY, "vmalloc_used", KB, {}, 0},
		{"lorv_memory_available_bytes", "gauge", "bytes", A_MEMORY, "mem_available", KB, {}, 0},
		{"lorv_filesystem_size_bytes", "gauge", "bytes", A_FS, "size_bytes", 1, {{"mountpoint", "/"}}, 0},
		{"lorv_filesystem_free_bytes", "gauge", "bytes", A_FS, "free_bytes", 1, {{"mountpoint", "/"}}, 0},
		{"lorv_filesystem_avail_bytes", "gauge", "bytes", A_FS, "avail_bytes", 1, {{"mountpoint", "/"}}, 0},
		{"lorv_filesystem_files", "gauge", "", A_FS, "inode_count", 1, {{"mountpoint", "/"}}, 0},
		{"lorv_filesystem_files_free", "gauge", "", A_FS, "free_inodes", 1, {{"mountpoint", "/"}}, 0},
		{"lorv_disk_io_requests", "counter", "", A_DISK, "total_ios", 1, {}, 0},
		{"lorv_disk_read_bytes", "counter", "bytes", A_DISK, "sectors_read", SECTOR, {}, 0},
		{"lorv_disk_written_bytes", "counter", "bytes", A_DISK, "sectors_written", SECTOR, {}, 0},
		{"lorv_disk_discarded_bytes", "counter", "bytes", A_DISK, "sectors_discarded", SECTOR, {}, 0},
		{"lorv_disk_read_time_seconds", "counter", "seconds", A_DISK, "read_ms", MS, {}, 0},
		{"lorv_disk_write_time_seconds", "counter", "seconds", A_DISK, "write_ms", MS, {}, 0},
		{"lorv_disk_io_time_seconds", "counter", "seconds", A_DISK, "busy_ms", MS, {}, 0},
		{"lorv_disk_io_time_weighted_seconds", "counter", "seconds", A_DISK, "queue_ms", MS, {}, 0},
		{"lorv_disk_discard_time_seconds", "counter", "seconds", A_DISK, "discard_ms", MS, {}, 0},
		{"lorv_network_receive_packets", "counter", "", A_NET_DEV, "rx_packets", 1, {}, 0},
		{"lorv_network_transmit_packets", "counter", "", A_NET_DEV, "tx_packets", 1, {}, 0},
		{"lorv_network_receive_bytes", "counter", "bytes", A_NET_DEV, "rx_bytes", 1, {}, 0},
		{"lorv_network_transmit_bytes", "counter", "bytes", A_NET_DEV, "tx_bytes", 1, {}, 0},
		{"lorv_network_receive_compressed", "counter", "", A_NET_DEV, "rx_compressed", 1, {}, 0},
		{"lorv_network_transmit_compressed", "counter", "", A_NET_DEV, "tx_compressed", 1, {}, 0},
		{"lorv_network_receive_multicast", "counter", "", A_NET_DEV, "rx_multicast", 1, {}, 0},
		{"lorv_network_speed_bytes", "gauge", "bytes", A_NET_DEV, "speed", MBIT, {}, 0},
	};
	return t;
}

// The families that carry no measured value: the host's and the
// interfaces' info.
const std::set<std::string> INFO = {"lorv_host", "lorv_network"};

// The raw value the recording holds (see the head of the file).
double raw(uint32_t activity_id, const char *field, int sample, int record)
{
	const record_layout &l = *activity(activity_id).layout;
	uint64_t k = 0;
	for (const field_desc &f : l.fields) {
		++k;
		if (std::string_view(f.name) == field)
			return static_cast<double>(activity_id * 100000ull + sample * 1000ull + record * 20ull + k);
	}
	ADD_FAILURE() << "no field " << field;
	return NAN;
}

constexpr int SAMPLES = 2;

std::string record_file(const std::string &path)
{
	activity(A_IRQ).items2 = 3;
	select_only({{A_CPU, 2}, {A_PCSW}, {A_IRQ, 2}, {A_MEMORY}, {A_FS, 1}, {A_DISK, 1}, {A_NET_DEV, 1}});
	ticks_per_second = 100;
	int fd = create_output_file(path.c_str());
	for (int s = 0; s < SAMPLES; ++s) {
		fill(s);
		activity_desc &net = activity(A_NET_DEV);
		put_text(*net.layout, net.buffer, "interface", "eth0");
		// The disk keeps its device numbers from sample to sample.
		activity_desc &disk = activity(A_DISK);
		set_field_int(*disk.layout, disk.buffer, "dev_major", 8);
		set_field_int(*disk.layout, disk.buffer, "dev_minor", 0);
		fill_sample_header(REC_SAMPLE, 5000 + static_cast<uint64_t>(s) * 6000);
		current_sample_header.timestamp = T0 + 60 * s;
		write_sample(fd);
	}
	close(fd);
	return read_file(path);
}

struct om_series {
	labels l;
	std::vector<double> values;
};
struct om_family {
	std::string type, unit;
	std::vector<om_series> series;
};

// The exposition's families by name; samples of a counter must end in
// _total, others not.
std::map<std::string, om_family> parse(const std::string &text)
{
	std::map<std::string, om_family> fams;
	std::string current;
	size_t at = 0;
	while (at < text.size()) {
		size_t nl = text.find('\n', at);
		std::string line = text.substr(at, nl - at);
		at = nl == std::string::npos ? text.size() : nl + 1;
		if (line.rfind("# TYPE ", 0) == 0 || line.rfind("# UNIT ", 0) == 0) {
			size_t sp = line.find(' ', 7);
			current = line.substr(7, sp - 7);
			(line[2] == 'T' ? fams[current].type : fams[current].unit) = line.substr(sp + 1);
			continue;
		}
		if (line.empty() || line[0] == '#')
			continue;
		size_t brace = line.find('{');
		std::string name = line.substr(0, std::min(brace, line.find(' ')));
		om_family &f = fams[current];
		std::string want = f.type == "counter" ? current + "_total" : f.type == "info" ? current + "_info" : current;
		EXPECT_EQ(name, want) << line;
		labels l;
		size_t i = brace == std::string::npos ? name.size() : brace + 1;
		if (brace != std::string::npos) {
			while (i < line.size() && line[i] != '}') {
				size_t eq = line.find('=', i);
				std::string key = line.substr(i, eq - i);
				std::string value;
				for (i = eq + 2; i < line.size() && line[i] != '"'; ++i) {
					if (line[i] == '\\' && i + 1 < line.size())
						++i;
					value += line[i];
				}
				l[key] = value;
				i += 1;
				if (i < line.size() && line[i] == ',')
					++i;
			}
			++i;
		}
		double v = std::strtod(line.c_str() + i + 1, nullptr);
		l.erase("host");
		bool found = false;
		for (om_series &s : f.series)
			if (s.l == l) {
				s.values.push_back(v);
				found = true;
			}
		if (!found)
			f.series.push_back({l, {v}});
	}
	return fams;
}

bool has_labels(const labels &have, const labels &want)
{
	for (const auto &[k, v] : want)
		if (!have.count(k) || have.at(k) != v)
			return false;
	return true;
}

void expect_close(double got, double want, const std::string &what)
{
	EXPECT_NEAR(got, want, 1e-12 * std::fabs(want)) << what;
}

TEST(ExportUnits, EveryFamilyAgainstTheHandTable)
{
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	record_file(path);

	run_result om = run_isolated({"lorvdump", "--openmetrics", path});
	ASSERT_EQ(om.status, 0) << om.err;
	std::map<std::string, om_family> fams = parse(om.out);

	std::set<std::string> listed;
	for (const family_row &row : hand_table()) {
		SCOPED_TRACE(std::string(row.family) + " from " + row.field);
		listed.insert(row.family);
		auto it = fams.find(row.family);
		ASSERT_NE(it, fams.end()) << "no such family";
		EXPECT_EQ(it->second.type, row.type);
		EXPECT_EQ(it->second.unit, row.unit);
		if (row.which.empty()) {
			EXPECT_EQ(it->second.series.size(), 1u);
		}
		const om_series *s = nullptr;
		for (const om_series &x : it->second.series)
			if (has_labels(x.l, row.which))
				s = s ? s : &x;
		ASSERT_NE(s, nullptr) << "no series of these labels";
		ASSERT_EQ(s->values.size(), static_cast<size_t>(SAMPLES));
		for (int k = 0; k < SAMPLES; ++k)
			expect_close(s->values[k], raw(row.activity, row.field, k, row.record) * row.factor,
				     "OpenMetrics sample " + std::to_string(k));
	}
	// Nothing exported that the table does not know.
	for (const auto &[name, f] : fams) {
		if (!INFO.count(name)) {
			EXPECT_TRUE(listed.count(name)) << name << " is exported but not in the table";
		}
	}

	fake_endpoint ep({}, {204, ""});
	run_result rw = run_isolated({"lorvdump", "--remote-write", ep.url(), path});
	ASSERT_EQ(rw.status, 0) << rw.err;
	std::map<std::string, std::vector<std::pair<labels, std::vector<double>>>> by_name;
	for (const fake_request &q : ep.requests()) {
		std::vector<rw_decoded_series> series;
		ASSERT_TRUE(rw_decode(q.body, series));
		for (const rw_decoded_series &s : series) {
			labels l(s.labels.begin(), s.labels.end());
			std::string name = l["__name__"];
			l.erase("__name__");
			l.erase("host");
			std::vector<double> values;
			for (const auto &[ms, v] : s.samples)
				values.push_back(v);
			by_name[name].push_back({l, values});
		}
	}
	for (const family_row &row : hand_table()) {
		std::string name = std::string(row.family) + (std::string(row.type) == "counter" ? "_total" : "");
		SCOPED_TRACE("remote write " + name + " from " + row.field);
		auto it = by_name.find(name);
		ASSERT_NE(it, by_name.end()) << "no such series name";
		const std::vector<double> *values = nullptr;
		for (const auto &[l, v] : it->second)
			if (has_labels(l, row.which))
				values = values ? values : &v;
		ASSERT_NE(values, nullptr);
		ASSERT_EQ(values->size(), static_cast<size_t>(SAMPLES));
		for (int k = 0; k < SAMPLES; ++k)
			expect_close((*values)[k], raw(row.activity, row.field, k, row.record) * row.factor,
				     "remote-write sample " + std::to_string(k));
	}
	for (const auto &[name, series] : by_name) {
		std::string family = name.size() > 6 && name.ends_with("_total") ? name.substr(0, name.size() - 6) : name;
		bool known = listed.count(family) || INFO.count(name.ends_with("_info") ? name.substr(0, name.size() - 5) : name);
		EXPECT_TRUE(known) << name << " is sent but not in the table";
	}
}

} // namespace
