// Data files for the browser tests of `pym --html`, written by the
// project's own writer (tests/pym/pym_support.h) into a folder:
//
//   pym_html_fixture CASE DIR
//
// Samples are 10 seconds apart by uptime.  Every processor's counters grow
// by user 100, system 50 and idle 850 ticks per interval (10, 5 and 85
// percent) unless the case says otherwise.
//   restart   DIR/r.kx of host web1: cpu (all and two processors), memory,
//             queue, io, net_dev (eth0), the three pressures; 6 samples, a
//             restart at 10:01:00, 7 samples: 5 + 6 = 11 intervals, one gap
//   iface     DIR/i.kx: cpu, net_dev; 8 samples, eth0 in all, eth1 from the
//             fifth on: eth1 has no value in intervals 0-3
//   offline   DIR/o.kx: cpu (all and two processors), memory; 7 samples,
//             processor 1's counters stand still from sample 2 to 5: it is
//             offline in intervals 2-4
//   compare   DIR/a.kx: 11 samples, user 10 %, memory used 40 %; DIR/b.kx a
//             day later: 8 samples, user 25 %, memory used 80 %
//   inject    DIR/x.kx: markup and script in the host name, two interface
//             names and a mount point; 4 samples
//   day       DIR/day.kx, DIR/hour.kx: the default sections (cpu with two
//             processors, memory, queue, io, one interface, the pressures)
//             every second for 86,400 and 3,600 samples (the benchmark)
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "driver/options.h"
#include "tests/pym/pym_support.h"

using namespace pymt;

