// The interval kernel: the values of one row of a section over n
// intervals, and their sums, minima, maxima and means in the row's
// accumulator; and the staging of the records it reads.
//
// The kernel is written once, as a template over where the row's bytes
// are (kernel.cpp):
//   - a slot of the staged batch: a file read from its start is steady
//     for long stretches (every section keeps its rows and their keys
//     from record to record); such records are staged, up to BATCH of
//     them, each section's bytes copied to a slot after the previous
//     record's, and row r of interval b runs from slot b to slot b + 1;
//   - the one pair of rows matched by key (n = 1): streams, live mode,
//     and records whose items appeared, vanished or moved.
// Both give the same figures to the bit: every sum, minimum and maximum
// takes its intervals in their order, and the arithmetic of a value is
// the same whatever n is (the model is built with -ffp-contract=off: a
// figure must not be fused in one build of the loop and not in another).
// The pair's run is one interval, known when compiling: there each value
// is made and added straight to its figures, without the loops over the
// run and their locals (a stream pays the set-up of a value once a
// record, where a batch pays it once in BATCH records).
//
// Why batches: the intervals of a steady stretch are computed section by
// section and row by row with every loop running over the batch, a loop
// of the same length each time, instead of a dozen short loops of
// changing lengths per section and record, whose ends the processor
// cannot foresee (a simulated predictor counted about 250 mispredicted
// branches a record record by record, about 75 in batches; reaching the
// reporter's budgets took that).  The rows are then given in the order
// record by record gives them.  The sums of a loop are kept in locals
// (the same additions, without a store and a load between two); the
// rates of one counter are computed and added in one loop by counter
// width; a formula runs over the batch by a loop of its own with its body
// inlined (formula::over); the minima, maxima, sums and counts are added
// as values are made; when every interval is a power of two seconds (1 s)
// a rate multiplies by the exact inverse instead of dividing.  A section
// whose batch would exceed BATCH_BYTES (a host of 100000 interfaces) is
// read record by record, in the memory of one record, with the same
// figures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/pym/plan.h"

namespace pym {

// Records batched at most.
inline constexpr uint32_t BATCH = 32;
// The most bytes a section's batch holds (its records and their values).
inline constexpr size_t BATCH_BYTES = 8u << 20;

// The length of an interval, and its inverse when multiplying by it is
// the same as dividing (a power of two, such as 1 s).
struct span_time {
	double seconds = 0;
	double inverse = 0;
	bool exact = false;
};

// The figures of an item over its intervals, laid out by its section's
// plan.  The minima start at +infinity and the maxima at -infinity: a
// value has a minimum and a maximum when min <= max.
struct accumulator {
	std::vector<double> v;
	std::vector<int64_t> when; // by value: the end time stamps of its [minimum, maximum]
	int64_t start = 0, end = 0;
	double seconds = 0;
	uint32_t intervals = 0;
};

void reset_accumulator(const section_plan &rt, accumulator &a);

// The intervals of one run of the kernel: n of them (at most BATCH).
struct interval_run {
	uint32_t n = 0;
	int64_t start[BATCH] = {}, end[BATCH] = {};
	// Each interval's seconds, and their inverse where it is exact (else 0).
	double seconds[BATCH] = {}, inverse[BATCH] = {};
	bool exact = false; // every interval has an exact inverse

	void add(int64_t from, int64_t to, const span_time &span);
};

// The kernel's scratch, sized for the widest section: the deltas, their
// validity and the end values of gauges by interval and field (fields a
// row), the values of a row by interval and value.
struct kernel_scratch {
	size_t fields = 0, values = 0;
	std::vector<double> d, g, val;
	std::vector<uint8_t> ok, offline;
	void size_for(size_t max_fields, size_t max_values);
};

// Row r of a record over the run, from where its bytes are: the row's
// values of interval b at val + b * values (the rates of one counter only
// when rows, for the rows they are wanted in), whether it was offline at
// offline[b]; its figures added to a.
void kernel_slots(const section_plan &rt, kernel_scratch &k, const interval_run &run,
		  const unsigned char *row0, size_t stride, accumulator &a, double *val, uint8_t *offline,
		  bool rows);
void kernel_pair(const section_plan &rt, kernel_scratch &k, const interval_run &run,
		 const unsigned char *prev, const unsigned char *cur, accumulator &a, double *val,
		 uint8_t *offline, bool rows);

// The values of an accumulator, as if its intervals were one, with their
// minima and maxima and where those were.
struct figures {
	std::vector<std::optional<double>> values, min, max;
	std::vector<int64_t> min_at, max_at;
	bool offline = false;
};
void evaluate(const section_plan &rt, const accumulator &a, figures &out);

struct item_state {
	accumulator total;
	std::unique_ptr<accumulator> bucket; // with --every

	bool shown = true;
	item_info info;
	std::string host;
};

struct section_state {
	// What a record of it reads first.
	uint32_t activity_id = 0;
	// In the current head: its position in the activity list, -1 when absent.
	int entry = -1;
	uint32_t items2 = 1, item_size = 0;
	bool have_prev = false; // the previous record is kept
	bool prev_items_known = false;
	bool seen = false; // in some head
	bool items_capped = false;
	uint32_t prev_rows = 0;
	std::vector<uint8_t> item_shown; // items[i].shown, kept compact for the row loop
	std::vector<item_state> items;
	// The previous record in the first slot, and the staged records after
	// it, slot after slot of prev_rows rows.
	std::vector<unsigned char> prev;
	std::vector<int32_t> prev_item; // item of each row
	std::vector<int32_t> cur_item;
	std::vector<int32_t> prev_row_of; // by item: its row in prev, -1
	std::vector<uint8_t> prev_matched;

	section_plan rt;
	std::unordered_map<std::string, int32_t> index;
	figures out;
	std::vector<std::optional<double>> row_out;
	std::string key;

	// The values of the batch by row, interval and value, and whether the
	// row was offline, by row and interval.
	std::vector<double> batch_val;
	std::vector<uint8_t> batch_offline;
	// Where the bytes that name the rows are (offset, width), for records
	// of key_rows rows of key_items2 sub-items.
	std::vector<std::pair<uint32_t, uint32_t>> key_ranges;
	uint32_t key_rows = UINT32_MAX, key_items2 = 0;
};

// The record a key field of row r is read from.
inline const unsigned char *key_record(const section_state &s, const unsigned char *data, uint32_t r)
{
	if (s.rt.keys_in_first_item)
		return data + static_cast<size_t>(r % s.items2) * s.item_size;
	return data + static_cast<size_t>(r) * s.item_size;
}

// The staging of a batch.
// The slot of staged record k of a section (0: the previous record).
const unsigned char *batch_slot(const section_state &s, uint32_t k);
// Whether the record (rows of av) can join the batch: the section has the
// previous record, its items are known, and every row holds the key of
// the row at its position in the previous record.
bool steady(section_state &s, const activity_view &av);
// Whether a batch of the section's records stays within BATCH_BYTES.
bool batch_fits(const section_state &s);
// Copies a steady section's bytes of a record to slot k + 1.  (Should a
// later section of the record not be steady, the record is not added and
// the copy is never read.)
void stage_in_batch(section_state &s, const activity_view &av, uint32_t k);

} // namespace pym
