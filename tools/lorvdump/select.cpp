// The selection of records by time and of activities by name.
#include <fmt/format.h>

#include <algorithm>

#include "tools/lorvdump/dump.h"

bool time_selected(selection &sel, const record_event &r)
{
	// Done once, on the first record tested; later records are held against the same limits.
	if (!sel.resolved) {
		// A time of day is on the day of the first record.
		sel.refs.first = r.header.timestamp;
		resolve_selection(sel);
	}
	int64_t t = r.header.timestamp;
	// Both limits are inclusive, and an unset one lets every time through.
	return !(sel.since_at && t < *sel.since_at) && !(sel.until_at && t > *sel.until_at);
}

void resolve_selection(selection &sel)
{
	if (sel.since)
		sel.since_at = resolve_time(*sel.since, sel.refs);
	if (sel.until)
		sel.until_at = resolve_time(*sel.until, sel.refs);
	sel.resolved = true;
}

std::string entry_name(const head_entry &e)
{
	// Unknown ids still get a name, so id 7 can be selected as unknown_7.
	return e.act ? std::string(e.act->name) : fmt::format("unknown_{}", e.entry.id);
}

bool activity_selected(const selection &sel, const head_entry &e)
{
	if (sel.activities.empty())
		return true;
	std::string name = entry_name(e);
	return std::find(sel.activities.begin(), sel.activities.end(), name) != sel.activities.end();
}

// Result i is -1 to skip, or the index of the entry to show at place i. A repeated name appears at
// its first place with its last entry's data: cpu, disk, cpu gives 2, 1, -1 when all are selected.
std::vector<int> shown_entries(const head_event &h, const selection &sel)
{
	const size_t n = h.entries.size();
	std::vector<std::string> names(n);
	for (size_t i = 0; i < n; ++i)
		names[i] = entry_name(h.entries[i]);
	std::vector<int> shown(n, -1);
	for (size_t i = 0; i < n; ++i) {
		bool first = std::find(names.begin(), names.begin() + static_cast<ptrdiff_t>(i), names[i]) ==
			     names.begin() + static_cast<ptrdiff_t>(i);
		if (!first || !activity_selected(sel, h.entries[i]))
			continue;
		size_t last = i;
		for (size_t j = i + 1; j < n; ++j)
			if (names[j] == names[i])
				last = j;
		shown[i] = static_cast<int>(last);
	}
	return shown;
}
