#include "tools/lorvdump/names.h"

#include "tools/lorvdump/values.h"

std::optional<std::string> activity_name(std::string_view s)
{
	std::string n;
	for (char c : s)
		n += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
	if (n.rfind("A_", 0) != 0)
		n = "A_" + n;
	for (const activity_description &a : activity_descriptions)
		if (n == a.name)
			return n;
	return std::nullopt;
}

item_shape shape_of(const activity_description &a)
{
	item_shape s;
	s.act = &a;
	for (const field_desc &f : a.layout->fields) {
		if (f.kind == field_kind::pad)
			continue;
		(f.role == field_role::key ? s.keys : s.values).push_back(&f);
	}
	const item_naming n = item_naming_of(a);
	s.item = n.item;
	s.item_label = n.item_label ? n.item_label : "";
	s.sub = n.sub;
	s.sub_label = n.sub_label ? n.sub_label : "";
	s.keys_in_first_item = n.keys_in_first_item;
	s.nth_label = n.nth_label ? n.nth_label : "";
	return s;
}

std::string position_name(numbering n, size_t i)
{
	if (n == numbering::processor)
		return i == 0 ? "all" : std::to_string(i - 1);
	return std::to_string(i);
}

std::vector<std::string> label_names(const item_shape &s)
{
	std::vector<std::string> n;
	if (s.item != numbering::none)
		n.push_back(s.item_label);
	if (s.sub != numbering::none)
		n.push_back(s.sub_label);
	for (const field_desc *f : s.keys)
		n.push_back(f->name);
	if (!s.nth_label.empty())
		n.push_back(s.nth_label);
	return n;
}

void item_labels(item_labeler &l, size_t k, std::vector<std::string> &labels)
{
	const item_shape &s = l.shape;
	const size_t records = item_records(l.a);
	labels.clear();
	// With per 4, record 6 is sub-item 2 of item 1; per must not be 0.
	const size_t item = k / l.per, sub = k % l.per;
	if (s.item != numbering::none)
		labels.push_back(position_name(s.item, item));
	if (s.sub != numbering::none)
		labels.push_back(position_name(s.sub, sub));
	const unsigned char *named =
		s.keys_in_first_item && sub < records ? item_record(l.a, sub) : item_record(l.a, k);
	const size_t first_key = labels.size();
	for (const field_desc *f : s.keys)
		labels.push_back(field_plain(*f, named));
	if (!s.nth_label.empty()) {
		std::vector<std::string> keys(labels.begin() + static_cast<ptrdiff_t>(first_key),
					      labels.end());
		// The first record with these keys gets "0", the next "1", so asking twice for one record
		// would shift the numbers.
		labels.push_back(std::to_string(l.same_keys[keys]++));
	}
}
