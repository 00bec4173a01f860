// Every recorded field has the role the kernel documents for its source:
// a counter marked gauge (or the reverse) would give readers and exporters
// rates of levels or levels of totals.  The expected roles come from
// tests/support/kernel_roles.cpp, not from the field lists under test.
#include <gtest/gtest.h>

#include <string>

#include "registry/activity.h"
#include "tests/support/kernel_roles.h"

namespace {

const char *role_name(field_role r)
{
	switch (r) {
	case field_role::counter:
		return "counter";
	case field_role::gauge:
		return "gauge";
	case field_role::key:
		return "key";
	}
	return "?";
}

TEST(FieldRoles, EveryFieldHasItsDocumentedRole)
{
	for (const activity_desc &a : activity_table) {
		ASSERT_NE(a.layout, nullptr) << a.name;
		for (const field_desc &f : a.layout->fields) {
			if (f.kind == field_kind::pad)
				continue;
			field_role expected;
			if (!documented_role(a.name, f.name, &expected)) {
				ADD_FAILURE() << a.name << "." << f.name << " is not in the table of documented roles";
				continue;
			}
			EXPECT_STREQ(role_name(f.role), role_name(expected)) << a.name << "." << f.name;
		}
	}
}

TEST(FieldRoles, EveryDocumentedFieldIsRecorded)
{
	size_t n = 0;
	const documented_field *fields = documented_fields(&n);
	ASSERT_GT(n, 200u);
	for (size_t i = 0; i < n; ++i) {
		const documented_field &d = fields[i];
		const activity_desc *act = nullptr;
		for (const activity_desc &a : activity_table)
			if (d.activity == a.name)
				act = &a;
		ASSERT_NE(act, nullptr) << d.activity;
		bool found = false;
		for (const field_desc &f : act->layout->fields)
			found |= f.kind != field_kind::pad && d.field == f.name;
		EXPECT_TRUE(found) << d.activity << "." << d.field;
	}
}

} // namespace
