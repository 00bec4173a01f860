// The HTML report of a day against that of an hour, side by side in one run.
//
//   node bench/html_render.mjs BUILD_DIR [REPEAT]
//
// Writes a day (86,400) and an hour (3,600) of one-second samples of the
// default sections with two processors (pym_html_fixture day), makes both
// reports with `pym --cpus all --html`, then opens each REPEAT times (3) in
// headless Chromium from file:// and takes the time from navigation to the
// last chart drawn.  Prints sizes and medians; fails (status 1) when the
// day takes more than 8 times the hour (24 times the data: the page thins
// long windows), skips (77) without a browser.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launch, openReport } from '../tests/browser/browser.mjs';

const BUDGET = 8;
const [buildDir, repeatArg] = process.argv.slice(2);
if (!buildDir) {
	console.error('usage: node bench/html_render.mjs BUILD_DIR [REPEAT]');
	process.exit(2);
}
const repeat = Math.max(1, Number(repeatArg || 3));

function median(xs) {
	const s = [...xs].sort((a, b) => a - b);
	return s[Math.floor(s.length / 2)];
}

function timed(cmd, args) {
	const t = performance.now();
	execFileSync(cmd, args, { stdio: ['ignore', 'inherit', 'inherit'], env: { ...process.env, TZ: 'UTC0' } });
	return performance.now() - t;
}

const browser = await launch();
const tmp = mkdtempSync(join(tmpdir(), 'pym-html-bench-'));
let status = 0;
try {
	timed(join(buildDir, 'pym_html_fixture'), ['day', tmp]);
	const runs = {};
	for (const name of ['hour', 'day']) {
		const html = join(tmp, `${name}.html`);
		const pymMs = timed(join(buildDir, 'pym'), ['--cpus', 'all', '--html', html, join(tmp, `${name}.kx`)]);
		runs[name] = { html, pymMs, size: statSync(html).size, dataSize: statSync(join(tmp, `${name}.kx`)).size, load: [] };
	}
	// Alternating, so that a change of the machine's load falls on both.
	for (let i = 0; i < repeat; i++) {
		for (const name of ['hour', 'day']) {
			const { page, events } = await openReport(browser, runs[name].html);
			const facts = await page.evaluate(() => ({
				charts: window.lorvReport.charts.length,
				series: window.lorvReport.charts.reduce((n, c) => n + c.plot.series.length - 1, 0),
				points: window.lorvReport.charts[0].plot.data[0].length,
			}));
			if (events.console.length || events.pageErrors.length)
				throw new Error(`${name}: ${[...events.console, ...events.pageErrors].join('; ')}`);
			Object.assign(runs[name], facts);
			runs[name].load.push(events.loadMs);
			await page.close();
		}
	}
	console.log('report  data file   HTML file  charts  series  points  pym --html  browser (median of ' + repeat + ')');
	for (const name of ['hour', 'day']) {
		const r = runs[name];
		console.log(`${name.padEnd(6)} ${(r.dataSize / 1048576).toFixed(1).padStart(7)} MiB ${(r.size / 1048576).toFixed(2).padStart(7)} MiB` +
			` ${String(r.charts).padStart(7)} ${String(r.series).padStart(7)} ${String(r.points).padStart(7)}` +
			` ${r.pymMs.toFixed(0).padStart(8)} ms ${median(r.load).toFixed(0).padStart(8)} ms`);
	}
	const ratio = median(runs.day.load) / median(runs.hour.load);
	console.log(`day / hour in the browser: ${ratio.toFixed(2)} (budget ${BUDGET}); pym --html: ${(runs.day.pymMs / runs.hour.pymMs).toFixed(2)}`);
	if (ratio > BUDGET) {
		console.log(`FAIL: the day's report takes more than ${BUDGET} times the hour's to render`);
		status = 1;
	}
} finally {
	await browser.close();
	rmSync(tmp, { recursive: true, force: true });
}
process.exit(status);
