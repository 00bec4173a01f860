// The shared field reader must report what it cannot read, never pass it
// silently.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>


#include "collectors/kernel/pressure.h"
#include "tests/support/fields.h"

namespace {

// A long slot is read whole: its upper half counts 2^32 each.
TEST(FieldReader, LongSlotIsReadWithItsUpperHalf)
{
	psi_cpu_record r{};
	set_field_int(psi_cpu_layout, &r, "some_avg10", 7);
	EXPECT_EQ(field_int(psi_cpu_layout, &r, "some_avg10"), 7u);
	EXPECT_EQ(r.some_avg10_hi, 0u);
	unsigned char *p = reinterpret_cast<unsigned char *>(&r) + find_field(psi_cpu_layout, "some_avg10")->offset;
	p[5] = 1; // bit 40
	EXPECT_EQ(field_int(psi_cpu_layout, &r, "some_avg10"), 7u + (uint64_t{1} << 40));
	set_field_int(psi_cpu_layout, &r, "some_avg10", 4294967296u + 3);
	EXPECT_EQ(r.some_avg10, 3u);
	EXPECT_EQ(r.some_avg10_hi, 1u);
}

TEST(FieldReader, MissingFieldNamesTheLayoutAndTheField)
{
	psi_cpu_record r{};
	EXPECT_NONFATAL_FAILURE(field_int(psi_cpu_layout, &r, "no_such"), "psi_cpu_record has no field no_such");
	EXPECT_NONFATAL_FAILURE(field_text(psi_cpu_layout, &r, "some_stall_us"), "is not a text field");
}

} // namespace
