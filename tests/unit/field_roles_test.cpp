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

// An activity the hand table lacks fails here, by name, rather than in
// every field below.
TEST(FieldRoles, EveryActivityIsInTheTableOfDocumentedRoles)
{
	for (const activity_description &a : activity_descriptions)
		EXPECT_TRUE(documented_activity(a.name))
			<< a.name
			<< " has no line in tests/support/kernel_roles.cpp: write its fields' roles there "
			<< "from the documentation of its source";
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

const char *class_name(field_class c)
{
	switch (c) {
	case field_class::wide:
		return "wide";
	case field_class::long_slot:
		return "long slot";
	case field_class::counter32:
		return "4-byte counter";
	case field_class::gauge32:
		return "4-byte gauge";
	}
	return "?";
}

// What each field does at its limit (a long slot keeps 64 bits, a 4-byte
// counter wraps, a 4-byte gauge saturates) is what the file format and the
// documented role make of it; and the counts are those of the manual page.
TEST(FieldRoles, EveryFieldHasItsDocumentedClass)
{
	struct counts {
		int long_slot_counters = 0, long_slot_others = 0, counter32 = 0, gauge32 = 0, key32 = 0;
	} n;
	for (const activity_desc &a : activity_table) {
		for (const field_desc &f : a.layout->fields) {
			if (f.kind == field_kind::pad)
				continue;
			field_class expected = documented_class(a.name, f.name);
			EXPECT_STREQ(class_name(class_of(f)), class_name(expected))
				<< a.name << "." << f.name;
			switch (expected) {
			case field_class::long_slot:
				++(f.role == field_role::counter ? n.long_slot_counters : n.long_slot_others);
				break;
			case field_class::counter32:
				++n.counter32;
				break;
			case field_class::gauge32:
				++(f.role == field_role::key ? n.key32 : n.gauge32);
				break;
			case field_class::wide:
				break;
			}
		}
	}
	// Counted by hand from the record layouts: long slots 1 (A_PCSW) + 2
	// (A_SWAP) + 8 (A_PAGE) + 3 (A_DISK) + 14 + 12 + 4 + 5 + 4 (ICMP, EICMP,
	// TCP, ETCP, UDP) + 17 + 11 + 4 (ICMP6, EICMP6, UDP6) + 4 (FC) = 89
	// counters, and 3 + 6 + 6 pressure averages, cpu_clock and state_freq =
	// 17 others; 4-byte counters 1 (IRQ) + 6 (SERIAL) + 5 (DISK) + 6 (NFS) +
	// 11 (NFSD) + 5 (SOFT) = 34; 4-byte gauges 3 (QUEUE) + 1 (speed) + 6 +
	// 4 (SOCK, SOCK6) + 1 (backlog) + 1 (bMaxPower) = 16, and 1 + 3 + 3
	// 4-byte keys (line_nr; device numbers and partition; USB bus and ids).
	EXPECT_EQ(n.long_slot_counters, 89);
	EXPECT_EQ(n.long_slot_others, 17);
	EXPECT_EQ(n.counter32, 34);
	EXPECT_EQ(n.gauge32, 16);
	EXPECT_EQ(n.key32, 7);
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
