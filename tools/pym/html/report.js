// The charts of a pym report, drawn with the embedded chart library from
// the page's data block (#lorv-data).
//
// Every chart shares one time axis: selecting a range on one sets that
// range on all of them, double-click resets it, and the cursor moves on all
// of them at once so that every legend shows its series' values at the same
// time.  Restarts arrive as null rows, which break the lines, and are
// marked by a dashed line.  With --compare the x axis is the time since
// each window's start; the second window's series are dashed.
//
// Value axes and legends speak the chart's unit: sizes and their rates
// (kB, kB/s, B) with binary prefixes ("1.5 GiB/s", "800 MiB/s"), percent
// as "20 %", counts and rates of counts with k, M and G.
//
// Charts of the idle items (every value zero) wait, folded, under their
// section's "idle: ..." line and are drawn when it is opened.
//
// The page keeps what it drew in window.lorvReport ({charts: [{id, title,
// plot}], ready, format}) for the browser tests and for anyone at the
// console.
(function () {
	'use strict';

	const data = JSON.parse(document.getElementById('lorv-data').textContent);
	const report = { charts: [], ready: false, errors: [] };
	window.lorvReport = report;

	// The CPU modes keep their colours in every chart; other series take
	// the palette in order.
	const modeColours = {
		user: '#2f6fdf', nice: '#79a7f0', system: '#d9452b', iowait: '#e9a23b',
		steal: '#8c4fc4', irq: '#c2407f', softirq: '#ec83b6', guest: '#2c9c74',
		guest_nice: '#86cfb3', idle: '#e4e7eb',
	};
	const palette = ['#2f6fdf', '#d9452b', '#2c9c74', '#e9a23b', '#8c4fc4', '#17a2b8',
		'#c2407f', '#6b7a2a', '#7f5539', '#4a5568', '#e76f51', '#264653'];

	// Bytes per unit of the values of a size unit; 0 for other units.
	function bytesPer(unit) {
		return unit === 'kB' || unit === 'kB/s' ? 1024 : unit === 'B' || unit === 'B/s' ? 1 : 0;
	}

	const binaryPrefixes = ['B', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB', 'EiB'];
	const decimalPrefixes = [[1e12, 'T'], [1e9, 'G'], [1e6, 'M'], [1e3, 'k']];

	// How values up to m (in magnitude) of a unit are shown: multiply by
	// `by`, then append `suffix`.
	function scaleOf(unit, m) {
		const bytes = bytesPer(unit);
		if (bytes) {
			let p = 0;
			let by = bytes;
			while (p < binaryPrefixes.length - 1 && m * by >= 1024) {
				by /= 1024;
				p++;
			}
			return { by: by, suffix: ' ' + binaryPrefixes[p] + (unit.endsWith('/s') ? '/s' : '') };
		}
		switch (unit) {
		case '%': return { by: 1, suffix: ' %' };
		case 'MHz': return m >= 1000 ? { by: 1e-3, suffix: ' GHz' } : { by: 1, suffix: ' MHz' };
		case 'ms': return m >= 1000 ? { by: 1e-3, suffix: ' s' } : { by: 1, suffix: ' ms' };
		case 'degC': return { by: 1, suffix: ' \u00b0C' };
		case '':
		case '/s':
			for (const [at, prefix] of decimalPrefixes)
				if (m >= at)
					return { by: 1 / at, suffix: prefix + unit };
			return { by: 1, suffix: unit };
		default: return { by: 1, suffix: ' ' + unit };
		}
	}

	// Three significant digits, no trailing zeros.
	function digits3(x) {
		const a = Math.abs(x);
		return String(+x.toFixed(a >= 99.95 || x === 0 ? 0 : a >= 9.995 ? 1 : 2));
	}

	function fmtUnit(unit, v) {
		if (v == null || !isFinite(v))
			return '-';
		const s = scaleOf(unit, Math.abs(v));
		return digits3(v * s.by) + s.suffix;
	}
	report.format = fmtUnit;

	// The ticks of a value axis, in one prefix: that of the largest; zero
	// needs none.
	function axisValues(unit) {
		return (u, splits) => {
			const m = Math.max(0, ...splits.map((v) => (v == null ? 0 : Math.abs(v))));
			const s = scaleOf(unit, m);
			return splits.map((v) => (v == null ? '' : v === 0 ? '0' : digits3(v * s.by) + s.suffix));
		};
	}

	// Steps of a size axis: 1, 2, 4 ... 512 of each binary prefix, so that
	// ticks fall on 256 MiB, 512 MiB, 1 GiB rather than on 500 MiB.
	function binaryIncrs(bytes) {
		const out = [];
		for (let e = 0; e < 7; e++)
			for (let m = 1; m < 1024; m *= 2)
				out.push(m * Math.pow(1024, e) / bytes);
		return out;
	}

	// Room for the widest tick label of a value axis.
	const measure = document.createElement('canvas').getContext('2d');
	function axisSize(u, values) {
		if (!values)
			return 40;
		measure.font = u.axes[1].font ? u.axes[1].font[0] : '12px system-ui, sans-serif';
		const wide = Math.max(0, ...values.map((t) => measure.measureText(t || '').width));
		// The font is given in device pixels.
		return Math.ceil(wide / (window.devicePixelRatio || 1)) + 20;
	}

	function pad2(n) {
		return (n < 10 ? '0' : '') + n;
	}

	// An offset from a window's start: +H:MM:SS.
	function fmtOffset(s) {
		if (s == null)
			return '-';
		const sign = s < 0 ? '-' : '+';
		s = Math.round(Math.abs(s));
		return sign + Math.floor(s / 3600) + ':' + pad2(Math.floor(s / 60) % 60) + ':' + pad2(s % 60);
	}

	// Ticks of the offset axis, as short as their spacing allows: +M:SS
	// within the first hour, +H:MM where every tick is a whole minute.
	function offsetTicks(u, splits) {
		const m = Math.max(0, ...splits.map((v) => Math.abs(v)));
		const minutes = splits.every((v) => Math.round(v) % 60 === 0);
		return splits.map((v) => {
			const sign = v < 0 ? '-' : '+';
			const s = Math.round(Math.abs(v));
			if (m < 3600)
				return sign + Math.floor(s / 60) + ':' + pad2(s % 60);
			const hm = sign + Math.floor(s / 3600) + ':' + pad2(Math.floor(s / 60) % 60);
			return minutes ? hm : hm + ':' + pad2(s % 60);
		});
	}

	function colourOf(label, index, section, stacked) {
		if (section === 'cpu' && Object.prototype.hasOwnProperty.call(modeColours, label))
			return label === 'idle' && !stacked ? '#8a949e' : modeColours[label];
		return palette[index % palette.length];
	}

	// The chart's table [x, series...] and the series that go with it.  One
	// window: its axis as it is.  Two: the windows' tables joined on their
	// relative times, where the points one window lacks are skipped over
	// (undefined) and the window's own gaps stay gaps (null).
	function tableOf(def) {
		if (!data.compare)
			return { table: [data.windows[0].x].concat(def.series.map((s) => s.v)), series: def.series };
		const tables = [];
		const order = [];
		data.windows.forEach((w, wi) => {
			const own = def.series.filter((s) => s.w === wi);
			if (own.length === 0)
				return;
			tables.push([w.x].concat(own.map((s) => s.v)));
			order.push.apply(order, own);
		});
		if (tables.length === 0)
			return { table: [data.windows[0].x], series: [] };
		return { table: tables.length === 1 ? tables[0] : uPlot.join(tables), series: order };
	}

	// A stacked chart draws the running sums, top of the stack first so that
	// each filled area covers the ones above it; the legend reads the
	// series' own values.
	function stack(table, series) {
		const n = table[0].length;
		const sums = [];
		const acc = new Array(n).fill(0);
		for (let si = 1; si < table.length; si++) {
			const src = table[si];
			const out = new Array(n);
			for (let i = 0; i < n; i++) {
				const v = src[i];
				out[i] = v == null ? null : acc[i] + v;
				if (v != null)
					acc[i] += v;
			}
			sums.push(out);
		}
		const raw = table.slice(1).reverse();
		return { table: [table[0]].concat(sums.reverse()), series: series.slice().reverse(), raw: raw };
	}

	// Tick labels of the time axis on a 24-hour clock: per tick spacing, the
	// label and what is added under the first tick and where the date (or
	// year, or hour) changes.
	const timeTicks = [
		[3600 * 24 * 365, '{YYYY}', null, null, null, null, null, null, 1],
		[3600 * 24 * 28, '{MMM}', '\n{YYYY}', null, null, null, null, null, 1],
		[3600 * 24, '{MM}-{DD}', '\n{YYYY}', null, null, null, null, null, 1],
		[3600, '{HH}:{mm}', '\n{YYYY}-{MM}-{DD}', null, '\n{MM}-{DD}', null, null, null, 1],
		[60, '{HH}:{mm}', '\n{YYYY}-{MM}-{DD}', null, '\n{MM}-{DD}', null, null, null, 1],
		[1, '{HH}:{mm}:{ss}', '\n{YYYY}-{MM}-{DD}', null, '\n{MM}-{DD}', null, null, null, 1],
	];

	// Steps between ticks, in seconds: the time stamps are whole seconds.
	const timeSteps = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200,
		10800, 21600, 43200, 86400, 172800, 604800, 2419200, 31536000];
	// The relative axis of --compare takes the same steps.
	const offsetSteps = timeSteps;

	const restartsOf = data.windows.map((w) => w.restarts);

	function drawRestarts(u) {
		const ctx = u.ctx;
		const left = u.bbox.left;
		const right = left + u.bbox.width;
		ctx.save();
		ctx.strokeStyle = '#b42318';
		ctx.lineWidth = Math.max(1, window.devicePixelRatio || 1);
		ctx.setLineDash([4 * ctx.lineWidth, 4 * ctx.lineWidth]);
		restartsOf.forEach((times) => times.forEach((t) => {
			const x = Math.round(u.valToPos(t, 'x', true));
			if (x < left || x > right)
				return;
			ctx.beginPath();
			ctx.moveTo(x, u.bbox.top);
			ctx.lineTo(x, u.bbox.top + u.bbox.height);
			ctx.stroke();
		}));
		ctx.restore();
	}

	// One range for all charts.  The cursor sync of the chart library
	// already passes a selection and a double-click on to the other charts,
	// each of which then zooms by its own data; this hook gives them all
	// exactly the range of the chart that changed (with --compare the
	// charts' own data can span different times).  Not while the charts are
	// being made, and not back to the first.
	let syncing = false;
	function shareScale(u, key) {
		if (key !== 'x' || syncing || !report.ready)
			return;
		const min = u.scales.x.min;
		const max = u.scales.x.max;
		if (min == null || max == null)
			return;
		syncing = true;
		try {
			for (const c of report.charts)
				if (c.plot !== u)
					c.plot.setScale('x', { min: min, max: max });
		} finally {
			syncing = false;
		}
	}

	function rangeOf(def) {
		const lo = def.ymin;
		const hi = def.ymax;
		if (lo == null && hi == null)
			return undefined;
		return (u, dmin, dmax) => {
			let a = lo != null ? lo : (dmin != null ? dmin : 0);
			let b = hi != null ? hi : (dmax != null ? dmax : a + 1);
			// A fixed floor with data above a fixed ceiling: show the data.
			if (hi != null && dmax != null && dmax > b)
				b = dmax;
			if (b <= a)
				b = a + 1;
			return [a, b];
		};
	}

	function makeChart(section, def, el) {
		let t = tableOf(def);
		let raw = null;
		if (def.stacked) {
			t = stack(t.table, t.series);
			raw = t.raw;
		}
		const colourIndex = new Map();
		const seriesOpts = t.series.map((s, i) => {
			if (!colourIndex.has(s.label))
				colourIndex.set(s.label, colourIndex.size);
			const colour = colourOf(s.label, colourIndex.get(s.label), section.name, def.stacked);
			const label = data.compare ? s.label + ' (' + data.windows[s.w].label + ')' : s.label;
			const opt = {
				label: label,
				stroke: colour,
				width: 1.25,
				spanGaps: false,
				value: raw ? (u, v, si, idx) => fmtUnit(def.unit, idx == null ? null : raw[i][idx]) : (u, v) => fmtUnit(def.unit, v),
			};
			if (def.stacked)
				opt.fill = colour;
			if (data.compare && s.w > 0)
				opt.dash = [6, 4];
			return opt;
		});
		const small = section.small;
		const bytes = bytesPer(def.unit);
		const yAxis = { size: axisSize, values: axisValues(def.unit) };
		if (bytes)
			yAxis.incrs = binaryIncrs(bytes);
		const opts = {
			title: def.title + (def.chosen ? ' (' + def.chosen + ')' : ''),
			width: Math.max(200, el.clientWidth || 600),
			height: small ? 150 : 220,
			cursor: { sync: { key: 'lorv', setSeries: false }, drag: { x: true, y: false, setScale: true } },
			scales: { x: { time: !data.compare }, y: { range: rangeOf(def) } },
			series: [data.compare ? { label: 'since start', value: (u, v) => fmtOffset(v) }
				: { label: 'time', value: '{YYYY}-{MM}-{DD} {HH}:{mm}:{ss}' }].concat(seriesOpts),
			axes: [
				data.compare ? { values: offsetTicks, incrs: offsetSteps, space: 70 } : { values: timeTicks, incrs: timeSteps, space: 60 },
				yAxis,
			],
			// Room on the right for half of the last time label.
			padding: [null, 36, null, null],
			legend: { live: true },
			hooks: { setScale: [shareScale], draw: [drawRestarts] },
		};
		if (data.utc && !data.compare)
			opts.tzDate = (ts) => uPlot.tzDate(new Date(ts * 1e3), 'Etc/UTC');
		if (opts.scales.y.range === undefined)
			delete opts.scales.y.range;
		el.setAttribute('role', 'img');
		el.setAttribute('aria-label', opts.title);
		const plot = new uPlot(opts, t.table, el);
		report.charts.push({ id: def.id, title: def.title, section: section.name, idle: !!def.idle, plot: plot, el: el });
		if (report.ready && report.charts.length > 1) {
			// Drawn later than the others: their range, if one is set.
			const x = report.charts[0].plot.scales.x;
			if (x.min != null && x.max != null)
				plot.setScale('x', { min: x.min, max: x.max });
		}
	}

	function draw(section, def) {
		const el = document.getElementById(def.id);
		if (!el)
			return;
		try {
			makeChart(section, def, el);
		} catch (e) {
			report.errors.push(def.id + ': ' + e);
			el.textContent = 'This chart could not be drawn: ' + e;
			console.error('pym report: chart ' + def.id + ': ' + e);
		}
	}

	for (const section of data.sections) {
		const idle = [];
		for (const def of section.charts) {
			if (def.idle)
				idle.push(def);
			else
				draw(section, def);
		}
		if (idle.length === 0)
			continue;
		// A folded box has no width yet: its charts are made once it opens.
		const box = document.getElementById(idle[0].id);
		const fold = box && box.closest('details');
		if (!fold)
			continue;
		fold.addEventListener('toggle', () => {
			if (!fold.open || fold.dataset.drawn)
				return;
			fold.dataset.drawn = '1';
			for (const def of idle)
				draw(section, def);
		});
	}
	report.ready = true;
	document.documentElement.setAttribute('data-lorv-ready', '1');

	// A narrower or wider window redraws the charts at their boxes' width
	// (several per row, or one under the other).
	let pending = 0;
	window.addEventListener('resize', () => {
		clearTimeout(pending);
		pending = setTimeout(() => {
			for (const c of report.charts)
				c.plot.setSize({ width: Math.max(200, c.el.clientWidth), height: c.plot.height });
		}, 100);
	});
})();
