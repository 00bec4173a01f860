// RFC 4180 tables, lines ended by CR LF; text from the host escaped
// (escape.h), quoted where it holds a comma or a quote.  Each activity is one block: a
// header row, then one row per item (and sub-item) per record, every row
// beginning with the activity's name.  The blocks follow the order of the
// activity lists, so the rows are gathered until the end of the input.
#include <fmt/format.h>

#include <ctime>

#include "tools/common/csv_field.h"
#include "tools/common/escape.h"
#include "tools/common/time_arg.h"
#include "tools/lorvdump/dump.h"
#include "tools/lorvdump/rows.h"

namespace {

void csv_head(dump &d, const head_event &h, bool)
{
	rows_head(state_of<row_tables>(d), h);
}

void csv_record(dump &d, const record_event &r)
{
	rows_record(state_of<row_tables>(d), r, d.shown, d.notes);
}

void csv_finish(dump &d, bool, bool)
{
	row_tables &t = state_of<row_tables>(d);
	for (const item_table &tb : t.tables) {
		if (tb.rows.empty())
			continue;
		std::string line = "activity,timestamp,time,host";
		for (const std::string &n : label_names(tb.shape))
			line += "," + csv_field(n);
		for (const field_desc *f : tb.shape.values)
			line += "," + csv_field(f->name);
		out_put(d.out, line + "\r\n");
		const std::string act = csv_field(tb.shape.act->name);
		for (size_t i = 0; i < tb.rows.size(); ++i) {
			const item_row &r = tb.rows[i];
			line = fmt::format("{},{},{},{}", act, r.timestamp, utc_iso_text(r.timestamp),
					   csv_field(escaped(t.hosts[r.host])));
			for (const std::string &l : row_labels(tb, r))
				line += "," + csv_field(escaped(l));
			for (const field_desc *f : tb.shape.values)
				line += "," + csv_field(escaped(row_value(tb, i, *f)));
			out_put(d.out, line + "\r\n");
		}
	}
}

} // namespace

const renderer csv_renderer{csv_head, csv_record, csv_finish};
