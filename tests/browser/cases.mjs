// The cases of the browser tests: how each report is made and what it must
// show.  Expected counts are worked out by hand from how the input is
// built (records written, restarts, items present).
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

function run(cmd, args) {
	execFileSync(cmd, args, { stdio: ['ignore', 'inherit', 'inherit'] });
}

// The renderer's demo program (tests/browser/demo_report.cpp).
function demo(which) {
	return ({ buildDir, tmp }) => {
		const out = join(tmp, `${which}.html`);
		run(join(buildDir, 'pym_html_demo'), [which, out]);
		return out;
	};
}

// pym on the data files of pym_fixture.cpp (see there for what each holds).
function pym(fixture, args) {
	return ({ buildDir, tmp }) => {
		run(join(buildDir, 'pym_html_fixture'), [fixture, tmp]);
		const out = join(tmp, `${fixture}.html`);
		run(join(buildDir, 'pym'), ['--html', out, ...args.map((a) => (a.endsWith('.kx') ? join(tmp, a) : a))]);
		return out;
	};
}

const cpuCharts = ['CPU all', 'CPU 0', 'CPU 1'];
const cpuSeries = { 'CPU all': 10, 'CPU 0': 10, 'CPU 1': 10 };

const demoCharts = {
	cpu: ['CPU all', 'CPU 0', 'CPU 1'],
	memory: ['Memory and swap used'],
	net_dev: ['eth0', 'eth1'],
	pcsw: ['proc_per_s', 'cswch_per_s'],
};
const demoSeries = { 'CPU all': 9, 'CPU 0': 9, 'CPU 1': 9, 'Memory and swap used': 2, eth0: 2, eth1: 2,
	proc_per_s: 1, cswch_per_s: 1 };
// The demo's interfaces: no link speed, ifb0 and ifb1 carrying nothing.
const demoIdle = { lines: ['idle: ifb0, ifb1'],
	charts: [{ title: 'ifb0', wide: true, series: 2 }, { title: 'ifb1', wide: true, series: 2 }] };
const demoEmpty = ['Not drawn, no value in the window: Utilisation (no interface has a link speed).'];
const demoTitles = { pcsw: ['Context switches and forks', 'pcsw'], net_dev: ['Network interfaces', 'net_dev'] };
// 17,897,330.4 kB = 17.07 GiB; 1 GiB; 20 GiB.
const demoMemory = { row: ['memory', '', 'used'], unit: 'GiB', cells: ['17.1', '1.00', '20.0'] };

