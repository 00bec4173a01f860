// --html: the report as one self-contained HTML page with a chart per
// section (tools/pym/html/ draws it).  The collector is a report_sink that
// keeps every interval's values of the charted sections and the averages;
// the page is written once the input has ended.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/pym/render.h"

namespace pym {

struct html_window_data;

// Fills sink's series, row, interval_done, restart and average members so
// that the intervals of one window are kept for the page.
std::shared_ptr<html_window_data> html_collect(report_sink &sink);

// Writes the page of one window, or of two with their labels (--compare:
// overlaid on a time axis relative to each window's start, with both
// averages and their ratio), to path ("-": standard output).  False, after
// a message, when it cannot be written.
bool write_html_report(const std::string &path, const render_options &ro,
		       const std::vector<std::shared_ptr<html_window_data>> &windows,
		       const std::vector<std::string> &labels);

} // namespace pym
