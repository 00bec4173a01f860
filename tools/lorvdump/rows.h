// The rows of the tables: one per item (and sub-item) per sample, named
// by its labels, for the outputs that group the whole input by activity
// (CSV blocks, OpenMetrics families).  A row keeps its item record's bytes
// and is read through the activity's field list when it is written; the
// labels of a row are one of the few sets its table has seen (the same
// processors, interfaces, devices in every sample), kept once.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/common/decoder.h"
#include "tools/lorvdump/names.h"

struct item_row {
	int64_t timestamp;
	uint32_t host;   // index in row_tables::hosts
	uint32_t labels; // index in item_table::label_sets
};

struct item_table {
	item_shape shape;
	std::vector<item_row> rows;
	std::string items; // the rows' item records, shape.act->layout->size bytes each
	// Key values, in the order of label_names().
	std::vector<std::vector<std::string>> label_sets;
	std::map<std::vector<std::string>, uint32_t> label_index;
};

// The activities of the input in the order of its lists, with their rows.
struct row_tables {
	std::vector<std::string> hosts; // the node name of each head
	std::vector<item_table> tables;
	std::map<std::string, size_t> index;    // activity name -> table
	std::map<std::string, uint32_t> items2; // of the current head's list
	std::set<std::string> noted;
};

void rows_head(row_tables &t, const head_event &h);

// Adds the rows of a sample; activities whose items cannot be read by
// fields are named once in notes.
void rows_record(row_tables &t, const record_event &r, const std::vector<int> &shown, std::string &notes);

// The value of field f of row i's item, in the tables' form.
std::string row_value(const item_table &t, size_t i, const field_desc &f);

// The key values of a row.
inline const std::vector<std::string> &row_labels(const item_table &t, const item_row &r)
{
	return t.label_sets[r.labels];
}
