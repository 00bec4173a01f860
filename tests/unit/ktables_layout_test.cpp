// The file layouts of ktables_record, queue_record and serial_record,
// pinned byte by byte (little-endian host).
#include <gtest/gtest.h>

#include "collectors/kernel/ktables.h"
#include "tests/unit/memory_fields.h"

namespace {

using kmem_test::expect_layout;

// Four 64-bit fields, 32 bytes in all. Each value sets different byte positions, so a field that
// moved or changed width alters the expected hex.
TEST(KtablesLayout, KtablesRecord)
{
	ktables_record r{};
	// Eight distinct bytes: the lowest, 01, comes first in the record, so the hex reads 01 to 08.
	r.files_in_use = 0x0807060504030201;
	r.inodes_in_use = 0x02;
	r.idle_dentries = 0x0300;
	// The 04 is byte 6 of the field, beyond the reach of a 32-bit member.
	r.pty_count = 0x04000000000000;
	expect_layout(ktables_layout, &r, sizeof r,
		      "0102030405060708"
		      "0200000000000000"
		      "0003000000000000"
		      "0000000000000400",
		      {{"files_in_use", 0x0807060504030201},
		       {"inodes_in_use", 2},
		       {"idle_dentries", 0x0300},
		       {"pty_count", 0x04000000000000}});
}

// 36 bytes: the load averages follow the 64-bit fields without padding.
TEST(KtablesLayout, QueueRecord)
{
	queue_record r{};
	r.runnable_tasks = 0x01;
	// Bit 33 is set: the 02 lands in byte 4, the first of the upper half.
	r.blocked_tasks = 0x0200000000;
	r.task_count = 0x03;
	r.load_avg_1 = 0x04030201;
	r.load_avg_5 = 0x05;
	r.load_avg_15 = 0x0600;
	// 3 * 8 + 3 * 4 = 36; 8-byte alignment of the struct would round sizeof up to 40.
	expect_layout(queue_layout, &r, sizeof r,
		      "0100000000000000"
		      "0000000002000000"
		      "0300000000000000"
		      "01020304"
		      "05000000"
		      "00060000",
		      {{"runnable_tasks", 1},
		       {"blocked_tasks", 0x0200000000},
		       {"task_count", 3},
		       {"load_avg_1", 0x04030201},
		       {"load_avg_5", 5},
		       {"load_avg_15", 0x0600}});
}

// Seven 32-bit fields, 28 bytes; the values 1 to 7 follow the field order, so two swapped fields
// show.
TEST(KtablesLayout, SerialRecord)
{
	serial_record r{};
	r.rx_count = 0x01;
	r.tx_count = 0x02;
	r.frame_errors = 0x03;
	r.parity_errors = 0x04;
	r.break_count = 0x05;
	r.overrun_errors = 0x06;
	// Sets only the top byte, which is the last byte of the record, at offset 27.
	r.line_nr = 0x07000000;
	expect_layout(serial_layout, &r, sizeof r,
		      "01000000"
		      "02000000"
		      "03000000"
		      "04000000"
		      "05000000"
		      "06000000"
		      "00000007",
		      {{"rx_count", 1},
		       {"tx_count", 2},
		       {"frame_errors", 3},
		       {"parity_errors", 4},
		       {"break_count", 5},
		       {"overrun_errors", 6},
		       {"line_nr", 0x07000000}});
}

} // namespace
