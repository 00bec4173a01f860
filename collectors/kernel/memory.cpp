// Memory, swap, paging and huge pages from /proc/meminfo and /proc/vmstat.
//
//   /proc/meminfo                    /proc/vmstat
//   MemTotal:       16331712 kB      pgpgin 3144588
//   MemFree:         9015604 kB      pswpin 0
//   Active(anon):     917852 kB      pgsteal_kswapd 10
//   HugePages_Total:       4         pgscan_direct_throttle 0
//   Hugepagesize:       2048 kB
//
// Keys are compared with their final character, the colon in meminfo and
// the blank in vmstat, so "Active:" does not take the Active(anon): line and
// "pgfree " does not take a longer name.  MemAvailable: exists from kernel
// 3.14 on; the pgsteal_ and pgscan_ keys differ between kernels (per zone,
// per reclaim kind), which is why A_PAGE sums them by prefix.
#include "collectors/kernel/memory.h"

#include <cstring>
#include <string_view>

#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "collectors/common/snapshot.h"

namespace {

// Both files are read in pieces of at most 127 characters, as with a
// 128-byte fgets buffer; their lines are short, and a longer one is split
// into pieces that each count as a line.
constexpr size_t MEM_LINE = 128;

struct u64_key {
	std::string_view key;
	uint64_t memory_record::*field;
};

constexpr u64_key MEMINFO_KEYS[] = {
	{"MemFree:", &memory_record::mem_free},
	{"Buffers:", &memory_record::buffers},
	{"Cached:", &memory_record::cached},
	{"MemTotal:", &memory_record::mem_total},
	{"SwapFree:", &memory_record::swap_free},
	{"SwapTotal:", &memory_record::swap_total},
	{"SwapCached:", &memory_record::swap_cached},
	{"Committed_AS:", &memory_record::committed_as},
	{"Active:", &memory_record::active},
	{"Inactive:", &memory_record::inactive},
	{"Dirty:", &memory_record::dirty},
	{"AnonPages:", &memory_record::anon_pages},
	{"Slab:", &memory_record::slab},
	{"KernelStack:", &memory_record::kernel_stack},
	{"PageTables:", &memory_record::page_tables},
	{"VmallocUsed:", &memory_record::vmalloc_used},
	{"MemAvailable:", &memory_record::mem_available},
};

struct page_key {
	std::string_view key;
	const field_desc *field;
};

constexpr page_key VMSTAT_PAGE_KEYS[] = {
	{"pgpgin ", LORV_FIELD_OF(page_layout, page_record, pgpgin)},
	{"pgpgout ", LORV_FIELD_OF(page_layout, page_record, pgpgout)},
	{"pgfault ", LORV_FIELD_OF(page_layout, page_record, pgfault)},
	{"pgmajfault ", LORV_FIELD_OF(page_layout, page_record, pgmajfault)},
	{"pgfree ", LORV_FIELD_OF(page_layout, page_record, pgfree)},
};

// The value of a summed vmstat line: the number after its first blank, in
// 64 bits.  A line without a blank or without a number there adds nothing.
uint64_t summed_value(std::string_view line)
{
	size_t blank = line.find(' ');
	if (blank == std::string_view::npos)
		return 0;
	uint64_t v = 0;
	scan(line.substr(blank + 1), "%llu", &v);
	return v;
}

} // namespace

void parse_meminfo(std::string_view text, memory_record &r)
{
	line_source in(text);
	std::string_view line;
	while (in.next(MEM_LINE, line)) {
		for (const u64_key &k : MEMINFO_KEYS) {
			if (starts_with(line, k.key)) {
				scan(line.substr(k.key.size()), "%llu", &(r.*k.field));
				break;
			}
		}
	}
}

void parse_swap(std::string_view text, swap_record &r)
{
	line_source in(text);
	std::string_view line;
	while (in.next(MEM_LINE, line)) {
		if (starts_with(line, "pswpin "))
			scan(line.substr(7), "%lu", LORV_INTO(swap_layout, r, pswpin));
		else if (starts_with(line, "pswpout "))
			scan(line.substr(8), "%lu", LORV_INTO(swap_layout, r, pswpout));
	}
}

void parse_page(std::string_view text, page_record &r)
{
	line_source in(text);
	uint64_t kswapd = 0, direct = 0, steal = 0;
	std::string_view line;
	while (in.next(MEM_LINE, line)) {
		bool exact = false;
		for (const page_key &k : VMSTAT_PAGE_KEYS) {
			if (starts_with(line, k.key)) {
				scan(line.substr(k.key.size()), "%lu", field_target(&r, *k.field));
				exact = true;
				break;
			}
		}
		if (exact)
			continue;
		// The sums add 64-bit values, as the slots hold them.
		if (starts_with(line, "pgsteal_"))
			steal = add_readings(steal, summed_value(line));
		else if (starts_with(line, "pgscan_kswapd"))
			kswapd = add_readings(kswapd, summed_value(line));
		else if (starts_with(line, "pgscan_direct"))
			direct = add_readings(direct, summed_value(line));
	}
	LORV_STORE(page_layout, r, pgscan_kswapd, kswapd);
	LORV_STORE(page_layout, r, pgscan_direct, direct);
	LORV_STORE(page_layout, r, pgsteal, steal);
}

void parse_huge(std::string_view text, huge_record &r)
{
	uint32_t page_size_kb = 0;
	line_source in(text);
	std::string_view line;
	while (in.next(MEM_LINE, line)) {
		// Case matters: "Hugepagesize:" has a lower-case p.
		if (starts_with(line, "HugePages_Total:"))
			scan(line.substr(16), "%llu", &r.huge_total_kb);
		else if (starts_with(line, "HugePages_Free:"))
			scan(line.substr(15), "%llu", &r.huge_free_kb);
		else if (starts_with(line, "HugePages_Rsvd:"))
			scan(line.substr(15), "%llu", &r.huge_reserved_kb);
		else if (starts_with(line, "HugePages_Surp:"))
			scan(line.substr(15), "%llu", &r.huge_surplus_kb);
		else if (starts_with(line, "Hugepagesize:"))
			scan(line.substr(13), "%lu", &page_size_kb);
	}
	// Page counts times the page size, truncated to 64 bits.
	r.huge_free_kb *= page_size_kb;
	r.huge_total_kb *= page_size_kb;
	r.huge_reserved_kb *= page_size_kb;
	r.huge_surplus_kb *= page_size_kb;
}

// The collectors: take the sample's bytes of the source, parse them.  A
// source that cannot be opened leaves the record as the loop cleared it.
void collect_memory(activity_desc *a)
{
	source_bytes meminfo = take_source(source::meminfo);
	if (meminfo.opened)
		parse_meminfo(meminfo.text, *static_cast<memory_record *>(a->buffer));
}

void collect_swap(activity_desc *a)
{
	source_bytes vmstat = take_source(source::vmstat);
	if (vmstat.opened)
		parse_swap(vmstat.text, *static_cast<swap_record *>(a->buffer));
}

void collect_page(activity_desc *a)
{
	source_bytes vmstat = take_source(source::vmstat);
	if (vmstat.opened)
		parse_page(vmstat.text, *static_cast<page_record *>(a->buffer));
}

void collect_huge(activity_desc *a)
{
	source_bytes meminfo = take_source(source::meminfo);
	if (meminfo.opened)
		parse_huge(meminfo.text, *static_cast<huge_record *>(a->buffer));
}
