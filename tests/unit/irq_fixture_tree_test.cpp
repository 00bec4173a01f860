// The interrupt, pressure and softnet collectors over the kirq fixture tree,
// sized by the real counting pass: count_cpus and count_irqs decide the
// buffers the collectors fill.
#include <gtest/gtest.h>


#include "collectors/kernel/irq.h"
#include "collectors/kernel/pressure.h"
#include "collectors/kernel/softnet.h"
#include "registry/buffers.h"
#include "tests/support/fields.h"
#include "tests/support/fixture.h"

namespace {

// One row checks one field of one record. The activity, item and sub pick the record, and the
// field is looked up by name in that activity's layout.
struct expected_field {
	uint32_t id;
	int item;
	int sub;
	const char *field;
	uint64_t value; // text fields: compared as the text below
	const char *text;
};

// For A_IRQ, item 0 sums the processors and sub 0 sums the interrupt rows, so 33 is both 11 + 22
// and 30 + 3. Names are held in item 0 alone, hence the empty one at (1,1). A_NET_SOFT expects 0
// in item 0 beside 266 and 4095, so collection stores no total there.
const expected_field expected[] = {
	{A_IRQ, 0, 0, "irq_count", 33, nullptr},     {A_IRQ, 0, 0, "irq_name", 0, "sum"},
	{A_IRQ, 0, 1, "irq_count", 30, nullptr},     {A_IRQ, 0, 1, "irq_name", 0, "0"},
	{A_IRQ, 0, 2, "irq_count", 3, nullptr},      {A_IRQ, 0, 2, "irq_name", 0, "NMI"},
	{A_IRQ, 1, 0, "irq_count", 11, nullptr},     {A_IRQ, 1, 1, "irq_count", 10, nullptr},
	{A_IRQ, 1, 2, "irq_count", 1, nullptr},      {A_IRQ, 2, 0, "irq_count", 22, nullptr},
	{A_IRQ, 2, 1, "irq_count", 20, nullptr},     {A_IRQ, 2, 2, "irq_count", 2, nullptr},
	{A_IRQ, 1, 1, "irq_name", 0, ""},
	{A_PSI_CPU, 0, 0, "some_stall_us", 950, nullptr}, {A_PSI_CPU, 0, 0, "some_avg10", 0, nullptr},
	{A_PSI_CPU, 0, 0, "some_avg60", 3, nullptr},  {A_PSI_CPU, 0, 0, "some_avg300", 110, nullptr},
	{A_PSI_IO, 0, 0, "some_stall_us", 3000, nullptr}, {A_PSI_IO, 0, 0, "some_avg10", 150, nullptr},
	{A_PSI_IO, 0, 0, "full_stall_us", 1200, nullptr}, {A_PSI_IO, 0, 0, "full_avg10", 75, nullptr},
	{A_PSI_IO, 0, 0, "full_avg300", 2, nullptr},
	{A_PSI_MEM, 0, 0, "some_stall_us", 4242, nullptr}, {A_PSI_MEM, 0, 0, "some_avg10", 205, nullptr},
	{A_PSI_MEM, 0, 0, "full_stall_us", 0, nullptr}, {A_PSI_MEM, 0, 0, "full_avg10", 0, nullptr},
	{A_NET_SOFT, 0, 0, "packets_processed", 0, nullptr},
	{A_NET_SOFT, 1, 0, "packets_processed", 266, nullptr},
	{A_NET_SOFT, 1, 0, "rps_received", 3, nullptr},
	{A_NET_SOFT, 1, 0, "backlog_length", 5, nullptr},
	{A_NET_SOFT, 2, 0, "packets_processed", 4095, nullptr},
	{A_NET_SOFT, 2, 0, "squeeze_count", 16, nullptr},
};

TEST(KernelFixtureTree, CountedAndCollected)
{
	// The tree must be in place before the counting pass, which takes its sizes from it.
	fixture_root r;
	r.copy_fixture("kirq");
	activity(A_IRQ).options |= ACT_SELECTED;
	allocate_activity_buffers();
	// Three items are the sum and two processors; three subs are the sum, "0" and "NMI". A smaller
	// matrix would put the table's indexes outside the buffer, so the test stops here.
	ASSERT_EQ(activity(A_IRQ).items_initial, 3);
	ASSERT_EQ(activity(A_IRQ).items2, 3);
	for (uint32_t id : {A_IRQ, A_NET_SOFT, A_PSI_CPU, A_PSI_IO, A_PSI_MEM}) {
		activity_desc &a = activity(id);
		ASSERT_TRUE(a.options & ACT_SELECTED) << a.name;
		a.collect(&a);
	}
	EXPECT_EQ(activity(A_IRQ).items, 3);
	EXPECT_EQ(activity(A_NET_SOFT).items, 3);
	for (const expected_field &e : expected) {
		const activity_desc &a = activity(e.id);
		SCOPED_TRACE(testing::Message() << a.name << " (" << e.item << "," << e.sub << ") " << e.field);
		const unsigned char *rec = item_at(a, e.item, e.sub);
		// The pointer is tested, not the text: an expected "" is still compared as text, and only
		// nullptr selects the number.
		if (e.text)
			EXPECT_EQ(field_text(*a.layout, rec, e.field), e.text);
		else
			EXPECT_EQ(field_int(*a.layout, rec, e.field), e.value);
	}
	free_activity_buffers();
}

} // namespace
