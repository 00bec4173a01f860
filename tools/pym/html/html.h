// The HTML report of pym: one self-contained page (header, charts of every
// section over time, averages table) written from a plain model that the
// reporter fills from its intervals.
//
// The page holds everything it needs inline: the chart library (vendored
// under tools/pym/vendor/), the report's script and style, and the data as
// one JSON block.  A Content-Security-Policy forbids every fetch and every
// script but the two embedded ones (named by their hashes), so the file
// works offline and from file://.  The header and the averages table are
// plain HTML and read without JavaScript.
//
// Every text of the model (host names, item names such as interfaces and
// mount points, labels) may come from a recorded file: the renderer escapes
// it for the element it lands in (HTML text, attribute, JSON inside a
// script element), so no name can end an element or start a script.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// "No value" in a series: a null point, drawn as a gap.
inline constexpr double html_no_value = NAN;

// One line of a chart: a value per interval of its window (html_no_value
// where the interval gave none, such as an offline processor or an
// interface absent from one of the two records).
struct html_series {
	std::string label;          // "user", "eth0 rx_kBps"
	std::vector<double> values; // one per html_window::times
};

// One chart.  In a stacked chart the series are drawn on top of each other
// in their order (CPU modes adding up to 100 percent); the legend shows the
// series' own values.
//
// A chart whose every value is zero or missing in every window is idle: it
// is named on one line of its section ("idle: ifb0, ifb1") and drawn when
// that line is opened.  A chart without any value is not drawn; its
// section says so, with empty_note where there is a reason to give.
//
// With two windows a chart of more than seven series keeps the one called
// "all" (the processors together) and the six whose averages differ most
// between the windows.
struct html_chart {
	std::string title;      // "CPU all", "eth0"
	std::string unit;       // "%", "kB/s", "/s", "kB", "B", "ms", "MHz", "degC"; "" for counts
	bool stacked = false;
	double y_min = NAN;     // fixed range of the value axis, NAN: from the data
	double y_max = NAN;
	std::vector<html_series> series;
	std::string empty_note; // why it may have no value ("no interface has a link speed")
};

// A section of the report: its charts in order, two to a row in a wide
// window, one in a narrow one; a chart alone on its row spans it.  Small
// multiples are drawn lower (the sections shown as the rates of their
// fields).
struct html_section {
	std::string name;  // "cpu", "net_dev": anchor, key between windows, shown in small type
	std::string title; // "CPU utilisation"
	bool small_multiples = false;
	std::vector<html_chart> charts;
};

// A restart inside a window: no interval crosses it, and the charts break
// their lines there.
struct html_restart {
	double time = 0;          // seconds since the Epoch
	size_t before = 0;        // index into html_window::times of the first interval after it
	std::string when;         // the time as text, for the header
	std::string host;         // the host of the head after it
};

// One window of the report (two with --compare): the end times of its
// intervals and its charts.  Times are seconds since the Epoch; every
// series of every chart has one value per time.
struct html_window {
	std::string label;     // "A", "B"; empty when there is one window
	std::string source;    // the file(s) or stream read
	std::string host;      // node name(s) of the heads
	std::string kernel;    // release and version, as recorded
	long tick_hz = 0;      // clock ticks per second of the recording host
	long processors = 0;   // processor count of the head
	std::string start;     // the window's start and end, as text (pym's time form)
	std::string end;
	double start_time = 0; // seconds since the Epoch: the origin of --compare's axis
	std::vector<double> times;
	std::vector<html_restart> restarts;
	std::vector<html_section> sections;
};

// One line of the averages table: per section, item and metric the average,
// minimum and maximum over the window (the second window's with --compare,
// where the table shows both averages and their ratio B/A).
struct html_average {
	std::string section; // "cpu"
	std::string item;    // "all", "eth0"; empty for sections of one item
	std::string metric;  // "user"
	std::string unit;    // as html_chart::unit; sizes are shown with binary prefixes
	double average[2] = {NAN, NAN};
	double minimum[2] = {NAN, NAN};
	double maximum[2] = {NAN, NAN};
};

// Points per series above which a window is thinned: a browser draws a few
// dozen series of this length without delay, and the page stays a few
// megabytes.
inline constexpr size_t html_default_max_points = 20000;

// The whole report.
struct html_report {
	std::string title;          // "pym report", shown in the header and the tab
	std::string generator;      // "pym 12.6.0"
	bool compare = false;       // two windows on a time axis relative to their starts
	bool utc = false;           // chart times in UTC, else in the viewer's local time
	std::string time_note;      // how the header's times are given ("local time (UTC+01:00)")
	std::vector<std::string> notes; // further lines for the header
	std::vector<html_window> windows;
	std::vector<html_average> averages;
	// Above this many points per series a window is thinned: consecutive
	// intervals are put in buckets and each bucket keeps, for every series,
	// its minimum and its maximum in the order they occurred.
	size_t max_points = html_default_max_points;
};

// The page, as one string.  Takes the report by value: a long window is
// thinned in place, and a caller that has no more use for its report moves
// it in rather than holding two copies of every series.
std::string render_html(html_report report);

// The bucketed reduction applied to a window above max_points points: the
// window's times and series replaced by two points per bucket (minimum and
// maximum, in time order), restarts kept as gaps between buckets.  Returns
// the bucket length in intervals (1: nothing was thinned).
size_t thin_window(html_window &w, size_t max_points);

// Text escaped for HTML element content and quoted attribute values:
// & < > " ' as references; bytes that are not UTF-8 as U+FFFD.
std::string html_escape(std::string_view text);

// The figures of one row of the averages table in one unit: sizes and
// rates of sizes ("kB", "kB/s", "B", "B/s") scaled by the binary prefix
// that suits the largest of them ("GiB", "MiB/s"), to three significant
// digits; other units as they are, with two decimals.  "-" for no value.
struct html_row_figures {
	std::string unit;
	std::vector<std::string> cells;
};
html_row_figures human_figures(const std::string &unit, const std::vector<double> &values);

// A JSON document made safe inside a <script> element: < > & and the
// line separators U+2028 and U+2029 as \u escapes (valid JSON as well).
std::string script_safe_json(std::string_view json);
