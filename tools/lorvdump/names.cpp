#include "names.h"

namespace {

struct key_rule {
	uint32_t id;
	numbering item;
	const char *item_label;
	numbering sub;
	const char *sub_label;
	bool keys_in_first_item;
	const char *nth_label;
};

// The activities whose items are per processor, and those whose key
// fields may repeat within a record.
constexpr key_rule key_rules[] = {
	{A_CPU, numbering::processor, "cpu", numbering::none, nullptr, false, nullptr},
	{A_IRQ, numbering::processor, "cpu", numbering::none, nullptr, true, nullptr},
	{A_NET_SOFT, numbering::processor, "cpu", numbering::none, nullptr, false, nullptr},
	{A_PWR_CPU, numbering::processor, "cpu", numbering::none, nullptr, false, nullptr},
	{A_PWR_FREQ, numbering::processor, "cpu", numbering::index, "state", false, nullptr},
	{A_PWR_FAN, numbering::none, nullptr, numbering::none, nullptr, false, "feature"},
	{A_PWR_TEMP, numbering::none, nullptr, numbering::none, nullptr, false, "feature"},
	{A_PWR_IN, numbering::none, nullptr, numbering::none, nullptr, false, "feature"},
	{A_PWR_USB, numbering::none, nullptr, numbering::none, nullptr, false, "instance"},
};

} // namespace

std::optional<std::string> activity_name(std::string_view s)
{
	std::string n;
	for (char c : s)
		n += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
	if (n.rfind("A_", 0) != 0)
		n = "A_" + n;
	for (const activity_desc &a : activity_table)
		if (n == a.name)
			return n;
	return std::nullopt;
}

item_shape shape_of(const activity_desc &a)
{
	item_shape s;
	s.act = &a;
	for (const field_desc &f : a.layout->fields) {
		if (f.kind == field_kind::pad)
			continue;
		(f.role == field_role::key ? s.keys : s.values).push_back(&f);
	}
	for (const key_rule &r : key_rules) {
		if (r.id != a.id)
			continue;
		s.item = r.item;
		s.item_label = r.item_label ? r.item_label : "";
		s.sub = r.sub;
		s.sub_label = r.sub_label ? r.sub_label : "";
		s.keys_in_first_item = r.keys_in_first_item;
		s.nth_label = r.nth_label ? r.nth_label : "";
		return s;
	}
	// Without a rule: items that vary in number and carry no key field
	// are told apart by their index, and so are sub-items.
	if (s.keys.empty() && (a.options & ACT_COUNTED)) {
		s.item = numbering::index;
		s.item_label = "item";
	}
	if (s.keys.empty() && a.items2 != 1) {
		s.sub = numbering::index;
		s.sub_label = "sub_item";
	}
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
