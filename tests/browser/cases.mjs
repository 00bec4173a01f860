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

const demoCharts = {
	cpu: ['CPU all', 'CPU 0', 'CPU 1'],
	memory: ['Memory and swap used'],
	net_dev: ['eth0', 'eth1'],
	pcsw: ['proc_per_s', 'cswch_per_s'],
};
const demoSeries = { 'CPU all': 9, 'CPU 0': 9, 'CPU 1': 9, 'Memory and swap used': 2, eth0: 2, eth1: 2,
	proc_per_s: 1, cswch_per_s: 1 };

export const cases = {
	// 120 intervals, a restart before interval 60, processor 1 offline in
	// intervals 20-39, eth1 first seen in interval 30.
	'render.gaps': {
		make: demo('gaps'),
		expect: {
			charts: demoCharts, series: demoSeries, points: 120, gaps: 1, intervals: 120,
			nulls: [{ chart: 'CPU 1', from: 20, to: 40 }, { chart: 'eth1', from: 0, to: 30 }],
			text: ['Restarts\t1', '10:10:05 (web1)'],
			averages: [{ row: ['net_dev', 'eth1', 'rx_kBps'], cells: ['100.00', '50.00', '150.00'] }],
		},
	},
	// 50,000 intervals, a restart before interval 25,000, at most 20,000
	// points: buckets of 5 intervals give 2 points each, 10,000 buckets.
	'render.thin': {
		make: demo('thin'),
		expect: {
			charts: demoCharts, series: demoSeries, points: 20000, gaps: 1, intervals: 50000, thinned: true,
			text: ['Thinned: The window\'s 50,000 intervals are drawn as 20,000 points', 'every 5 consecutive intervals'],
		},
	},
	// Window A: 90 intervals of 10 s; B: 60 of 15 s with a restart before
	// interval 30.  Both start at 0 on the relative axis.
	'render.compare': {
		make: demo('compare'),
		expect: {
			compare: true, charts: demoCharts,
			series: Object.fromEntries(Object.entries(demoSeries).map(([k, v]) => [k, 2 * v])),
			points: [90, 60], gaps: [0, 1], intervals: [90, 60], relativeBelow: 16,
			averages: [
				{ row: ['cpu', 'all', 'user'], cells: ['20.00', '24.00', '1.20'] },
				{ row: ['net_dev', 'eth1', 'rx_kBps'], cells: ['100.00', '150.00', '1.50'] },
			],
			text: ['Window A', 'Window B', 'Ratio B/A'],
		},
	},
	// Markup and script in the host name, an interface name and a note.
	'render.inject': {
		make: demo('inject'),
		expect: {
			charts: { ...demoCharts, net_dev: ['eth0', 'e</script><script>window.__injected=2</script><img src=x onerror=alert(1)>'] },
			series: {}, points: 120, gaps: 1, intervals: 120, inject: true,
			literal: ['h</script><script>window.__injected=1</script><b id=pwned>',
				'e</script><script>window.__injected=2</script><img src=x onerror=alert(1)>',
				'note </p><script>window.__injected=3</script>'],
		},
	},
};
