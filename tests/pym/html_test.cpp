// pym --html without a browser: the same inputs and statuses as the text
// report, the page written where asked (a file or standard output), and
// its data block holding the intervals that were read.  The pages
// themselves are tested in a browser (tests/browser).
#include "tests/pym/pym_support.h"

using namespace pymt;

namespace {

constexpr int64_t T0 = 1798106400; // 2026-12-24T10:00:00Z

// Three samples of A_PCSW 10 s apart: two intervals.
void write_three(const std::string &path)
{
	kx_file k(path, {{A_CPU, 1}, {A_PCSW}}, 1);
	for (int i = 0; i < 3; ++i) {
		k.set(A_PCSW, 0, "context_switches", 1000 * static_cast<uint64_t>(i));
		k.sample(100 + 1000 * static_cast<uint64_t>(i), T0 + 10 * i);
	}
}

nlohmann::json data_block(const std::string &page)
{
	const std::string open = "<script type=\"application/json\" id=\"lorv-data\">";
	size_t at = page.find(open);
	if (at == std::string::npos)
		return nullptr;
	size_t end = page.find("</script>", at);
	return nlohmann::json::parse(page.substr(at + open.size(), end - at - open.size()), nullptr, false);
}

TEST(PymHtml, WritesThePageOfTheIntervalsRead)
{
	temp_dir d;
	std::string f = d.file("t.kx"), out = d.file("t.html");
	write_three(f);
	pym_run r = run_pym({"-a", "pcsw", "--html", out, f});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "") << "the page goes to the file only";
	std::string page = read_file(out);
	ASSERT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u) << page.substr(0, 100);
	nlohmann::json j = data_block(page);
	ASSERT_TRUE(j.is_object());
	EXPECT_EQ(j["windows"][0]["intervals"], 2);
	EXPECT_EQ(j["windows"][0]["x"], nlohmann::json::parse("[1798106410,1798106420]"));
	// One small multiple per rate of pcsw: 100 context switches per second.
	const nlohmann::json &sec = j["sections"][0];
	EXPECT_EQ(sec["name"], "pcsw");
	EXPECT_EQ(sec["small"], true);
	EXPECT_EQ(sec["charts"][0]["title"], "context_switches");
	EXPECT_EQ(sec["charts"][0]["series"][0]["v"], nlohmann::json::parse("[100,100]"));
	EXPECT_NE(page.find("<td>pcsw</td><td></td><td>context_switches</td><td>/s</td><td class=\"num\">100.00</td>"),
		  std::string::npos);

	// "-": standard output.
	pym_run s = run_pym({"-a", "pcsw", "--html", "-", f});
	ASSERT_EQ(s.status, 0) << s.err;
	EXPECT_EQ(s.out, page);
}

TEST(PymHtml, BadInputAndUnwritableOutput)
{
	temp_dir d;
	std::string f = d.file("t.kx"), out = d.file("t.html");
	write_three(f);
	std::string bytes = read_file(f);
	dft::spit(f, bytes.substr(0, bytes.size() - 10));
	// A damaged file: the page of what came before the damage, the
	// message of the text report, status 1.
	pym_run r = run_pym({"-a", "pcsw", "--html", out, f});
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find(f), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("offset"), std::string::npos) << r.err;
	nlohmann::json j = data_block(read_file(out));
	ASSERT_TRUE(j.is_object());
	EXPECT_EQ(j["windows"][0]["intervals"], 1);

	std::string nowhere = d.file("no/such/dir/t.html");
	pym_run w = run_pym({"-a", "pcsw", "--html", nowhere, f});
	EXPECT_EQ(w.status, 2);
	EXPECT_NE(w.err.find("pym: cannot write " + nowhere + ": "), std::string::npos) << w.err;

	pym_run both = run_pym({"--json", "--html", out, f});
	EXPECT_EQ(both.status, 2);
}

} // namespace