export const cases = {
	// 6 samples, a restart, 7 samples: 5 + 6 intervals and one gap.
	'pym.restart': {
		make: pym('restart', ['--cpus', 'all', 'r.kx']),
		expect: {
			charts: {
				cpu: cpuCharts, io: ['Transfers', 'Throughput'], memory: ['Memory and swap used'],
				queue: ['Load and run queue'], net_dev: ['Utilisation', 'eth0'],
				psi: ['CPU pressure', 'I/O pressure', 'Memory pressure'],
			},
			series: { ...cpuSeries, Transfers: 4, Throughput: 3, 'Memory and swap used': 2, 'Load and run queue': 5,
				Utilisation: 1, eth0: 2, 'CPU pressure': 1, 'I/O pressure': 2, 'Memory pressure': 2 },
			points: 11, gaps: 1, intervals: 11,
			nulls: [{ chart: 'CPU all', from: 0, to: 0 }, { chart: 'eth0', from: 0, to: 0 }],
			text: ['Restarts\t1', '2026-12-24 10:01:00 (web1)', 'pym report: web1', 'Tick rate\t100 Hz', 'Processors\t2', 'Intervals\t11',
				'Window\t2026-12-24 10:00:00 \u2013 2026-12-24 10:02:05'],
			// 10 % user; eth0: 1,024,000 bytes in 10 s = 100 kB/s.
			// 1,024,000 bytes in 10 s is 100 KiB/s.
			averages: [{ row: ['cpu', 'all', 'user'], unit: '%', cells: ['10.00', '10.00', '10.00'] },
				{ row: ['net_dev', 'eth0', 'rx_kBps'], unit: 'KiB/s', cells: ['100', '100', '100'] }],
			titles: { cpu: ['CPU utilisation', 'cpu'], io: ['I/O totals', 'io'], net_dev: ['Network interfaces', 'net_dev'],
				queue: ['Load and run queue', 'queue'], memory: ['Memory', 'memory'] },
		},
	},
	// eth1 is in the records from the fifth on: no value in intervals 0-3.
	'pym.iface_appears': {
		make: pym('iface', ['-a', 'cpu,net', 'i.kx']),
		expect: {
			charts: { cpu: ['CPU all'], net_dev: ['Utilisation', 'eth0', 'eth1'] },
			series: { 'CPU all': 10, Utilisation: 2, eth0: 2, eth1: 2 },
			points: 7, gaps: 0, intervals: 7,
			// cpu all: 10 values; eth0 and eth1: 8 values each.
			averageRows: 26,
			nulls: [{ chart: 'eth1', from: 0, to: 4 }, { chart: 'eth0', from: 0, to: 0 }],
			// 2,048,000 bytes in 10 s over the last 3 intervals.
			averages: [{ row: ['net_dev', 'eth1', 'rx_kBps'], unit: 'KiB/s', cells: ['200', '200', '200'] }],
		},
	},
	// Processor 1 offline in intervals 2-4.
	'pym.offline_cpu': {
		make: pym('offline', ['--cpus', 'all', '-a', 'cpu,mem', 'o.kx']),
		expect: {
			charts: { cpu: cpuCharts, memory: ['Memory and swap used'] },
			series: { ...cpuSeries, 'Memory and swap used': 2 },
			points: 6, gaps: 0, intervals: 6,
			nulls: [{ chart: 'CPU 1', from: 2, to: 5 }, { chart: 'CPU 0', from: 0, to: 0 }],
			// Memory: 1000 kB, 600 available: 40 % used; swap 100 of 400: 25 %.
			averages: [{ row: ['memory', '', 'used_pct'], unit: '%', cells: ['40.00', '40.00', '40.00'] },
				{ row: ['memory', '', 'swap_used_pct'], unit: '%', cells: ['25.00', '25.00', '25.00'] },
				// 1000 - 600 kB used: 400 KiB.
				{ row: ['memory', '', 'used'], unit: 'KiB', cells: ['400', '400', '400'] }],
		},
	},
	// A: 10 intervals, user 10 %, memory 40 % used; B a day later: 7
	// intervals, user 25 %, memory 80 % used.
	'pym.compare': {
		make: pym('compare', ['-a', 'cpu,mem', '--compare', 'a.kx', 'b.kx']),
		expect: {
			compare: true, charts: { cpu: ['CPU all'], memory: ['Memory and swap used'] },
			// Ten modes: user (10 to 25 %) and idle (85 to 70 %) differ by 15
			// points, the others by none; ties keep the modes' order.
			series: { 'CPU all': 12, 'Memory and swap used': 4 },
			kept: { 'CPU all': ['user', 'nice', 'system', 'iowait', 'steal', 'idle'] },
			points: [10, 7], gaps: [0, 0], intervals: [10, 7], relativeBelow: 11,
			averages: [{ row: ['cpu', 'all', 'user'], unit: '%', cells: ['10.00', '25.00', '2.50'] },
				{ row: ['memory', '', 'used_pct'], unit: '%', cells: ['40.00', '80.00', '2.00'] }],
			text: ['Window A', 'Window B', 'Ratio B/A', 'Intervals\t10', 'Intervals\t7'],
		},
	},
	// Markup and script in the host name, interface names and a mount point.
	'pym.inject': {
		make: pym('inject', ['-a', 'cpu,net,fs', 'x.kx']),
		expect: {
			// No link speed and no inode count: two charts without a value.
			charts: { cpu: ['CPU all'], net_dev: ['</script><b>x', '<script>y'], fs: ['Used'] },
			series: { 'CPU all': 10, '</script><b>x': 2, '<script>y': 2, Used: 1 },
			empty: ['Not drawn, no value in the window: Utilisation (no interface has a link speed).',
				'Not drawn, no value in the window: Inodes used.'],
			points: 3, gaps: 0, intervals: 3, inject: true,
			literal: ['h</script><script>window.__injected=1</script>', '</script><b>x', '<script>y',
				'/m</script><script>window.__injected=2</script><b id=pwned>'],
		},
	},

	// 120 intervals, a restart before interval 60, processor 1 offline in
	// intervals 20-39, eth1 first seen in interval 30.
	'render.gaps': {
		make: demo('gaps'),
		expect: {
			charts: demoCharts, series: demoSeries, points: 120, gaps: 1, intervals: 120, averageRows: 4,
			nulls: [{ chart: 'CPU 1', from: 20, to: 40 }, { chart: 'eth1', from: 0, to: 30 }],
			text: ['Restarts\t1', '10:10:05 (web1)'],
			averages: [{ row: ['net_dev', 'eth1', 'rx_kBps'], unit: 'KiB/s', cells: ['100', '50.0', '150'] },
				{ row: ['cpu', 'all', 'user'], unit: '%', cells: ['20.00', '10.00', '30.00'] }, demoMemory],
			idle: demoIdle, empty: demoEmpty, titles: demoTitles,
		},
	},
	// 50,000 intervals, a restart before interval 25,000, at most 20,000
	// points: buckets of 5 intervals give 2 points each, 10,000 buckets.
	'render.thin': {
		make: demo('thin'),
		expect: {
			charts: demoCharts, series: demoSeries, points: 20000, gaps: 1, intervals: 50000, thinned: true, averageRows: 4,
			idle: demoIdle, empty: demoEmpty,
			text: ['Thinned: The window\'s 50,000 intervals are drawn as 20,000 points', 'every 5 consecutive intervals'],
		},
	},
	// Window A: 90 intervals of 10 s; B: 60 of 15 s with a restart before
	// interval 30.  Both start at 0 on the relative axis.
	'render.compare': {
		make: demo('compare'),
		expect: {
			compare: true, charts: { ...demoCharts, pwr_cpu: ['cpu_clock'] },
			// Nine modes, the same in both windows: the first six.  Clocks:
			// processor k of B is 5, 80, 10, 60, 0, 70, 20, 90, 40 MHz above
			// A's; the six largest are 7, 1, 5, 3, 8 and 6, with "all".
			series: { ...Object.fromEntries(Object.entries(demoSeries).map(([k, v]) => [k, 2 * v])),
				'CPU all': 12, 'CPU 0': 12, 'CPU 1': 12, cpu_clock: 14 },
			kept: { cpu_clock: ['all', '1', '3', '5', '6', '7', '8'] },
			points: [90, 60], gaps: [0, 1], intervals: [90, 60], relativeBelow: 16, averageRows: 4,
			averages: [
				{ row: ['cpu', 'all', 'user'], unit: '%', cells: ['20.00', '24.00', '1.20'] },
				{ row: ['net_dev', 'eth1', 'rx_kBps'], unit: 'KiB/s', cells: ['100', '150', '1.50'] },
				// 1 GiB over 17.07 GiB: 0.06.
				{ row: ['memory', '', 'used'], unit: 'GiB', cells: ['17.1', '1.00', '0.06'] },
			],
			idle: { ...demoIdle, charts: demoIdle.charts.map((c) => ({ ...c, series: 4 })) }, empty: demoEmpty,
			text: ['Window A', 'Window B', 'Ratio B/A'],
		},
	},
	// Markup and script in the host name, an interface name and a note.
	'render.inject': {
		make: demo('inject'),
		expect: {
			charts: { ...demoCharts, net_dev: ['eth0', 'e</script><script>window.__injected=2</script><img src=x onerror=alert(1)>'] },
			series: {}, points: 120, gaps: 1, intervals: 120, inject: true, averageRows: 4,
			literal: ['h</script><script>window.__injected=1</script><b id=pwned>',
				'e</script><script>window.__injected=2</script><img src=x onerror=alert(1)>',
				'note </p><script>window.__injected=3</script>'],
		},
	},
};
