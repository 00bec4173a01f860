// Browser tests of pym's HTML reports.
//
//   node run.mjs BUILD_DIR CASE
//
// Makes the case's report (with pym on a data file the case writes, or with
// the renderer's demo program), opens it from file:// in headless Chromium
// and checks, through the DevTools protocol: no console error, no page
// error, no request but the page itself; the expected charts, each with the
// expected series and as many points as the window has intervals (or as the
// thinning keeps), null rows at restarts and where an item had no value; a
// screenshot that is not blank; a range selected on one chart zooms all of
// them and a double-click resets all; the cursor shows the same time in
// every legend.  The layout at 1400 and 420 px: nothing wider than the
// window, no chart narrower than 45 % of the page unless two share a row,
// each section's screenshot inked on its right half as well; no chart
// without a value; value ticks in the chart's unit; idle charts folded
// until their line is opened; section titles in words; with two windows
// at most seven series per chart, each named A or B, and time labels
// inside their chart.  Exit status 0 passed, 1 failed, 77 skipped (no
// browser).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launch, openReport } from './browser.mjs';
import { cases } from './cases.mjs';

const [buildDir, caseName] = process.argv.slice(2);
if (!buildDir || !caseName || !cases[caseName]) {
	console.error(`usage: node run.mjs BUILD_DIR CASE (cases: ${Object.keys(cases).join(', ')})`);
	process.exit(2);
}

let failures = 0;
function check(ok, what) {
	console.log(`${ok ? 'ok' : 'FAIL'}: ${what}`);
	if (!ok)
		failures++;
}
function same(a, b, what) {
	const ok = JSON.stringify(a) === JSON.stringify(b);
	check(ok, ok ? what : `${what}: got ${JSON.stringify(a)}, want ${JSON.stringify(b)}`);
}

// The x range of every chart.
function scales(page) {
	return page.evaluate(() => window.lorvReport.charts.map((c) => [c.plot.scales.x.min, c.plot.scales.x.max]));
}

// What the page drew, read from the chart objects.
function describe(page) {
	return page.evaluate(() => {
		const data = JSON.parse(document.getElementById('lorv-data').textContent);
		return {
			errors: window.lorvReport.errors,
			boxes: document.querySelectorAll('main section > .grid > .chart').length,
			restarts: data.windows.map((w) => w.restarts),
			intervals: data.windows.map((w) => w.intervals),
			charts: window.lorvReport.charts.map((c) => ({
				id: c.id,
				section: c.section,
				title: c.title,
				labels: c.plot.series.slice(1).map((s) => s.label),
				x: c.plot.data[0],
				// undefined (a point of the other window) becomes null in
				// transit: count it here.
				defined: c.plot.data.slice(1).map((d) => d.filter((v) => v !== undefined).length),
				columns: c.plot.data.slice(1).map((d) => d.map((v) => (v === undefined ? 'u' : v))),
				unit: JSON.parse(document.getElementById('lorv-data').textContent).sections
					.flatMap((s) => s.charts).find((def) => def.id === c.id).unit,
				ticks: c.plot.axes[1]._values,
				scale: [c.plot.scales.x.min, c.plot.scales.x.max],
			})),
		};
	});
}

// Pixels of a PNG that differ from the page's white, counted in a blank
// page of the same browser (no decoder of our own).
async function inkOf(browser, png) {
	const page = await browser.newPage();
	const result = await page.evaluate(async (b64) => {
		const img = new Image();
		img.src = 'data:image/png;base64,' + b64;
		await img.decode();
		const c = document.createElement('canvas');
		c.width = img.width;
		c.height = img.height;
		const ctx = c.getContext('2d');
		ctx.drawImage(img, 0, 0);
		const d = ctx.getImageData(0, 0, c.width, c.height).data;
		let ink = 0;
		let right = 0;
		const colours = new Set();
		for (let i = 0; i < d.length; i += 4) {
			if (d[i] < 250 || d[i + 1] < 250 || d[i + 2] < 250) {
				ink++;
				if ((i / 4) % c.width >= c.width / 2)
					right++;
			}
			colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
		}
		const half = d.length / 8;
		return { ink: ink / (d.length / 4), right: right / half, colours: colours.size };
	}, png.toString('base64'));
	await page.close();
	return result;
}

