// The memory, swap, paging and huge-page collectors on fixture files.
#include <gtest/gtest.h>

#include <string>

#include "collectors/kernel/memory.h"
#include "tests/unit/memory_fields.h"

namespace {

using kmem_test::collector_case;
using kmem_test::repeat;

std::string fixture_file(const char *rel)
{
	return read_file(std::string(LORV_SOURCE_DIR) + "/tests/fixtures/kmem/" + rel);
}

// A meminfo of an older kernel: no MemAvailable:, and the per-list lines
// that must not be taken for Active: or Inactive:.
const char OLD_MEMINFO[] = "MemTotal:       16331712 kB\n"
			   "MemFree:         9015604 kB\n"
			   "Buffers:          402116 kB\n"
			   "Cached:          4403424 kB\n"
			   "SwapCached:            0 kB\n"
			   "Active(anon):     917852 kB\n"
			   "Inactive(anon):   120004 kB\n"
			   "Active(file):    2000001 kB\n"
			   "Inactive(file):  1500002 kB\n"
			   "SwapTotal:       8388604 kB\n"
			   "SwapFree:        8388600 kB\n"
			   "Dirty:                64 kB\n"
			   "AnonPages:        999999 kB\n"
			   "Slab:             300000 kB\n"
			   "KernelStack:        9000 kB\n"
			   "PageTables:        40000 kB\n"
			   "Committed_AS:    5000000 kB\n"
			   "VmallocUsed:       50000 kB\n"
			   "HugePages_Total:       0\n";

class MemoryCollector : public testing::TestWithParam<collector_case> {};

TEST_P(MemoryCollector, FillsTheRecordFromItsSource)
{
	kmem_test::run_collector_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Meminfo, MemoryCollector,
    testing::Values(
	collector_case{"full",
		       A_MEMORY,
		       {{"/proc/meminfo", fixture_file("proc/meminfo")}},
		       {{"mem_free", 1203400},     {"buffers", 81920},       {"cached", 1523700},
			{"mem_total", 4026532},    {"swap_free", 2080000},   {"swap_total", 2097148},
			{"swap_cached", 1024},     {"committed_as", 3456789}, {"active", 1311000},
			{"inactive", 1010500},     {"dirty", 412},           {"anon_pages", 745600},
			{"slab", 180224},          {"kernel_stack", 12480},  {"page_tables", 20736},
			{"vmalloc_used", 45678},   {"mem_available", 2911200}}},
	collector_case{"no_mem_available_and_per_list_lines",
		       A_MEMORY,
		       {{"/proc/meminfo", OLD_MEMINFO}},
		       {{"mem_free", 9015604},    {"buffers", 402116},     {"cached", 4403424},
			{"mem_total", 16331712},  {"swap_free", 8388600},  {"swap_total", 8388604},
			{"committed_as", 5000000}, {"dirty", 64},          {"anon_pages", 999999},
			{"slab", 300000},         {"kernel_stack", 9000},  {"page_tables", 40000},
			{"vmalloc_used", 50000}}},
	collector_case{"missing", A_MEMORY, {}, {}},
	collector_case{"empty", A_MEMORY, {{"/proc/meminfo", ""}}, {}},
	// The last occurrence of a key counts; text where the number stands
	// leaves what was there.
	collector_case{"repeated_keys_and_garbage",
		       A_MEMORY,
		       {{"/proc/meminfo", "MemFree: 5 kB\nMemFree: 7 kB\nMemTotal: 9 kB\n"
					  "MemTotal: lots kB\nCached: -\nSlab:\n"}},
		       {{"mem_free", 7}, {"mem_total", 9}}},
	// 64-bit fields keep values above 32 bits.
	collector_case{"sixty_four_bits",
		       A_MEMORY,
		       {{"/proc/meminfo", "MemTotal: 18446744073709551615 kB\nMemFree:4294967296\n"}},
		       {{"mem_total", UINT64_MAX}, {"mem_free", 4294967296ull}}},
	// A file cut short mid-line still gives the digits it has; a NUL ends
	// the line it stands in.
	collector_case{"truncated_and_nul",
		       A_MEMORY,
		       {{"/proc/meminfo", kmem_test::bytes("MemFree:\0 8 kB\nDirty: 3 kB\nBuffers: 12")}},
		       {{"dirty", 3}, {"buffers", 12}}},
	// Lines are read in pieces of 127 characters: a key right after 127
	// characters starts a piece of its own, one after 126 does not.
	collector_case{"long_lines_split_at_127",
		       A_MEMORY,
		       {{"/proc/meminfo", repeat('x', 127) + "MemFree: 99 kB\n" + repeat('y', 126) +
					  "Cached: 98 kB\n"}},
		       {{"mem_free", 99}}}),
    kmem_test::case_name);

INSTANTIATE_TEST_SUITE_P(
    Huge, MemoryCollector,
    testing::Values(
	collector_case{"full",
		       A_HUGE,
		       {{"/proc/meminfo", fixture_file("proc/meminfo")}},
		       {{"huge_total_kb", 8192}, {"huge_free_kb", 6144}, {"huge_reserved_kb", 2048}}},
	collector_case{"page_size_first",
		       A_HUGE,
		       {{"/proc/meminfo", "Hugepagesize: 1048576 kB\nHugePages_Surp: 2\n"
					  "HugePages_Total: 4\nHugePages_Free: 3\n"}},
		       {{"huge_total_kb", 4194304}, {"huge_free_kb", 3145728}, {"huge_surplus_kb", 2097152}}},
	// Without a page size every amount is zero; case matters in the keys.
	collector_case{"no_page_size",
		       A_HUGE,
		       {{"/proc/meminfo", "HugePages_Total: 4\nHugePages_Free: 3\nHugePagesize: 2048 kB\n"
					  "hugepages_Total: 9\n"}},
		       {}},
	collector_case{"wrong_case_counters",
		       A_HUGE,
		       {{"/proc/meminfo", "Hugepages_Total: 4\nHugePages_free: 3\nHugepagesize: 2048 kB\n"}},
		       {}},
	// The page size is a 32-bit conversion and saturates; the product is
	// truncated to 64 bits.
	collector_case{"saturated_page_size_and_truncated_product",
		       A_HUGE,
		       {{"/proc/meminfo", "HugePages_Total: 2\nHugePages_Free: 18446744073709551615\n"
					  "Hugepagesize: 99999999999 kB\n"}},
		       {{"huge_total_kb", 8589934590ull}, {"huge_free_kb", 18446744069414584321ull}}},
	collector_case{"missing", A_HUGE, {}, {}},
	collector_case{"garbage",
		       A_HUGE,
		       {{"/proc/meminfo", kmem_test::bytes("HugePages_Total: many\nHugepagesize:\0 2048\n\xff\xfe")}},
		       {}}),
    kmem_test::case_name);

const char SATURATING_VMSTAT[] = "pswpin 4294967296\n"
				 "pswpout 4294967295\n"
				 "pgpgin 99999999999999999999999\n"
				 "pgsteal_kswapd 4294967296\n"
				 "pgsteal_direct 3\n"
				 "pgscan_kswapd 4294967295\n"
				 "pgscan_kswapd_x 1\n";

INSTANTIATE_TEST_SUITE_P(
	Vmstat, MemoryCollector,
	testing::Values(
		collector_case{"swap_full",
			       A_SWAP,
			       {{"/proc/vmstat", fixture_file("proc/vmstat")}},
			       {{"pswpin", 12}, {"pswpout", 340}}},
		collector_case{"page_full",
			       A_PAGE,
			       {{"/proc/vmstat", fixture_file("proc/vmstat")}},
			       {{"pgpgin", 3144588},
				{"pgpgout", 1048576},
				{"pgfault", 7654321},
				{"pgmajfault", 4321},
				{"pgfree", 9123456},
				{"pgscan_kswapd", 400},
				{"pgscan_direct", 32},
				{"pgsteal", 32}}},
		collector_case{
			"pgsteal_sum",
			A_PAGE,
			{{"/proc/vmstat", "pgsteal_kswapd 10\npgsteal_direct 5\npgsteal_khugepaged 1\n"}},
			{{"pgsteal", 16}}},
		collector_case{"no_pgscan_keys",
			       A_PAGE,
			       {{"/proc/vmstat", "pgfree 8\npgscan 5\npgfault 2\n"}},
			       {{"pgfree", 8}, {"pgfault", 2}}},
		// Exact keys end with their blank; the summed ones are prefixes.
		collector_case{"exact_and_prefix_keys",
			       A_PAGE,
			       {{"/proc/vmstat", "pgfreex 1\npgfree 2\npgfault_y 3\npgpgin4\n"
						 "pgscan_directz 4\npgscan_kswapd_normal 6\npgsteal 7\n"}},
			       {{"pgfree", 2}, {"pgscan_direct", 4}, {"pgscan_kswapd", 6}}},
		// Long slots hold 64-bit values: past 2^32 nothing is lost.
		collector_case{"swap_keeps_64_bits",
			       A_SWAP,
			       {{"/proc/vmstat", SATURATING_VMSTAT}},
			       {{"pswpin", 4294967296u}, {"pswpout", 4294967295u}}},
		// A value beyond 2^64-1 saturates; the sums add 64-bit values:
		// 4294967296 + 3 and 4294967295 + 1.
		collector_case{"page_keeps_64_bits_and_sums_them",
			       A_PAGE,
			       {{"/proc/vmstat", SATURATING_VMSTAT}},
			       {{"pgpgin", 18446744073709551615u},
				{"pgsteal", 4294967299u},
				{"pgscan_kswapd", 4294967296u}}},
		// A sum that would pass 2^64-1 stays there.
		collector_case{
			"page_sum_saturates_at_64_bits",
			A_PAGE,
			{{"/proc/vmstat",
			  "pgsteal_kswapd 18446744073709551615\npgsteal_direct 5\n"
			  "pgscan_direct 18446744073709551000\npgscan_direct_throttle 615\n"}},
			{{"pgsteal", 18446744073709551615u}, {"pgscan_direct", 18446744073709551615u}}},
		// A summed line whose number does not convert, or that has no blank,
		// adds nothing, not the previous line's value.
		collector_case{
			"summed_key_without_number",
			A_PAGE,
			{{"/proc/vmstat", "pgsteal_kswapd 10\npgsteal_direct abc\npgsteal_khugepaged\n"
					  "pgscan_direct 9\npgscan_direct_throttle -\npgscan_kswapd\n"}},
			{{"pgsteal", 10}, {"pgscan_direct", 9}}},
		// A key beyond 127 characters has no blank in its first piece; a key
		// after exactly 127 characters starts a piece of its own.
		collector_case{"long_lines_split_at_127",
			       A_PAGE,
			       {{"/proc/vmstat", "pgsteal_" + repeat('k', 200) + " 5\n" + repeat('z', 127) +
							 "pgfree 7\n" + repeat('z', 126) + "pgfault 6\n"}},
			       {{"pgfree", 7}}},
		collector_case{"truncated_and_nul",
			       A_PAGE,
			       {{"/proc/vmstat", kmem_test::bytes("pgfault\0 5\npgsteal_a 4\npgmajfault 1")}},
			       {{"pgsteal", 4}, {"pgmajfault", 1}}},
		collector_case{"swap_missing", A_SWAP, {}, {}},
		collector_case{"page_missing", A_PAGE, {}, {}},
		collector_case{"swap_empty", A_SWAP, {{"/proc/vmstat", ""}}, {}},
		collector_case{"page_garbage", A_PAGE, {{"/proc/vmstat", "pgfree x\n\n\n pgfault 3\n"}}, {}}),
	kmem_test::case_name);

// The sums are accumulators that the collector itself starts from zero
// whenever the file is open, whatever the buffer held.
TEST(PageCollector, SumsStartFromZero)
{
	fixture_root root;
	root.write("/proc/vmstat", "pgsteal_kswapd 3\npgscan_direct 4\n");
	activity_desc &a = kmem_test::with_buffer(A_PAGE, 1);
	auto *r = static_cast<page_record *>(a.buffer);
	r->pgsteal = 100;
	r->pgscan_direct = 100;
	r->pgscan_kswapd = 100;
	a.collect(&a);
	kmem_test::expect_record(page_layout, r, {{"pgsteal", 3}, {"pgscan_direct", 4}});
}

} // namespace
