// Interrupt counts, from /proc/interrupts.
//
//              CPU0       CPU1
//     0:         10         20   IO-APIC   2-edge      timer
//   NMI:          1          2   Non-maskable interrupts
//   ERR:          0
//
// The header names the processor of each column; offline processors have
// no column, so the numbers can have holes (CPU0 CPU1 CPU3).  The kernel
// writes 11 characters per column, so a line buffer of 11 per processor
// plus 128 holds a whole line; a longer line is read in pieces, and each
// piece is taken as a line of its own.  Rows such as ERR: and MIS: carry
// one number only.
#include "collectors/kernel/irq.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/activity.h"
#include "base/fatal.h"
#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "collectors/common/snapshot.h"
#include "base/text.h"

namespace {

// Bytes of line buffer per processor column, and for the row name and the
// description that ends a row.
constexpr size_t IRQ_COLUMN_WIDTH = 11;
constexpr size_t IRQ_LINE_BASE = 128;
// A row name is at most this long before its colon; the header is longer
// and has no colon.
constexpr size_t IRQ_NAME_MAX = 15;

constexpr size_t line_size(int64_t columns)
{
	return IRQ_COLUMN_WIDTH * static_cast<size_t>(columns > 0 ? columns : 0) + IRQ_LINE_BASE;
}

struct free_deleter {
	void operator()(void *p) const { std::free(p); }
};
template <class T>
using malloc_ptr = std::unique_ptr<T, free_deleter>;

template <class T>
malloc_ptr<T[]> zeroed_array(size_t n)
{
	void *p = std::calloc(n ? n : 1, sizeof(T));
	if (!p)
		fatal_errno(4, "realloc");
	return malloc_ptr<T[]>(static_cast<T *>(p));
}

// Characters before the first colon, or the whole piece without one.
size_t name_span(std::string_view line)
{
	size_t colon = line.find(':');
	return colon == std::string_view::npos ? line.size() : colon;
}

enum class header_result { ok, grow, none };

// Reads lines up to the header and notes the processor number of each of
// its first max_columns columns in cpus.  A number whose item does not fit
// asks for a larger buffer.  A number that cannot be a processor (negative,
// or beyond the processors handled) keeps its column, so the counts of the
// rows stay in step, but its counts are not recorded: -1 in cpus.
header_result read_header(line_source &in, size_t size, const activity_desc &a, int32_t *cpus,
			  int32_t max_columns, int32_t *columns)
{
	int32_t cpu_limit = a.bitmap ? a.bitmap->size : NR_CPUS;
	std::string_view line;
	while (in.next(size, line)) {
		size_t at = line.find("CPU");
		if (at == std::string_view::npos)
			continue;
		int32_t n = 0;
		while (at != std::string_view::npos && n < max_columns) {
			size_t pos = at + 3;
			int32_t cpu = scan_strtol32(line, &pos);
			if (cpu < 0 || cpu >= cpu_limit)
				cpu = -1;
			else if (static_cast<int64_t>(cpu) + 1 >= a.items_allocated)
				return header_result::grow;
			cpus[n++] = cpu;
			at = line.find("CPU", pos);
		}
		*columns = n;
		return header_result::ok;
	}
	return header_result::none;
}

// Fills the records from the lines after the header.
void read_rows(line_source &in, size_t size, irq_record *rec, int32_t items2, const int32_t *cpus,
	       int32_t columns)
{
	const int32_t rows = items2 - 1;
	copy_text_field(rec[0].irq_name, "sum");
	int32_t k = 0;
	std::string_view line;
	while (k < rows && in.next(size, line)) {
		size_t colon = line.find(':');
		if (colon == std::string_view::npos)
			continue;
		++k;
		size_t first = line.find_first_not_of(' ');
		copy_text_field(rec[k].irq_name, line.substr(first, colon - first));
		size_t pos = colon + 1;
		for (int32_t i = 0; i < columns; ++i) {
			// A 4-byte counter: the low 32 bits, and so are the sums.
			uint32_t v = narrow_reading(*LORV_FIELD_OF(irq_layout, irq_record, irq_count),
						    scan_strtoull(line, &pos));
			if (cpus[i] < 0)
				continue;
			irq_record *item = rec + static_cast<size_t>(cpus[i] + 1) * static_cast<size_t>(items2);
			item[k].irq_count = v;
			item[0].irq_count += v;
			rec[k].irq_count += v;
		}
		rec[0].irq_count += rec[k].irq_count;
	}
}

} // namespace

int32_t count_irqs(activity_desc *a)
{
	int32_t limit = a && a->bitmap ? a->bitmap->size : NR_CPUS;
	// items_initial is the processor count plus one, from count_cpus.
	const size_t size = line_size(a ? static_cast<int64_t>(a->items_initial) - 1 : 0);
	source_bytes interrupts = take_source(source::interrupts);
	if (!interrupts.opened)
		return 0;
	line_source in(interrupts.text);
	int32_t n = 0;
	std::string_view line;
	while (n < limit && in.next(size, line)) {
		size_t len = name_span(line);
		if (len >= 1 && len <= IRQ_NAME_MAX)
			++n;
	}
	return n > 0 ? n + 1 : 0;
}

void collect_irq(activity_desc *a)
{
	// The processor of each column, kept from one sample to the next: it
	// is allocated again only when the item buffer has grown.
	static malloc_ptr<int32_t[]> cpus;
	static size_t cpus_size = 0;
	for (;;) {
		const int32_t max_columns = a->items_allocated > 1 ? a->items_allocated - 1 : 1;
		if (cpus_size < static_cast<size_t>(max_columns)) {
			cpus = zeroed_array<int32_t>(static_cast<size_t>(max_columns));
			cpus_size = static_cast<size_t>(max_columns);
		} else {
			std::memset(cpus.get(), 0, cpus_size * sizeof(int32_t));
		}
		const size_t size = line_size(max_columns);
		source_bytes interrupts = take_source(source::interrupts);
		if (!interrupts.opened) {
			a->items = 0;
			return;
		}
		line_source in(interrupts.text);
		int32_t columns = 0;
		switch (read_header(in, size, *a, cpus.get(), max_columns, &columns)) {
		case header_result::grow:
			grow_item_buffer(a);
			continue;
		case header_result::none:
			a->items = 0;
			return;
		case header_result::ok:
			break;
		}
		read_rows(in, size, static_cast<irq_record *>(a->buffer), a->items2, cpus.get(),
			  columns);
		// The item count follows the last column that names a processor:
		// with none, only the all-processors item is written.
		int32_t last = -1;
		for (int32_t i = columns; i-- > 0;)
			if (cpus[i] >= 0) {
				last = cpus[i];
				break;
			}
		a->items = last + 2;
		return;
	}
}
