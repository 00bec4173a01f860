#include "tools/lorvdump/rows.h"

#include <fmt/format.h>

#include <cstring>

#include "tools/lorvdump/dump.h"
#include "tools/lorvdump/values.h"

void rows_head(row_tables &t, const head_event &h)
{
	t.hosts.emplace_back(h.header.nodename, strnlen(h.header.nodename, sizeof h.header.nodename));
	t.items2.clear();
	for (const head_entry &e : h.entries) {
		std::string name = entry_name(e);
		t.items2[name] = e.entry.items2;
		if (t.index.count(name))
			continue;
		const activity_description *a = description_of(e.entry.id);
		if (!a || !a->layout || a->layout->fields.empty())
			continue; // nothing this build can name
		t.index[name] = t.tables.size();
		item_table tb;
		tb.shape = shape_of(*a);
		t.tables.push_back(std::move(tb));
	}
}

void rows_record(row_tables &t, const record_event &r, const std::vector<int> &shown, std::string &notes)
{
	const int64_t ts = r.header.timestamp;
	for (size_t i = 0; i < r.activities.size() && i < shown.size(); ++i) {
		if (shown[i] < 0)
			continue;
		const std::string name = entry_name(*r.activities[i].entry);
		auto found = t.index.find(name);
		if (found == t.index.end())
			continue;
		const sample_activity &a = r.activities[static_cast<size_t>(shown[i])];
		const size_t size = a.entry->entry.item_size;
		const size_t records = a.bytes.size() / size;
		auto per_it = t.items2.find(name);
		const uint64_t per = per_it == t.items2.end() ? 1 : per_it->second;
		if (per == 0 || records == 0)
			continue;
		if (!a.entry->layout) {
			if (t.noted.insert(name).second)
				notes += fmt::format(
					"{}: record version unknown to this decoder: not exported\n", name);
			continue;
		}
		item_table &tb = t.tables[found->second];
		const item_shape &s = tb.shape;
		item_labeler namer{s, a, per};
		// Rows belong to the newest head, so one must have been added before.
		const uint32_t host = static_cast<uint32_t>(t.hosts.size() - 1);
		std::vector<std::string> labels;
		for (size_t k = 0; k < records; ++k) {
			item_labels(namer, k, labels);
			// emplace leaves a known label set alone and yields its old index: with two sets
			// stored, a new one gets 2 and a repeat of the first gets 0.
			auto [set, fresh] =
				tb.label_index.emplace(labels, static_cast<uint32_t>(tb.label_sets.size()));
			if (fresh)
				tb.label_sets.push_back(labels);
			tb.rows.push_back({ts, host, set->second});
			tb.items.append(reinterpret_cast<const char *>(item_record(a, k)), size);
		}
	}
}

std::string row_value(const item_table &t, size_t i, const field_desc &f)
{
	const size_t size = t.shape.act->layout->size;
	return field_plain(f, reinterpret_cast<const unsigned char *>(t.items.data() + i * size));
}