// The plot area of a chart, scrolled into view (mouse positions are
// relative to the viewport).
async function plotBox(page, id) {
	const over = page.locator(`#${id} .u-over`);
	await over.scrollIntoViewIfNeeded();
	return over.boundingBox();
}

// The tick suffix of each unit, worked out from what the axis promises.
const tickSuffix = { '%': / %$/, 'kB/s': / (B|KiB|MiB|GiB|TiB)\/s$/, kB: / (B|KiB|MiB|GiB|TiB)$/, '/s': /^[0-9.]+[kMGT]?\/s$/,
	MHz: / (MHz|GHz)$/, ms: / (ms|s)$/, '': /^-?[0-9.]+[kMGT]?$/ };

// What makes the page read at a glance: the layout at two widths, no
// empty chart, ticks in units, titles in words, idle charts folded, and
// with two windows few series, named by window, and labels that fit.
async function checkReadable(browser, page, d, expect) {
	const layout = await page.evaluate(() => {
		const main = document.querySelector('main').getBoundingClientRect();
		const style = getComputedStyle(document.querySelector('main'));
		const width = main.width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
		const boxes = [...document.querySelectorAll('main section > .grid > .chart')].map((e) => {
			const b = e.getBoundingClientRect();
			return { id: e.id, top: Math.round(b.top), width: b.width };
		});
		const canvas = [...document.querySelectorAll('main .chart canvas')].map((e) => e.getBoundingClientRect().right);
		return { width, boxes, scroll: document.documentElement.scrollWidth > window.innerWidth + 1,
			canvasOut: Math.max(0, ...canvas) > window.innerWidth };
	});
	same([layout.scroll, layout.canvasOut], [false, false], 'at 1400 px nothing is wider than the window');
	const narrowAlone = layout.boxes.filter((b) => b.width < 0.45 * layout.width &&
		layout.boxes.filter((o) => o.top === b.top).length < 2);
	same(narrowAlone.map((b) => b.id), [], 'at 1400 px no chart narrower than 45 % of the page unless two share a row');
	const halves = layout.boxes.filter((b) => b.width < 0.6 * layout.width).length;
	check(halves === 0 || layout.boxes.some((b) => b.width >= 0.45 * layout.width && b.width < 0.55 * layout.width),
		'at 1400 px the charts are two to a row');

	// Each section's screenshot has ink on the right half too.
	for (const id of await page.evaluate(() => [...document.querySelectorAll('main section.report-section > .grid')]
		.map((g) => g.parentElement.id))) {
		const png = await page.locator(`#${id} > .grid`).screenshot();
		const ink = await inkOf(browser, png);
		check(ink.right > 0.02, `the charts of ${id} fill the page's width (ink on the right half ${ink.right.toFixed(3)})`);
	}

	for (const c of d.charts) {
		check(c.columns.some((col) => col.some((v) => typeof v === 'number')), `${c.title}: a value to draw`);
		const suffix = tickSuffix[c.unit];
		// Zero is "0" in every unit.
		const ticks = (c.ticks || []).filter((t) => t !== '' && t != null && t !== '0');
		if (suffix)
			check(ticks.length > 0 && ticks.every((t) => suffix.test(t)), `${c.title}: ticks in ${c.unit || 'counts'}: ${JSON.stringify(ticks)}`);
	}

	const formats = await page.evaluate(() => [['kB/s', 1572864], ['kB/s', 819200], ['%', 20], ['kB', 17897330.4],
		['B', 512], ['/s', 1500], ['', 2500000], ['MHz', 2400], ['kB/s', 0]].map(([u, v]) => window.lorvReport.format(u, v)));
	// 1572864 kB = 1.5 x 1024^3 bytes; 819200 kB = 800 x 1024^2;
	// 17897330.4 kB = 17.07 GiB.
	same(formats, ['1.5 GiB/s', '800 MiB/s', '20 %', '17.1 GiB', '512 B', '1.5k/s', '2.5M', '2.4 GHz', '0 B/s'],
		'values in their units, sizes with binary prefixes');

	for (const [section, [title, internal]] of Object.entries(expect.titles ?? {})) {
		const h2 = await page.evaluate((s) => {
			const h = document.querySelector(`#section-${s} h2`);
			return h ? [h.firstChild.textContent.trim(), h.querySelector('small.internal')?.textContent] : null;
		}, section);
		same(h2, [title, internal], `section ${section} is titled in words`);
	}

	for (const note of expect.empty ?? [])
		check((await page.evaluate(() => document.body.innerText)).includes(note), `the page says ${JSON.stringify(note)}`);

	if (expect.idle) {
		const before = await page.evaluate(() => ({
			lines: [...document.querySelectorAll('details.idle > summary')].map((s) => s.textContent),
			open: [...document.querySelectorAll('details.idle')].some((e) => e.open),
			charts: window.lorvReport.charts.filter((c) => c.idle).length,
		}));
		same(before, { lines: expect.idle.lines, open: false, charts: 0 }, 'idle charts folded on one line');
		await page.locator('details.idle > summary').first().click();
		await page.waitForTimeout(100);
		const after = await page.evaluate(() => window.lorvReport.charts.filter((c) => c.idle)
			.map((c) => ({ title: c.title, wide: c.plot.width > 200, series: c.plot.series.length - 1 })));
		same(after, expect.idle.charts, 'the idle line opens onto its charts');
		await page.locator('details.idle > summary').first().click();
	}

	if (expect.compare) {
		for (const c of d.charts) {
			const names = [...new Set(c.labels.map((l) => l.replace(/ \((A|B)\)$/, '')))];
			check(names.length <= 7, `${c.title}: at most 7 series (${names.length})`);
			if (expect.kept?.[c.title])
				same(names, expect.kept[c.title], `${c.title}: "all" and the largest differences`);
		}
		const cut = await page.evaluate(() => window.lorvReport.charts.map((c) => {
			const u = c.plot;
			const ax = u.axes[0];
			const ctx = document.createElement('canvas').getContext('2d');
			ctx.font = ax.font[0];
			const r = window.devicePixelRatio || 1;
			const out = [];
			(ax._splits || []).forEach((x, i) => {
				const label = ax._values[i];
				const half = ctx.measureText(label.split('\n')[0]).width / r / 2;
				const at = u.valToPos(x, 'x') + u.bbox.left / r;
				if (at - half < -0.5 || at + half > u.width + 0.5)
					out.push(`${c.title}: ${label}`);
			});
			return out;
		}).flat());
		same(cut, [], 'every time label inside its chart');
	}
}

