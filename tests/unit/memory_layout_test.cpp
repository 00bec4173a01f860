// The file layouts of memory_record, swap_record, page_record and
// huge_record, pinned byte by byte (little-endian host).
#include <gtest/gtest.h>

#include "collectors/kernel/memory.h"
#include "tests/unit/memory_fields.h"

namespace {

using kmem_test::expect_layout;

// Fills one record per test with a different value in each field and compares its raw bytes with
// hex written by hand, so a field that moves, changes width or swaps places shows. The work goes
// through expect_layout, which checks the size, the bytes, the number of fields and then the
// fields by name. The hex fixes where a value lies and the name list ties that place to the layout
// table, so a change to a record needs both edited together.
TEST(MemoryLayout, MemoryRecord)
{
	memory_record r{};
	// All eight bytes are non-zero, which shows that the slot is read at full width. The low byte
	// is stored first, giving 01 07 06 05 04 03 02 01.
	r.mem_free = 0x0102030405060701;
	r.buffers = 0x02;
	r.cached = 0x03;
	r.mem_total = 0x04;
	r.swap_free = 0x05;
	r.swap_total = 0x06;
	r.swap_cached = 0x07;
	r.committed_as = 0x08;
	r.active = 0x09;
	r.inactive = 0x0a;
	r.dirty = 0x0b;
	r.anon_pages = 0x0c;
	r.slab = 0x0d;
	r.kernel_stack = 0x0e;
	r.page_tables = 0x0f;
	r.vmalloc_used = 0x10;
	// Only the top byte is set, so a read of just the low 32 bits would give zero.
	r.mem_available = 0x1100000000000000;
	expect_layout(memory_layout, &r, sizeof r,
		      "0107060504030201"
		      "0200000000000000"
		      "0300000000000000"
		      "0400000000000000"
		      "0500000000000000"
		      "0600000000000000"
		      "0700000000000000"
		      "0800000000000000"
		      "0900000000000000"
		      "0a00000000000000"
		      "0b00000000000000"
		      "0c00000000000000"
		      "0d00000000000000"
		      "0e00000000000000"
		      "0f00000000000000"
		      "1000000000000000"
		      "0000000000000011",
		      {{"mem_free", 0x0102030405060701}, {"buffers", 2},        {"cached", 3},
		       {"mem_total", 4},                 {"swap_free", 5},      {"swap_total", 6},
		       {"swap_cached", 7},               {"committed_as", 8},   {"active", 9},
		       {"inactive", 10},                 {"dirty", 11},         {"anon_pages", 12},
		       {"slab", 13},                     {"kernel_stack", 14},  {"page_tables", 15},
		       {"vmalloc_used", 16},             {"mem_available", 0x1100000000000000}});
}

TEST(MemoryLayout, SwapRecord)
{
	swap_record r{};
	r.pswpin = 0x11223344;
	// Bit 31 is set. Sign extension to the 8-byte slot would turn the four zero bytes after
	// feffffff into ff.
	r.pswpout = 0xfffffffe;
	expect_layout(swap_layout, &r, sizeof r,
		      "4433221100000000"
		      "feffffff00000000",
		      {{"pswpin", 0x11223344}, {"pswpout", 0xfffffffe}});
}

TEST(MemoryLayout, PageRecord)
{
	page_record r{};
	r.pgpgin = 0x01;
	r.pgpgout = 0x02;
	r.pgfault = 0x03;
	r.pgmajfault = 0x04;
	r.pgfree = 0x05;
	r.pgscan_kswapd = 0x06;
	r.pgscan_direct = 0x07;
	r.pgsteal = 0x08070605;
	expect_layout(page_layout, &r, sizeof r,
		      "0100000000000000"
		      "0200000000000000"
		      "0300000000000000"
		      "0400000000000000"
		      "0500000000000000"
		      "0600000000000000"
		      "0700000000000000"
		      "0506070800000000",
		      {{"pgpgin", 1},
		       {"pgpgout", 2},
		       {"pgfault", 3},
		       {"pgmajfault", 4},
		       {"pgfree", 5},
		       {"pgscan_kswapd", 6},
		       {"pgscan_direct", 7},
		       {"pgsteal", 0x08070605}});
}

TEST(MemoryLayout, HugeRecord)
{
	huge_record r{};
	r.huge_free_kb = 0x01;
	r.huge_total_kb = 0x0200;
	r.huge_reserved_kb = 0x030000;
	// The four values put their single non-zero byte at offsets 0, 1, 2 and 3 of their slots, so
	// this one is stored as 00 00 00 04.
	r.huge_surplus_kb = 0x04000000;
	expect_layout(huge_layout, &r, sizeof r,
		      "0100000000000000"
		      "0002000000000000"
		      "0000030000000000"
		      "0000000400000000",
		      {{"huge_free_kb", 1},
		       {"huge_total_kb", 0x0200},
		       {"huge_reserved_kb", 0x030000},
		       {"huge_surplus_kb", 0x04000000}});
}

} // namespace
