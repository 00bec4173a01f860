// Every field of every description has what the readers need: a role, a
// unit, export columns where the exports show it (a family named after its
// unit, a conversion from the recorded unit), and every activity of more
// than one item a way to tell its items apart.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "registry/descriptions.h"
#include "tools/lorvdump/metric_map.h"

namespace {

bool is_snake_case(std::string_view s)
{
	for (char c : s)
		if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
			return false;
	return !s.empty();
}

bool ends_with(std::string_view s, std::string_view tail)
{
	return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The recorded unit each conversion starts from, from what the conversion
// does (ticks divided by the tick rate, kilobytes times 1024, ...).
const char *recorded_unit_of(export_conv c)
{
	switch (c) {
	case export_conv::ticks:
		return "ticks";
	case export_conv::kib:
		return "kb";
	case export_conv::sectors:
		return "sectors";
	case export_conv::ms:
		return "ms";
	case export_conv::us:
		return "us";
	case export_conv::cs:
		return "cs";
	case export_conv::hundredths:
		return "hundredths";
	case export_conv::hundredth_pct:
		return "hundredth_pct";
	case export_conv::centimhz:
		return "centimhz";
	case export_conv::mbps:
		return "mbps";
	case export_conv::milli:
		return "ma";
	case export_conv::none:
	case export_conv::duplex:
		break;
	}
	return nullptr;
}

TEST(Descriptions, EveryFieldHasWhatTheReadersNeed)
{
	for (const activity_description &a : activity_descriptions) {
		ASSERT_NE(a.layout, nullptr) << a.name;
		for (const field_desc &f : a.layout->fields) {
			if (f.kind == field_kind::pad)
				continue;
			SCOPED_TRACE(std::string(a.name) + "." + f.name);
			ASSERT_NE(f.unit, nullptr);
			const field_export &e = f.exported;
			if (f.kind == field_kind::text) {
				EXPECT_EQ(f.role, field_role::key) << "a text names its item";
			}
			if (f.role == field_role::key) {
				EXPECT_EQ(e.family, nullptr) << "a key is a label, not a value";
				continue;
			}
			// Every value is exported, in a family of this program...
			ASSERT_NE(e.family, nullptr) << "no export columns";
			EXPECT_EQ(e.key_label, nullptr);
			std::string name = e.family;
			EXPECT_TRUE(is_snake_case(name) && name.rfind("lorv_", 0) == 0) << name;
			EXPECT_FALSE(ends_with(name, "_total") || ends_with(name, "_info")) << name;
			ASSERT_NE(e.unit, nullptr);
			ASSERT_NE(e.help, nullptr);
			EXPECT_NE(*e.help, '\0');
			// ...named after its unit...
			if (*e.unit) {
				EXPECT_TRUE(ends_with(name, std::string("_") + e.unit))
					<< name << " in " << e.unit;
			}
			// ...converted from the unit the field is recorded in.
			if (const char *from = recorded_unit_of(e.conv)) {
				EXPECT_STREQ(f.unit, from);
			} else if (e.conv == export_conv::none && *e.unit) {
				EXPECT_STREQ(f.unit, e.unit);
			}
			if (e.conv == export_conv::duplex) {
				EXPECT_EQ(f.role, field_role::gauge);
			}
			EXPECT_EQ(e.label == nullptr, e.value == nullptr);
		}
	}
}

// The fields of one family are one quantity: one type, unit and help, and
// told apart by the value of one label.
TEST(Descriptions, FieldsOfAFamilyAgree)
{
	struct family {
		field_role role;
		std::string unit, help, label;
		std::set<std::string> values;
		std::string activity;
	};
	std::map<std::string, family> seen;
	for (const activity_description &a : activity_descriptions)
		for (const field_desc &f : a.layout->fields) {
			const field_export &e = f.exported;
			if (!e.family)
				continue;
			SCOPED_TRACE(std::string(a.name) + "." + f.name);
			auto [it, fresh] = seen.try_emplace(
				e.family, family{f.role, e.unit, e.help, e.label ? e.label : "", {}, a.name});
			family &fam = it->second;
			EXPECT_TRUE(fresh || fam.activity == a.name) << e.family << " of two activities";
			EXPECT_EQ(f.role, fam.role);
			EXPECT_EQ(e.unit, fam.unit);
			EXPECT_EQ(e.help, fam.help);
			EXPECT_EQ(e.label ? e.label : "", fam.label);
			EXPECT_TRUE(fam.values.insert(e.value ? e.value : "").second)
				<< e.family << " twice with the same labels";
		}
}

// An activity of several items names them: by processor, by index, or by
// key fields, each of which the exports turn into a label.
TEST(Descriptions, ItemsOfAnActivityAreToldApart)
{
	for (const activity_description &a : activity_descriptions) {
		SCOPED_TRACE(a.name);
		const item_naming n = item_naming_of(a);
		size_t keys = 0, labelled = 0;
		for (const field_desc &f : a.layout->fields)
			if (f.kind != field_kind::pad && f.role == field_role::key) {
				++keys;
				labelled += f.exported.key_label != nullptr;
			}
		if (a.counted) {
			EXPECT_TRUE(n.item != item_numbering::none || keys > 0);
			// The exports label processors themselves and name the
			// other items by their labelled keys.
			if (n.item != item_numbering::processor) {
				EXPECT_GT(labelled, 0u);
			}
		} else {
			EXPECT_EQ(a.items_max, 1);
		}
		if (a.sub_items) {
			EXPECT_TRUE(n.sub != item_numbering::none || n.keys_in_first_item || labelled > 0);
		}
		if (n.item != item_numbering::none) {
			EXPECT_NE(n.item_label, nullptr);
		}
		if (n.sub != item_numbering::none) {
			EXPECT_NE(n.sub_label, nullptr);
		}
		if (n.first_sub_is_sum) {
			EXPECT_TRUE(a.sub_items);
		}
	}
}

// The exposition lists each family once.
TEST(Descriptions, FamiliesAreUniqueAndNamedAfterTheirUnits)
{
	std::set<std::string> names;
	for (const metric_family *f : metric_families()) {
		SCOPED_TRACE(f->name);
		EXPECT_TRUE(names.insert(f->name).second);
		std::string n = f->name, u = f->unit;
		if (!u.empty()) {
			ASSERT_GT(n.size(), u.size() + 1);
			EXPECT_EQ(n.substr(n.size() - u.size() - 1), "_" + u);
		}
		EXPECT_FALSE(n.size() > 6 && n.substr(n.size() - 6) == "_total");
	}
}

} // namespace