async function checkReport(browser, file, expect) {
	const { page, events, url } = await openReport(browser, file, { width: 1400, height: 900 });
	same(events.console, [], 'no console error or warning');
	same(events.pageErrors, [], 'no page error');
	same(events.failed, [], 'no failed request');
	same(events.requests, [url], 'no request but the page itself');
	same(events.dialogs, [], 'no dialog');

	const d = await describe(page);
	same(d.errors, [], 'every chart drawn');
	const titles = d.charts.map((c) => `${c.section}/${c.title}`);
	const want = [];
	for (const [section, list] of Object.entries(expect.charts))
		for (const t of list)
			want.push(`${section}/${t}`);
	same(titles, want, 'the expected charts, in order');
	same(d.boxes, want.length, 'one box per chart');

	for (const c of d.charts) {
		const n = expect.series[c.title] ?? expect.series[`${c.section}/*`];
		if (n !== undefined)
			same(c.labels.length, n, `${c.title}: series`);
		if (!expect.compare) {
			const restarts = d.restarts[0];
			const gapRows = c.x.map((x, i) => (restarts.includes(x) ? i : -1)).filter((i) => i >= 0);
			same(c.x.length - gapRows.length, expect.points, `${c.title}: points (intervals${expect.thinned ? ', thinned' : ''})`);
			same(gapRows.length, expect.gaps, `${c.title}: gap rows at the restarts`);
			check(gapRows.every((i) => c.columns.every((col) => col[i] === null)), `${c.title}: every series null at a restart`);
			// Rows of the intervals, without the gap rows.
			const rows = c.x.map((_, i) => i).filter((i) => !gapRows.includes(i));
			for (const nr of expect.nulls ?? []) {
				if (nr.chart !== c.title)
					continue;
				const inside = rows.filter((_, k) => k >= nr.from && k < nr.to);
				const outside = rows.filter((_, k) => k < nr.from || k >= nr.to);
				check(inside.length === nr.to - nr.from && inside.every((i) => c.columns.every((col) => col[i] === null)),
					`${c.title}: no value in intervals ${nr.from}-${nr.to - 1}`);
				check(outside.every((i) => c.columns.every((col) => typeof col[i] === 'number')),
					`${c.title}: a value in every other interval`);
			}
		} else {
			// Each window's series hold that window's points and gap rows;
			// the other window's times are skipped over.
			c.labels.forEach((label, k) => {
				const w = label.endsWith(' (B)') ? 1 : 0;
				check(label.endsWith(' (A)') || label.endsWith(' (B)'), `${c.title}: "${label}" names its window`);
				same(c.defined[k], expect.points[w] + expect.gaps[w], `${c.title}: ${label}: points and gaps`);
			});
			check(c.x[0] >= 0 && c.x[0] < expect.relativeBelow, `${c.title}: x is the time since the window's start`);
		}
	}
	same(d.intervals, expect.compare ? expect.intervals : [expect.intervals], 'intervals of each window in the data');

	const text = await page.evaluate(() => document.body.innerText);
	for (const t of expect.text ?? [])
		check(text.includes(t), `the page says ${JSON.stringify(t)}`);
	for (const row of expect.averages ?? []) {
		const cells = await page.evaluate((key) => {
			for (const tr of document.querySelectorAll('table.averages tbody tr')) {
				const c = [...tr.cells].map((td) => td.textContent);
				if (c[0] === key[0] && c[1] === key[1] && c[2] === key[2])
					return c.slice(3);
			}
			return null;
		}, row.row);
		same(cells, [row.unit, ...row.cells], `averages row ${row.row.join(' ')}: unit and figures`);
	}
	if (expect.inject) {
		const probe = await page.evaluate(() => ({
			injected: window.__injected ?? null,
			pwned: document.getElementById('pwned') !== null,
			scripts: document.scripts.length,
			images: document.images.length,
			bold: document.querySelectorAll('b').length,
		}));
		same(probe, { injected: null, pwned: false, scripts: 3, images: 0, bold: 0 },
			'no markup or script from the names got into the page');
		for (const t of expect.literal ?? [])
			check(text.includes(t), `the name is shown as text: ${JSON.stringify(t)}`);
	}

	await checkReadable(browser, page, d, expect);

	// A screenshot of the first chart is not blank.
	const png = await page.locator(`#${d.charts[0].id}`).screenshot();
	const ink = await inkOf(browser, png);
	check(ink.ink > 0.05 && ink.colours > 8, `screenshot of ${d.charts[0].title} is not blank (ink ${ink.ink.toFixed(3)}, ${ink.colours} colours)`);

	// Hover: the cursor of every chart follows, and every legend shows the
	// same time.
	const first = d.charts[0];
	const box = await plotBox(page, first.id);
	await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.5);
	const hover = await page.evaluate(() => window.lorvReport.charts.map((c) => {
		const idx = c.plot.cursor.idx;
		return { x: idx == null ? null : c.plot.data[0][idx], time: c.el.querySelector('.u-legend .u-series .u-value')?.textContent };
	}));
	check(hover.every((h) => h.x !== null && h.x === hover[0].x), 'the cursor is at the same time on every chart');
	check(hover.every((h) => h.time === hover[0].time && h.time !== '--' && h.time !== '-'), `every legend shows the time ${hover[0].time}`);

	// Zoom: drag across the first chart, every chart takes its range; a
	// double-click on another chart resets them all.
	const full = first.scale;
	await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.5);
	await page.mouse.down();
	await page.mouse.move(box.x + box.width * 0.45, box.y + box.height * 0.5, { steps: 4 });
	await page.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.5, { steps: 4 });
	await page.mouse.up();
	const zoomed = await scales(page);
	check(zoomed[0][0] > full[0] && zoomed[0][1] < full[1], `the selection zoomed ${first.title} (${full} to ${zoomed[0]})`);
	check(zoomed.every((s) => Math.abs(s[0] - zoomed[0][0]) < 1e-6 && Math.abs(s[1] - zoomed[0][1]) < 1e-6),
		'every chart took the same x range');
	const last = d.charts[d.charts.length - 1];
	const box2 = await plotBox(page, last.id);
	await page.mouse.dblclick(box2.x + box2.width * 0.5, box2.y + box2.height * 0.5);
	const reset = await scales(page);
	check(reset.slice(0, d.charts.length).every((s, i) => Math.abs(s[0] - d.charts[i].scale[0]) < 1e-6 && Math.abs(s[1] - d.charts[i].scale[1]) < 1e-6),
		`a double-click reset every chart to its whole range (${JSON.stringify(reset.slice(0, 3))} want ${JSON.stringify(d.charts.slice(0, 3).map((c) => c.scale))})`);

	// A narrow window: the charts stack, one under the other.
	await page.setViewportSize({ width: 420, height: 900 });
	await page.waitForTimeout(300);
	const narrow = await page.evaluate(() => {
		const boxes = [...document.querySelectorAll('main section > .grid > .chart')].map((e) => e.getBoundingClientRect());
		const canvas = [...document.querySelectorAll('main .chart canvas')].map((e) => e.getBoundingClientRect().right);
		return { lefts: new Set(boxes.map((b) => Math.round(b.left))).size, overflow: Math.max(...canvas) > window.innerWidth,
			scroll: document.documentElement.scrollWidth > window.innerWidth + 1 };
	});
	same(narrow, { lefts: 1, overflow: false, scroll: false }, 'in a narrow window the charts stack and fit');

	same(events.console, [], 'no console error after the interactions');
	same(events.pageErrors, [], 'no page error after the interactions');
	await page.close();

	// Without JavaScript the header and the averages table are there, and
	// the page says why there are no charts.
	const plain = await browser.newContext({ javaScriptEnabled: false });
	const p2 = await plain.newPage();
	await p2.goto(url);
	const noScript = await p2.evaluate(() => ({
		facts: [...document.querySelectorAll('table.facts th')].map((th) => th.textContent).includes('Intervals'),
		averages: document.querySelectorAll('table.averages tbody tr').length,
		note: document.body.innerText.includes('The charts need JavaScript'),
		canvases: document.querySelectorAll('canvas').length,
	}));
	same(noScript, { facts: true, averages: expect.averageRows ?? noScript.averages, note: true, canvases: 0 },
		'without JavaScript: the facts, the averages table and a note');
	check(noScript.averages > 0, 'without JavaScript: the averages table has rows');
	await plain.close();
}

const browser = await launch();
const tmp = mkdtempSync(join(tmpdir(), 'pym-html-'));
try {
	const c = cases[caseName];
	const file = await c.make({ buildDir, tmp });
	await checkReport(browser, file, c.expect);
} catch (e) {
	console.log(`FAIL: ${e.stack || e}`);
	failures++;
} finally {
	await browser.close();
	rmSync(tmp, { recursive: true, force: true });
}
console.log(failures ? `${caseName}: ${failures} check(s) failed` : `${caseName}: all checks passed`);
process.exit(failures ? 1 : 0);
