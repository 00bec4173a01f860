// The program's own words: version, usage, and the message catalogue.
#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

TEST(Messages, VersionPrintsTwoLinesOnStandardOutput)
{
	run_result res = run_isolated({"lorv", "-V"});
	EXPECT_EQ(res.status, 0);
	EXPECT_EQ(res.err, "");
	ASSERT_EQ(res.out.rfind("vantrel version 12.6.0\n", 0), 0u) << res.out;
	size_t lines = 0;
	for (char c : res.out)
		lines += c == '\n';
	EXPECT_EQ(lines, 2u);
}

TEST(Messages, UsageGoesToStandardErrorOnly)
{
	run_result res = run_isolated({"lorv", "1", "0"});
	EXPECT_EQ(res.status, 1);
	EXPECT_EQ(res.out, "");
	EXPECT_EQ(res.err, std::string("Usage: ") + binary_path("lorv") +
				   " [ options ] [ <interval> [ <count> ] ] [ <outfile> ]\n"
				   "Options are:\n"
				   "[ -C <comment> ] [ -D ] [ -F ] [ -f ] [ -L ] [ -V ]\n"
				   "[ -S { INT | DISK | IPV6 | POWER | SNMP | XDISK | ALL | XALL } ]\n");
}

// The catalogue is looked up under /usr/share/locale: the built catalogue is
// mounted there, and a German locale shows the translated user messages
// while internal and system-call messages stay as they are.
TEST(Messages, GermanCatalogueTranslatesUserMessagesOnly)
{
	LORV_REQUIRE_NAMESPACES();
	if (read_file(LORV_BINARY_DIR "/locale/de/LC_MESSAGES/vantrel.mo").empty())
		GTEST_SKIP() << "catalogue not built";
	run_options opt{.mounts = {{LORV_BINARY_DIR "/locale", "/usr/share/locale"}},
			.env = {"LC_ALL=de_DE.UTF-8", "LANGUAGE=de"}};
	run_result probe = run_isolated({"/usr/bin/locale", "-a"}, opt);
	if (probe.out.find("de_DE.utf8") == std::string::npos)
		GTEST_SKIP() << "no de_DE.UTF-8 locale (tools/install-deps.sh generates it)";

	run_result usage = run_isolated({"lorv", "0"}, opt);
	EXPECT_EQ(usage.status, 1);
	EXPECT_EQ(usage.err.rfind("Aufruf: ", 0), 0u) << usage.err;
	EXPECT_NE(usage.err.find("Mögliche Optionen:\n"), std::string::npos) << usage.err;

	run_result version = run_isolated({"lorv", "-V"}, opt);
	EXPECT_EQ(version.out.rfind("vantrel Version 12.6.0\n", 0), 0u) << version.out;

	// The daily-name overflow message is internal: never translated.
	temp_dir t;
	std::string dir = t.path();
	while (dir.size() < 505)
		dir += "/" + std::string(std::min<size_t>(200, 504 - dir.size()), 'd');
	std::filesystem::create_directories(dir);
	run_result longname = run_isolated({"lorv", "-D", dir}, opt);
	EXPECT_EQ(longname.status, 1);
	EXPECT_EQ(longname.err.rfind("set_default_file: " + dir + "/kx", 0), 0u) << longname.err;

	// lorvdump's messages come from the same catalogue; a system call's
	// reason stays as the C library gives it.
	temp_dir empty;
	run_result none = run_isolated({"lorvdump", empty.path()}, opt);
	EXPECT_EQ(none.status, 2);
	EXPECT_EQ(none.err, "lorvdump: " + empty.path() + ": keine Tagesdatei im Zeitfenster\n");
	// pym shares the entry, its own name at the start.
	run_result pym_none = run_isolated({"pym", empty.path()}, opt);
	EXPECT_EQ(pym_none.status, 2);
	EXPECT_EQ(pym_none.err, "pym: " + empty.path() + ": keine Tagesdatei im Zeitfenster\n");
}

} // namespace
