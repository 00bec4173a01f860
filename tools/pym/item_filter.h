// Which items of a section are reported, and in which order: --top N,
// --sort COL and the busiest-10 rule of the text report.
//
// The filter sits between the model and a renderer.  It holds the rows of
// one section's interval (the model gives them together, before the
// interval's interval_done) and the average rows of one section, orders
// them by a value (largest first, rows without one last, ties in the
// model's order), keeps the first N and tells the renderer how many it
// left out (report_sink::hidden).  The aggregate processor line ("all")
// stays first and is always kept.
//
// Use:
//
//	pym::item_choice c;
//	c.text = true;                   // the readable report
//	c.top = 5;                       // --top 5
//	pym::parse_sort("disk:await_ms", c.sort, bad);
//	renderer r = pym::filter_items(c, make_text_renderer(ro, out));
//	model_ptr m = model_create(mo, r.sink);
//	... model_finish(*m); r.finish();
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pym/model.h"
#include "tools/pym/render.h"

namespace pym {

// The items a section of more than this many shows in the text report
// when no --top is given.
inline constexpr size_t DEFAULT_TEXT_ITEMS = 10;

// One column of --sort: a value name, for the sections named (empty: for
// every section that has a value of that name).
struct sort_column {
	std::vector<uint32_t> sections; // activity ids; empty: any section
	std::string section_text;       // as given ("disk"), for messages
	std::string column;
};

struct item_choice {
	std::optional<size_t> top;     // --top N; 0: every item
	std::vector<sort_column> sort; // --sort, in the order given
	// The readable report: sections of more than DEFAULT_TEXT_ITEMS items
	// show their busiest ones, and averages are listed busiest first.
	bool text = false;
};

// --sort's list: COL or SECTION:COL, separated by commas.  false and the
// offending piece in bad when it is malformed or names no section.
bool parse_sort(std::string_view text, std::vector<sort_column> &out, std::string &bad);
// Every column of the list is a value of a reported section (sections
// given by their ids, as the model reports them); false and the column
// as given in bad when one is not.
bool check_sort(const std::vector<sort_column> &sort, const std::vector<const section_info *> &sections,
		std::string &bad);

// Whether the choice changes anything: when not, inner is used as it is.
bool choice_active(const item_choice &c);

// The section's main value of a row: what "busiest" means for it.
//   cpu: 100 - idle; disk: util_pct; net_dev: rx_kBps + tx_kBps;
//   fs: used_pct; pwr_cpu: cpu_clock; others: the sum of their rates
//   (values per second), or their first value when they have none.
std::optional<double> main_value(const section_info &s, value_list values);

// A renderer whose sink orders and cuts the items as the choice says and
// gives what it keeps to inner's sink; its finish gives the last averages
// and then calls inner's finish.
renderer filter_items(const item_choice &c, renderer inner);

} // namespace pym
