// The shared field reader must report what it cannot read, never pass it
// silently.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>


#include "collectors/kernel/pressure.h"
#include "tests/support/fields.h"

namespace {

TEST(FieldReader, LongSlotWithAnUpperHalfFailsTheTest)
{
	psi_cpu_record r{};
	set_field_int(psi_cpu_layout, &r, "some_avg10", 7);
	EXPECT_EQ(field_int(psi_cpu_layout, &r, "some_avg10"), 7u);
	unsigned char *p = reinterpret_cast<unsigned char *>(&r) + find_field(psi_cpu_layout, "some_avg10")->offset;
	// Byte 5 of the 8-byte slot belongs to its upper half on a little-endian machine, so the lower
	// half still reads 7.
	p[5] = 1;
	uint64_t v = 0;
	// The macro passes only if the statement raises exactly one non-fatal failure containing this
	// text. The assignment still completes, so v can be checked afterwards.
	EXPECT_NONFATAL_FAILURE(v = field_int(psi_cpu_layout, &r, "some_avg10"), "upper half of a long slot");
	EXPECT_EQ(v, 7u);
}

TEST(FieldReader, MissingFieldNamesTheLayoutAndTheField)
{
	psi_cpu_record r{};
	EXPECT_NONFATAL_FAILURE(field_int(psi_cpu_layout, &r, "no_such"), "psi_cpu_record has no field no_such");
	EXPECT_NONFATAL_FAILURE(field_text(psi_cpu_layout, &r, "some_stall_us"), "is not a text field");
}

} // namespace
