// The headless browser of the tests and benchmarks: the system's Chromium
// (found on PATH, or named by $CHROMIUM) driven by Playwright through the
// DevTools protocol, opening reports from file://.
//
// A missing browser or driver ends the caller with the skip status 77 and
// a message saying what is missing.
import { accessSync, constants } from 'node:fs';
import { createRequire } from 'node:module';
import { delimiter, join } from 'node:path';
import { pathToFileURL } from 'node:url';

export const SKIP = 77;

export function skip(why) {
	console.log(`SKIP: ${why}`);
	process.exit(SKIP);
}

function executable(path) {
	try {
		accessSync(path, constants.X_OK);
		return true;
	} catch {
		return false;
	}
}

export function findChromium() {
	if (process.env.CHROMIUM)
		return executable(process.env.CHROMIUM) ? process.env.CHROMIUM : null;
	for (const dir of (process.env.PATH || '').split(delimiter)) {
		for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
			const p = join(dir, name);
			if (dir && executable(p))
				return p;
		}
	}
	return null;
}

// Playwright from this folder's node_modules (npm ci, run by
// tools/install-deps.sh).
async function loadDriver() {
	const require = createRequire(import.meta.url);
	try {
		return require('playwright-core');
	} catch (e) {
		skip(`playwright-core is not installed in tests/browser (run tools/install-deps.sh, or npm ci there): ${e.message}`);
	}
}

// The flags keep Chromium from reaching out at start (this machine has no
// network; users' machines need no such traffic either).  Playwright adds
// --no-sandbox itself.
const FLAGS = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
	'--disable-component-update', '--disable-sync', '--disable-extensions'];

export async function launch() {
	const path = findChromium();
	if (!path)
		skip('no chromium on PATH and $CHROMIUM not set: the browser tests need Debian\'s chromium package (tools/install-deps.sh)');
	const { chromium } = await loadDriver();
	try {
		return await chromium.launch({ executablePath: path, headless: true, args: FLAGS });
	} catch (e) {
		skip(`${path} did not start: ${e.message}`);
	}
}

// Opens a report and waits until its script has drawn every chart.  Returns
// the page and what happened while it loaded and afterwards: console
// errors, page errors, every request and the failed ones, dialogs.
export async function openReport(browser, file, viewport = { width: 1280, height: 900 }) {
	const page = await browser.newPage({ viewport });
	const events = { console: [], pageErrors: [], requests: [], failed: [], dialogs: [] };
	page.on('console', (m) => {
		if (m.type() === 'error' || m.type() === 'warning')
			events.console.push(`${m.type()}: ${m.text()}`);
	});
	page.on('pageerror', (e) => events.pageErrors.push(String(e)));
	page.on('request', (r) => events.requests.push(r.url()));
	page.on('requestfailed', (r) => events.failed.push(`${r.url()}: ${r.failure()?.errorText}`));
	page.on('dialog', (d) => {
		events.dialogs.push(d.message());
		d.dismiss().catch(() => {});
	});
	const url = pathToFileURL(file).href;
	const started = performance.now();
	await page.goto(url, { waitUntil: 'load' });
	await page.waitForFunction(() => window.lorvReport && window.lorvReport.ready, null, { timeout: 60000 });
	// The charts are drawn in the frame after they are made.
	await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
	events.loadMs = performance.now() - started;
	return { page, events, url };
}
