// Writes HTML reports straight from the renderer's model, for the browser
// tests of what the renderer itself promises (thinning to an exact count,
// gaps, escaping of every text of the model), apart from pym's reading of
// files.
//
//   pym_html_demo CASE OUT.html
//
// CASE: "gaps" (120 intervals, a restart before interval 60, a processor
// offline for intervals 20-39, an interface appearing at interval 30),
// "thin" (50,000 intervals with the default limit), "compare" (two windows
// of 90 and 60 intervals), "inject" (markup and script in every text).
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/pym/html/html.h"

namespace {

constexpr double T0 = 1798106400; // 2026-12-24T10:00:00Z

// Value i is base + amp * sin(2 * pi * i / period), so each run gives the same curve, within base
// plus or minus amp. With base 60, amp 10 and period 50 it starts at 60 and peaks near 70 around i
// = 12.
html_series wave(std::string label, size_t n, double base, double amp, double period)
{
	html_series s{std::move(label), {}};
	for (size_t i = 0; i < n; i++)
		s.values.push_back(base + amp * std::sin(static_cast<double>(i) * 6.283185307 / period));
	return s;
}

html_chart cpu_chart(std::string title, size_t n, size_t offline_from, size_t offline_to)
{
	html_chart c{std::move(title), "%", true, 0, 100, {}, {}};
	const char *modes[] = {"user", "nice", "system", "iowait", "steal", "irq", "softirq", "guest", "idle"};
	double base[] = {20, 2, 8, 4, 0.5, 0.5, 1, 0, 0};
	double used = 0;
	for (size_t m = 0; m < 8; m++) {
		c.series.push_back(wave(modes[m], n, base[m], base[m] / 2, 30 + 7 * static_cast<double>(m)));
		used += base[m];
	}
	html_series idle{"idle", {}};
	for (size_t i = 0; i < n; i++) {
		double sum = 0;
		for (size_t m = 0; m < 8; m++)
			sum += c.series[m].values[i];
		idle.values.push_back(100 - sum);
	}
	c.series.push_back(idle);
	for (html_series &s : c.series)
		for (size_t i = offline_from; i < offline_to && i < n; i++)
			s.values[i] = html_no_value;
	return c;
}

html_window window(std::string label, std::string host, size_t n, double start, double step)
{
	html_window w;
	w.label = std::move(label);
	w.source = "/var/log/vantrel/kx24";
	w.host = std::move(host);
	w.kernel = "6.18.44 #1 SMP";
	w.tick_hz = 100;
	w.processors = 2;
	w.start = "2026-12-24 10:00:00";
	w.end = "2026-12-24 12:00:00";
	w.start_time = start;
	// Each time is the end of its interval: with step 10 the first is start + 10 and the 120th
	// start + 1200.
	for (size_t i = 0; i < n; i++)
		w.times.push_back(start + step * static_cast<double>(i + 1));
	return w;
}

void add_sections(html_window &w, std::string_view iface, size_t iface_from)
{
	size_t n = w.times.size();
	html_section cpu{"cpu", "CPU utilisation", false, {}};
	cpu.charts.push_back(cpu_chart("CPU all", n, 0, 0));
	cpu.charts.push_back(cpu_chart("CPU 0", n, 0, 0));
	cpu.charts.push_back(cpu_chart("CPU 1", n, 20, 40));
	w.sections.push_back(cpu);

	html_section mem{"memory", "Memory", false, {}};
	mem.charts.push_back({"Memory and swap used", "%", false, 0, 100,
	                      {wave("used_pct", n, 60, 10, 50), wave("swap_used_pct", n, 5, 2, 80)}, {}});
	w.sections.push_back(mem);

	// eth0 near 1.5 GiB/s (1,572,864 kB/s), the other near 100 kB/s; no
	// interface has a link speed, and two carry nothing at all.
	html_section net{"net_dev", "Network interfaces", false, {}};
	html_chart util{"Utilisation", "%", false, 0, 100, {{"eth0", std::vector<double>(n, html_no_value)}},
	                "no interface has a link speed"};
	html_chart eth0{"eth0", "kB/s", false, 0, NAN,
	                {wave("rx_kBps", n, 1200000, 400000, 40), wave("tx_kBps", n, 200, 100, 25)}, {}};
	html_chart other{std::string(iface), "kB/s", false, 0, NAN,
	                 {wave("rx_kBps", n, 100, 50, 20), wave("tx_kBps", n, 50, 20, 15)}, {}};
	for (html_series &s : other.series)
		for (size_t i = 0; i < iface_from && i < n; i++)
			s.values[i] = html_no_value;
	net.charts.push_back(util);
	net.charts.push_back(eth0);
	net.charts.push_back(other);
	for (const char *idle : {"ifb0", "ifb1"}) {
		html_chart c{idle, "kB/s", false, 0, NAN,
		             {{"rx_kBps", std::vector<double>(n, 0)}, {"tx_kBps", std::vector<double>(n, 0)}}, {}};
		c.series[1].values[0] = html_no_value;
		net.charts.push_back(c);
	}
	w.sections.push_back(net);

	html_section pcsw{"pcsw", "Context switches and forks", true, {}};
	pcsw.charts.push_back({"proc_per_s", "/s", false, 0, NAN, {wave("proc_per_s", n, 20, 5, 33)}, {}});
	pcsw.charts.push_back({"cswch_per_s", "/s", false, 0, NAN, {wave("cswch_per_s", n, 3000, 800, 21)}, {}});
	w.sections.push_back(pcsw);
}

// The clock of every processor and of all of them, flat: 2000 MHz plus
// shift[k] for processor k, 2000 plus all_shift for "all".
void add_clocks(html_window &w, const double (&shift)[9], double all_shift)
{
	size_t n = w.times.size();
	html_section pwr{"pwr_cpu", "CPU frequency", true, {}};
	html_chart c{"cpu_clock", "MHz", false, NAN, NAN, {{"all", std::vector<double>(n, 2000 + all_shift)}}, {}};
	for (int k = 0; k < 9; k++)
		c.series.push_back({std::to_string(k), std::vector<double>(n, 2000 + shift[k])});
	pwr.charts.push_back(c);
	w.sections.push_back(pwr);
}

void add_averages(html_report &r, std::string_view iface)
{
	r.averages.push_back({"cpu", "all", "user", "%", {20, 24}, {10, 12}, {30, 36}});
	r.averages.push_back({"cpu", "all", "idle", "%", {64, 0}, {50, 0}, {80, 0}});
	r.averages.push_back({"net_dev", std::string(iface), "rx_kBps", "kB/s", {100, 150}, {50, 75}, {150, 225}});
	r.averages.push_back({"memory", "", "used", "kB", {17897330.40, 1048576}, {1048576, 0}, {20971520, 0}});
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: pym_html_demo gaps|thin|compare|inject OUT.html\n");
		return 2;
	}
	std::string_view which = argv[1];
	html_report r;
	r.title = "pym report";
	r.generator = "pym_html_demo";
	r.time_note = "UTC";
	r.utc = true;
	if (which == "gaps" || which == "inject") {
		bool inject = which == "inject";
		std::string host = inject ? "h</script><script>window.__injected=1</script><b id=pwned>" : "web1";
		std::string iface = inject ? "e</script><script>window.__injected=2</script><img src=x onerror=alert(1)>" : "eth1";
		html_window w = window("", host, 120, T0, 10);
		w.restarts.push_back({T0 + 600 + 5, 60, "10:10:05", host});
		add_sections(w, iface, 30);
		r.windows.push_back(w);
		add_averages(r, iface);
		if (inject)
			r.notes.push_back("note </p><script>window.__injected=3</script>");
	} else if (which == "thin") {
		html_window w = window("", "web1", 50000, T0, 1);
		w.restarts.push_back({T0 + 25000.5, 25000, "16:56:40", "web1"});
		add_sections(w, "eth1", 0);
		r.windows.push_back(w);
		add_averages(r, "eth1");
	} else if (which == "compare") {
		r.compare = true;
		html_window a = window("A", "web1", 90, T0, 10);
		html_window b = window("B", "web1", 60, T0 + 86400, 15);
		b.restarts.push_back({T0 + 86400 + 450 + 5, 30, "10:07:35", "web1"});
		add_sections(a, "eth1", 0);
		add_sections(b, "eth1", 0);
		const double none[9] = {};
		const double shift[9] = {5, 80, 10, 60, 0, 70, 20, 90, 40};
		add_clocks(a, none, 0);
		add_clocks(b, shift, 40);
		r.windows.push_back(a);
		r.windows.push_back(b);
		add_averages(r, "eth1");
	} else {
		std::fprintf(stderr, "pym_html_demo: unknown case %s\n", argv[1]);
		return 2;
	}
	std::string page = render_html(r);
	FILE *f = std::fopen(argv[2], "w");
	if (!f || std::fwrite(page.data(), 1, page.size(), f) != page.size() || std::fclose(f) != 0) {
		std::perror(argv[2]);
		return 1;
	}
	return 0;
}