namespace {

constexpr int64_t T0 = 1798106400; // 2026-12-24T10:00:00Z

const char *const cpu_fields[] = {"user", "nice", "system", "idle", "iowait", "steal", "irq", "softirq",
				  "guest", "guest_nice"};

// The processors' counters after n intervals (item `frozen` stands still
// from sample `from` to sample `to`); user_ticks per interval, the rest
// idle out of 1000.
void set_cpus(kx_file &k, int items, int n, uint64_t user_ticks = 100, int frozen = -1, int from = 0, int to = 0)
{
	for (int i = 0; i < items; ++i) {
		int m = n;
		if (i == frozen && n > from)
			m = n < to ? from : n - (to - from);
		auto step = static_cast<uint64_t>(m);
		for (const char *f : cpu_fields)
			k.set(A_CPU, i, f, 0);
		k.set(A_CPU, i, "user", 1000 + user_ticks * step);
		k.set(A_CPU, i, "system", 1000 + 50 * step);
		k.set(A_CPU, i, "idle", 1000 + (850 - user_ticks + 100) * step);
	}
}

void set_memory(kx_file &k, uint64_t available)
{
	k.set(A_MEMORY, 0, "mem_total", 1000).set(A_MEMORY, 0, "mem_available", available);
	k.set(A_MEMORY, 0, "swap_total", 400).set(A_MEMORY, 0, "swap_free", 300);
}

void set_rest(kx_file &k, int n)
{
	auto s = static_cast<uint64_t>(n);
	k.set(A_QUEUE, 0, "load_avg_1", 100 + 10 * s).set(A_QUEUE, 0, "runnable_tasks", 2 + s % 3);
	k.set(A_IO, 0, "total_ios", 100 * s).set(A_IO, 0, "read_ios", 60 * s).set(A_IO, 0, "write_ios", 40 * s);
	k.set(A_IO, 0, "sectors_read", 2048 * s).set(A_IO, 0, "sectors_written", 1024 * s);
	k.text(A_NET_DEV, 0, "interface", "eth0").set(A_NET_DEV, 0, "speed", 1000).set(A_NET_DEV, 0, "duplex", 2);
	k.set(A_NET_DEV, 0, "rx_bytes", 1024000 * s).set(A_NET_DEV, 0, "tx_bytes", 512000 * s);
	k.set(A_PSI_CPU, 0, "some_stall_us", 100000 * s);
	k.set(A_PSI_IO, 0, "some_stall_us", 50000 * s).set(A_PSI_IO, 0, "full_stall_us", 20000 * s);
	k.set(A_PSI_MEM, 0, "some_stall_us", 10000 * s).set(A_PSI_MEM, 0, "full_stall_us", 5000 * s);
}

off_t size_of(const std::string &path)
{
	struct stat st {};
	return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

void restart_case(const std::string &dir)
{
	std::string f = dir + "/r.kx";
	kx_file k(f, {{A_CPU, 3}, {A_MEMORY}, {A_QUEUE}, {A_IO}, {A_NET_DEV, 1}, {A_PSI_CPU}, {A_PSI_IO},
				   {A_PSI_MEM}},
		  3);
	set_memory(k, 600);
	for (int i = 0; i < 6; ++i) {
		set_cpus(k, 3, i);
		set_rest(k, i);
		k.sample(100 + 1000 * static_cast<uint64_t>(i), T0 + 10 * i);
	}
	// The writer stamps a restart with the clock's time: this one is put
	// at 10:01:00, between the samples around it, as on a real host.
	off_t at = size_of(f);
	k.restart();
	int64_t when = T0 + 60;
	patch(f, at + static_cast<off_t>(offsetof(sample_header, timestamp)), &when, sizeof when);
	// After the restart the counters begin again.
	for (int j = 0; j < 7; ++j) {
		set_cpus(k, 3, j);
		set_rest(k, j);
		k.sample(50 + 1000 * static_cast<uint64_t>(j), T0 + 65 + 10 * j);
	}
	k.close_file();
	set_host(f, "web1");
}

void iface_case(const std::string &dir)
{
	kx_file k(dir + "/i.kx", {{A_CPU, 1}, {A_NET_DEV, 2}}, 1);
	for (int i = 0; i < 8; ++i) {
		auto s = static_cast<uint64_t>(i);
		set_cpus(k, 1, i);
		k.items(A_NET_DEV, i < 4 ? 1 : 2);
		k.text(A_NET_DEV, 0, "interface", "eth0").set(A_NET_DEV, 0, "speed", 1000).set(A_NET_DEV, 0, "duplex", 2);
		k.set(A_NET_DEV, 0, "rx_bytes", 1024000 * s);
		k.text(A_NET_DEV, 1, "interface", "eth1").set(A_NET_DEV, 1, "speed", 100).set(A_NET_DEV, 1, "duplex", 2);
		k.set(A_NET_DEV, 1, "rx_bytes", 2048000 * s);
		k.sample(100 + 1000 * s, T0 + 10 * i);
	}
}

void offline_case(const std::string &dir)
{
	kx_file k(dir + "/o.kx", {{A_CPU, 3}, {A_MEMORY}}, 3);
	set_memory(k, 600);
	for (int i = 0; i < 7; ++i) {
		set_cpus(k, 3, i, 100, 2, 2, 5);
		k.sample(100 + 1000 * static_cast<uint64_t>(i), T0 + 10 * i);
	}
}

void compare_case(const std::string &dir)
{
	{
		kx_file a(dir + "/a.kx", {{A_CPU, 1}, {A_MEMORY}}, 1);
		set_memory(a, 600);
		for (int i = 0; i < 11; ++i) {
			set_cpus(a, 1, i, 100);
			a.sample(100 + 1000 * static_cast<uint64_t>(i), T0 + 10 * i);
		}
	}
	kx_file b(dir + "/b.kx", {{A_CPU, 1}, {A_MEMORY}}, 1);
	set_memory(b, 200);
	for (int i = 0; i < 8; ++i) {
		set_cpus(b, 1, i, 250);
		b.sample(100 + 1000 * static_cast<uint64_t>(i), T0 + 86400 + 10 * i);
	}
}

void inject_case(const std::string &dir)
{
	std::string f = dir + "/x.kx";
	{
		kx_file k(f, {{A_CPU, 1}, {A_NET_DEV, 2}, {A_FS, 1}}, 1);
		for (int i = 0; i < 4; ++i) {
			auto s = static_cast<uint64_t>(i);
			set_cpus(k, 1, i);
			k.items(A_NET_DEV, 2);
			// Interface names hold at most 15 characters.
			k.text(A_NET_DEV, 0, "interface", "</script><b>x");
			k.text(A_NET_DEV, 1, "interface", "<script>y");
			k.set(A_NET_DEV, 0, "rx_bytes", 1024 * s).set(A_NET_DEV, 1, "rx_bytes", 2048 * s);
			k.text(A_FS, 0, "mount_dir", "/m</script><script>window.__injected=2</script><b id=pwned>");
			k.set(A_FS, 0, "size_bytes", 1000).set(A_FS, 0, "free_bytes", 400).set(A_FS, 0, "avail_bytes", 300);
			k.sample(100 + 1000 * s, T0 + 10 * i);
		}
	}
	set_host(f, "h</script><script>window.__injected=1</script>");
}

void day_case(const std::string &path, int samples)
{
	kx_file k(path, {{A_CPU, 3}, {A_MEMORY}, {A_QUEUE}, {A_IO}, {A_NET_DEV, 1}, {A_PSI_CPU}, {A_PSI_IO},
			 {A_PSI_MEM}},
		  3);
	for (int i = 0; i < samples; ++i) {
		// A slow wave, so that the charts are not flat.
		auto user = static_cast<uint64_t>(10 + (i / 60) % 50);
		for (int c = 0; c < 3; ++c) {
			auto s = static_cast<uint64_t>(i);
			k.set(A_CPU, c, "user", user * s).set(A_CPU, c, "system", 5 * s);
			k.set(A_CPU, c, "idle", (100 - 5 - user) * s);
		}
		set_memory(k, static_cast<uint64_t>(300 + (i / 30) % 400));
		set_rest(k, i);
		k.sample(100 + 100 * static_cast<uint64_t>(i), T0 + i);
	}
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: pym_html_fixture restart|iface|offline|compare|inject|day DIR\n");
		return 2;
	}
	std::string_view which = argv[1];
	std::string dir = argv[2];
	// The head's clock tick rate, as lorv finds it at start.
	ticks_per_second = 100;
	if (which == "restart")
		restart_case(dir);
	else if (which == "iface")
		iface_case(dir);
	else if (which == "offline")
		offline_case(dir);
	else if (which == "compare")
		compare_case(dir);
	else if (which == "inject")
		inject_case(dir);
	else if (which == "day") {
		day_case(dir + "/day.kx", 86400);
		day_case(dir + "/hour.kx", 3600);
	} else {
		std::fprintf(stderr, "pym_html_fixture: unknown case %s\n", argv[1]);
		return 2;
	}
	return 0;
}
