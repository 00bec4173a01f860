// Section titles in words: one for every activity of the table, each its
// own, and the titles the report's readers look for.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "registry/activity.h"
#include "tools/pym/model.h"
#include "tools/pym/titles.h"

namespace {

TEST(PymTitles, EveryActivityOfTheTableHasItsOwnTitle)
{
	std::set<std::string> seen;
	for (const activity_desc &a : activity_descriptions) {
		const char *t = pym::section_title(a.id);
		ASSERT_NE(t, nullptr) << a.name;
		std::string title = t;
		EXPECT_FALSE(title.empty()) << a.name;
		EXPECT_NE(title, pym::section_name(a.id)) << a.name << ": the internal name again";
		EXPECT_TRUE(seen.insert(title).second)
			<< a.name << ": \"" << title << "\" is another's title";
	}
	EXPECT_EQ(seen.size(), 42u);
	EXPECT_EQ(pym::section_title(0), nullptr);
	EXPECT_EQ(pym::section_title(43), nullptr);
}

TEST(PymTitles, TitlesInWords)
{
	const std::pair<uint32_t, const char *> cases[] = {
		{A_PCSW, "Context switches and forks"}, {A_KTABLES, "Kernel tables"},
		{A_NET_EICMP6, "ICMPv6 errors"},        {A_PWR_CPU, "CPU frequency"},
		{A_NET_DEV, "Network interfaces"},      {A_FS, "Filesystems"},
	};
	for (const auto &[id, want] : cases)
		EXPECT_STREQ(pym::section_title(id), want) << pym::section_name(id);
}

} // namespace
