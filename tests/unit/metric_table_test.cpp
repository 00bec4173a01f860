// The metric table of the exports and the field lists of the records
// agree: every field it names exists, every numeric field is exported.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "metric_map.h"

TEST(MetricTable, AgreesWithTheFieldLists)
{
	std::vector<std::string> problems = metric_table_problems();
	std::string all;
	for (const std::string &p : problems)
		all += p + "\n";
	EXPECT_TRUE(problems.empty()) << all;
}

TEST(MetricTable, FamiliesAreUniqueAndNamedAfterTheirUnits)
{
	std::set<std::string> names;
	for (const metric_family *f : metric_families()) {
		SCOPED_TRACE(f->name);
		EXPECT_TRUE(names.insert(f->name).second);
		std::string n = f->name, u = f->unit;
		if (!u.empty()) {
			ASSERT_GT(n.size(), u.size() + 1);
			EXPECT_EQ(n.substr(n.size() - u.size() - 1), "_" + u);
		}
		EXPECT_FALSE(n.size() > 6 && n.substr(n.size() - 6) == "_total");
	}
}
