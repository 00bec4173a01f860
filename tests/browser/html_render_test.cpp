// The HTML renderer without a browser: escaping of recorded names for the
// page and for the data block, the bucketed thinning worked out by hand,
// and the page's structure (three scripts, the policy, null rows at
// restarts).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "tools/pym/html/html.h"

namespace {

struct escape_case {
	const char *in;
	const char *out;
};

TEST(HtmlRender, EscapesTextForElementsAndAttributes)
{
	const escape_case cases[] = {
		{"eth0", "eth0"},
		{"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
		{"a&b \"q\" 's'", "a&amp;b &quot;q&quot; &#39;s&#39;"},
		{"caf\xc3\xa9", "caf\xc3\xa9"},                          // valid UTF-8 kept
		{"\xff", "\xef\xbf\xbd"},                                // not UTF-8
		{"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                // overlong '/'
		{"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // a surrogate
		{"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},                // cut short
		{"a\x01z", "a\xef\xbf\xbdz"},                            // control character
		{"tab\tnl\n", "tab\tnl\n"},
	};
	for (const escape_case &c : cases)
		EXPECT_EQ(html_escape(c.in), c.out) << c.in;
}

TEST(HtmlRender, ScriptSafeJsonHasNoMarkupAndParsesBack)
{
	nlohmann::json doc = {{"name", "</script><!-- <b>&amp; \xe2\x80\xa8 \xe2\x80\xa9 >"}};
	std::string safe = script_safe_json(doc.dump());
	EXPECT_EQ(safe.find('<'), std::string::npos);
	EXPECT_EQ(safe.find('>'), std::string::npos);
	EXPECT_EQ(safe.find('&'), std::string::npos);
	EXPECT_EQ(safe.find("\xe2\x80\xa8"), std::string::npos);
	EXPECT_EQ(safe.find("\xe2\x80\xa9"), std::string::npos);
	EXPECT_EQ(nlohmann::json::parse(safe), doc);
}

html_window window_of(std::vector<double> values)
{
	html_window w;
	for (size_t i = 0; i < values.size(); i++)
		w.times.push_back(100 + static_cast<double>(i));
	html_chart c{"c", "", false, NAN, NAN, {{"s", values}}, {}};
	w.sections.push_back({"sec", "Sec", false, {c}});
	return w;
}

const std::vector<double> &values_of(const html_window &w, size_t series = 0)
{
	return w.sections[0].charts[0].series[series].values;
}

bool same_values(const std::vector<double> &a, const std::vector<double> &b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++)
		if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
			return false;
	return true;
}

TEST(HtmlRender, ThinningKeepsEachBucketsMinimumAndMaximumInTimeOrder)
{
	// 10 points, at most 4: buckets of 5 (2 points each).  [5 1 9 3 3]
	// gives 1 then 9; [7 0 2 8 4] gives 0 then 8; the times are the
	// buckets' first and last.
	html_window w = window_of({5, 1, 9, 3, 3, 7, 0, 2, 8, 4});
	EXPECT_EQ(thin_window(w, 4), 5u);
	EXPECT_TRUE(same_values(values_of(w), {1, 9, 0, 8}));
	EXPECT_TRUE(same_values(w.times, {100, 104, 105, 109}));

	// The maximum first: it stays first.
	html_window down = window_of({9, 1, 5, 5});
	EXPECT_EQ(thin_window(down, 2), 4u);
	EXPECT_TRUE(same_values(values_of(down), {9, 1}));

	// No value in a whole bucket: none in its points; one value: twice.
	html_window sparse = window_of({NAN, NAN, NAN, 4, NAN, NAN});
	EXPECT_EQ(thin_window(sparse, 4), 3u);
	EXPECT_TRUE(same_values(values_of(sparse), {NAN, NAN, 4, 4}));

	// Within the limit: untouched.
	html_window small = window_of({1, 2, 3});
	EXPECT_EQ(thin_window(small, 3), 1u);
	EXPECT_TRUE(same_values(values_of(small), {1, 2, 3}));
}

TEST(HtmlRender, ThinningDoesNotJoinAcrossARestart)
{
	// A restart before point 3: segments of 3 and 7 points.  Buckets of 5
	// would give 2 + 2 + 2 = 6 points, of 6 give 2 + 2 + 1, of 7 give
	// 2 + 2: [5 1 9] and [3 3 7 0 2 8 4].
	html_window w = window_of({5, 1, 9, 3, 3, 7, 0, 2, 8, 4});
	w.restarts.push_back({102.5, 3, "", ""});
	EXPECT_EQ(thin_window(w, 4), 7u);
	EXPECT_TRUE(same_values(values_of(w), {1, 9, 0, 8}));
	EXPECT_TRUE(same_values(w.times, {100, 102, 103, 109}));
	ASSERT_EQ(w.restarts.size(), 1u);
	EXPECT_EQ(w.restarts[0].before, 2u);
}

TEST(HtmlRender, ThinningAStackKeepsItsTopInPlace)
{
	// Two stacked series adding up to 4 everywhere: the running sums are
	// thinned (a: 1 to 3, a+b: 4 to 4), so the stack's top stays at 4 and
	// the series are the differences.
	html_window w = window_of({1, 3, 2, 2});
	html_chart &c = w.sections[0].charts[0];
	c.stacked = true;
	c.series.push_back({"b", {3, 1, 2, 2}});
	EXPECT_EQ(thin_window(w, 2), 4u);
	EXPECT_TRUE(same_values(values_of(w, 0), {1, 3}));
	EXPECT_TRUE(same_values(values_of(w, 1), {3, 1}));
}

// The data block of a page, parsed.
nlohmann::json data_of(const std::string &page)
{
	const std::string open = "<script type=\"application/json\" id=\"lorv-data\">";
	size_t at = page.find(open);
	EXPECT_NE(at, std::string::npos);
	size_t end = page.find("</script>", at);
	return nlohmann::json::parse(page.substr(at + open.size(), end - at - open.size()));
}

size_t count_of(const std::string &text, const std::string &what)
{
	size_t n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
}

TEST(HtmlRender, PageHoldsThreeScriptsAndNullRowsAtRestarts)
{
	html_report r;
	html_window w = window_of({1, NAN, 3, 4});
	w.host = "h</script><script>alert(1)</script>";
	w.restarts.push_back({101.5, 2, "10:00:01", w.host});
	w.sections[0].charts[0].title = "</script><img src=x>";
	r.windows.push_back(w);
	r.averages.push_back({"sec", "<i>x</i>", "s", "", {2, NAN}, {1, NAN}, {4, NAN}});
	std::string page = render_html(r);

	EXPECT_EQ(count_of(page, "<script"), 3u);
	EXPECT_EQ(count_of(page, "</script>"), 3u);
	EXPECT_EQ(count_of(page, "<img"), 0u);
	EXPECT_EQ(count_of(page, "<i>"), 0u);
	EXPECT_NE(page.find("h&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
	EXPECT_NE(page.find("<td>&lt;i&gt;x&lt;/i&gt;</td>"), std::string::npos);
	EXPECT_NE(page.find("Content-Security-Policy\" content=\"default-src 'none'; script-src 'sha256-"),
	          std::string::npos);

	nlohmann::json d = data_of(page);
	// The restart's row: at its own time, between the intervals at 101 and 102.
	EXPECT_EQ(d["windows"][0]["x"], nlohmann::json::parse("[100,101,101.5,102,103]"));
	EXPECT_EQ(d["windows"][0]["restarts"], nlohmann::json::parse("[101.5]"));
	EXPECT_EQ(d["windows"][0]["intervals"], 4);
	const nlohmann::json &chart = d["sections"][0]["charts"][0];
	EXPECT_EQ(chart["title"], "</script><img src=x>");
	EXPECT_EQ(chart["series"][0]["v"], nlohmann::json::parse("[1,null,null,3,4]"));
}

TEST(HtmlRender, TimesThatGoBackAreHeldAndSaid)
{
	html_report r;
	html_window w = window_of({1, 2, 3});
	w.times = {100, 90, 110};
	r.windows.push_back(w);
	std::string page = render_html(r);
	EXPECT_EQ(data_of(page)["windows"][0]["x"], nlohmann::json::parse("[100,100,110]"));
	EXPECT_NE(page.find("time stamps that went back"), std::string::npos);
}

TEST(HtmlRender, CompareShowsBothAveragesAndTheirRatio)
{
	html_report r;
	r.compare = true;
	html_window a = window_of({1, 2});
	a.label = "A";
	html_window b = window_of({3, 4});
	b.label = "B";
	b.times = {1000, 1010};
	b.start_time = 995;
	r.windows = {a, b};
	r.averages.push_back({"sec", "", "s", "%", {2, 5}, {}, {}});
	r.averages.push_back({"sec", "", "z", "%", {0, 5}, {}, {}});
	std::string page = render_html(r);
	EXPECT_NE(page.find("<th>Ratio B/A</th>"), std::string::npos);
	EXPECT_NE(page.find("<td class=\"num\">2.00</td><td class=\"num\">5.00</td><td class=\"num\">2.50</td>"),
	          std::string::npos);
	// No ratio to an average of zero.
	EXPECT_NE(page.find("<td class=\"num\">0.00</td><td class=\"num\">5.00</td><td class=\"num\">-</td>"),
	          std::string::npos);
	nlohmann::json d = data_of(page);
	EXPECT_EQ(d["windows"][1]["x"], nlohmann::json::parse("[5,15]"));
	EXPECT_EQ(d["sections"][0]["charts"][0]["series"].size(), 2u);
}

struct figures_case {
	const char *unit;
	std::vector<double> values;
	const char *shown_unit;
	std::vector<std::string> cells;
};

TEST(HtmlRender, AveragesOfSizesInOneBinaryPrefixPerRow)
{
	const figures_case cases[] = {
		// 17897330.4 kB x 1024 = 18,326,866,329.6 bytes = 17.07 GiB; the
		// largest, 20 GiB, chooses the prefix of the row.
		{"kB", {17897330.40, 1048576, 20971520}, "GiB", {"17.1", "1.00", "20.0"}},
		{"kB/s", {100, 50, 150}, "KiB/s", {"100", "50.0", "150"}},
		{"kB/s", {819200}, "MiB/s", {"800"}},
		// 1023 KiB is not yet 1 MiB; 1024 KiB is.
		{"kB", {1023}, "KiB", {"1023"}},
		{"kB", {1024}, "MiB", {"1.00"}},
		{"B", {512, NAN}, "B", {"512", "-"}},
		{"B/s", {1536}, "KiB/s", {"1.50"}},
		{"kB", {0, 0}, "B", {"0", "0"}},
		// Not sizes: as they are, two decimals.
		{"%", {10, 2.5}, "%", {"10.00", "2.50"}},
		{"/s", {1500}, "/s", {"1500.00"}},
		{"", {3, NAN}, "", {"3.00", "-"}},
	};
	for (const figures_case &c : cases) {
		html_row_figures f = human_figures(c.unit, c.values);
		EXPECT_EQ(f.unit, c.shown_unit) << c.unit;
		EXPECT_EQ(f.cells, c.cells) << c.unit;
	}
}

TEST(HtmlRender, IdleChartsFoldAndChartsWithoutAValueAreNamed)
{
	html_report r;
	html_window w = window_of({1, 2});
	w.sections[0].charts[0].title = "busy";
	w.sections[0].charts.push_back({"quiet", "kB/s", false, 0, NAN, {{"rx", {0, NAN}}, {"tx", {0, 0}}}, {}});
	w.sections[0].charts.push_back({"none", "%", false, 0, 100, {{"x", {NAN, NAN}}}, "no speed"});
	w.sections[0].charts.push_back({"after", "", false, NAN, NAN, {{"s", {0, 3}}}, {}});
	r.windows.push_back(w);
	std::string page = render_html(r);

	nlohmann::json charts = data_of(page)["sections"][0]["charts"];
	ASSERT_EQ(charts.size(), 3u) << charts.dump();
	// The drawn ones first, then the idle one.
	EXPECT_EQ(charts[0]["title"], "busy");
	EXPECT_EQ(charts[0]["id"], "chart-0");
	EXPECT_EQ(charts[0]["idle"], false);
	EXPECT_EQ(charts[1]["title"], "quiet");
	EXPECT_EQ(charts[1]["id"], "chart-2");
	EXPECT_EQ(charts[1]["idle"], true);
	EXPECT_EQ(charts[2]["title"], "after");
	EXPECT_EQ(charts[2]["id"], "chart-1");
	EXPECT_NE(page.find("<div class=\"grid\">\n<div class=\"chart\" id=\"chart-0\"></div>\n"
	                    "<div class=\"chart\" id=\"chart-1\"></div>\n</div>\n"),
	          std::string::npos);
	EXPECT_NE(page.find("<p class=\"note empty\">Not drawn, no value in the window: none (no speed).</p>"),
	          std::string::npos);
	EXPECT_NE(page.find("<summary title=\"Every value zero in the window\">idle: quiet</summary>\n"
	                    "<div class=\"grid\">\n<div class=\"chart\" id=\"chart-2\"></div>\n</div>\n</details>"),
	          std::string::npos);
	EXPECT_EQ(count_of(page, "class=\"chart\""), 3u);
}

TEST(HtmlRender, CompareKeepsAllAndTheSixLargestDifferences)
{
	// Nine series besides "all"; B is above A by d[k] for series k.
	const double d[9] = {1, 9, -8, 0, 7, 2, -6, 5, 3};
	html_report r;
	r.compare = true;
	for (int wi = 0; wi < 2; wi++) {
		html_window w = window_of({4, 4});
		w.label = wi ? "B" : "A";
		html_chart &c = w.sections[0].charts[0];
		c.series[0].label = "all";
		for (int k = 0; k < 9; k++) {
			double v = 10 + (wi ? d[k] : 0);
			c.series.push_back({std::string(1, static_cast<char>('a' + k)), {v, v}});
		}
		r.windows.push_back(w);
	}
	nlohmann::json chart = data_of(render_html(r))["sections"][0]["charts"][0];
	// |d|: b 9, c 8, e 7, g 6, h 5, i 3 are the six largest; f (2), a (1)
	// and d (0) are left out.
	std::vector<std::string> labels;
	for (const nlohmann::json &s : chart["series"])
		labels.push_back(s["label"].get<std::string>() + std::to_string(s["w"].get<int>()));
	EXPECT_EQ(labels, (std::vector<std::string>{"all0", "b0", "c0", "e0", "g0", "h0", "i0", "all1", "b1", "c1", "e1",
	                                            "g1", "h1", "i1"}));
	EXPECT_EQ(chart["chosen"], "all and the 6 of 9 series that differ most");

	// Seven series or fewer: all of them.
	html_report few = r;
	for (html_window &w : few.windows)
		w.sections[0].charts[0].series.resize(7);
	nlohmann::json all = data_of(render_html(few))["sections"][0]["charts"][0];
	EXPECT_EQ(all["series"].size(), 14u);
	EXPECT_FALSE(all.contains("chosen"));
}

} // namespace
