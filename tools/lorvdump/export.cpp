/*
 * Narrows a decoded document by time and activity, and turns it into CSV or OpenMetrics text. Both
 * renderers go through collect_rows(), which files each item as a row under its activity's table,
 * while shape_of() settles which fields are labels and which are values. Rows point into the
 * document and the collected host names, so both must stay unchanged until the text is built. The
 * filter edits the document in place and has to run before rendering.
 */
#include "export.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "registry/activity.h"

using json = nlohmann::ordered_json;

// ---------------------------------------------------------------------
// Selection

void apply_filter(json &j, const export_filter &f)
{
	if (!j.is_object() || !j.contains("records"))
		return;
	json kept = json::array();
	for (json &r : j["records"]) {
		// Heads pass whatever the filter says, because the rows after them take their host name
		// and sub-item counts from them.
		if (r.value("type", "") != "head") {
			int64_t t = r.value("timestamp", int64_t{0});
			// Both bounds are inclusive: since 100 and until 200 keep the stamps 100 and 200 and
			// drop 99 and 201.
			if ((f.since && t < *f.since) || (f.until && t > *f.until))
				continue;
			// A record whose activities are all filtered out stays, with an empty data object.
			if (!f.activities.empty() && r.contains("data")) {
				json d = json::object();
				for (auto it = r["data"].begin(); it != r["data"].end(); ++it)
					if (std::find(f.activities.begin(), f.activities.end(), it.key()) !=
					    f.activities.end())
						d[it.key()] = std::move(it.value());
				r["data"] = std::move(d);
			}
		}
		kept.push_back(std::move(r));
	}
	j["records"] = std::move(kept);
}

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
	// Years run from March, so a leap day comes last. For 1970-01-01 y becomes 1969, era 4, yoe
	// 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
	y -= m <= 2;
	// Division truncates toward zero, so negative years are shifted to round down: year -1 gives
	// era -1 and yoe 399.
	const int64_t era = (y >= 0 ? y : y - 399) / 400;
	const unsigned yoe = static_cast<unsigned>(y - era * 400);
	const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
	const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
	return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool leap(int64_t y)
{
	return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned days_in_month(int64_t y, unsigned m)
{
	static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	// m indexes the table and must be 1 to 12; parse_time() checks it first.
	return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Reads exactly n digits at s[pos].
bool digits(std::string_view s, size_t &pos, size_t n, unsigned &out)
{
	if (pos + n > s.size())
		return false;
	out = 0;
	for (size_t i = 0; i < n; ++i) {
		char c = s[pos + i];
		if (c < '0' || c > '9')
			return false;
		out = out * 10 + static_cast<unsigned>(c - '0');
	}
	pos += n;
	return true;
}

bool take(std::string_view s, size_t &pos, char c)
{
	if (pos < s.size() && s[pos] == c) {
		++pos;
		return true;
	}
	return false;
}

} // namespace

// Accepts whole seconds since the epoch, or a date with optional time and zone; without a zone it
// is read as UTC. Trailing characters make the whole string invalid.
std::optional<int64_t> parse_time(std::string_view s)
{
	if (s.empty())
		return std::nullopt;
	// Digits alone are seconds, so "2024" is 2024 seconds after the epoch, not a year. A lone "-"
	// also gets here and fails in from_chars.
	if (s.find_first_not_of("0123456789", s[0] == '-' ? 1 : 0) == std::string_view::npos) {
		int64_t v = 0;
		auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
		if (ec != std::errc() || end != s.data() + s.size())
			return std::nullopt;
		return v;
	}
	size_t pos = 0;
	unsigned y, mo, d, h = 0, mi = 0, sec = 0;
	if (!digits(s, pos, 4, y) || !take(s, pos, '-') || !digits(s, pos, 2, mo) || !take(s, pos, '-') ||
	    !digits(s, pos, 2, d))
		return std::nullopt;
	if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo))
		return std::nullopt;
	if (take(s, pos, 'T') || take(s, pos, ' ')) {
		if (!digits(s, pos, 2, h) || !take(s, pos, ':') || !digits(s, pos, 2, mi))
			return std::nullopt;
		if (take(s, pos, ':') && !digits(s, pos, 2, sec))
			return std::nullopt;
		if (h > 23 || mi > 59 || sec > 59)
			return std::nullopt;
	}
	int64_t offset = 0;
	if (take(s, pos, 'Z')) {
	} else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
		int sign = s[pos++] == '-' ? -1 : 1;
		unsigned oh, om = 0;
		if (!digits(s, pos, 2, oh))
			return std::nullopt;
		// The colon and the minutes are optional: +02, +0200 and +02:00 all give 7200.
		take(s, pos, ':');
		if (pos < s.size() && !digits(s, pos, 2, om))
			return std::nullopt;
		if (oh > 23 || om > 59)
			return std::nullopt;
		offset = sign * (static_cast<int64_t>(oh) * 3600 + om * 60);
	}
	if (pos != s.size())
		return std::nullopt;
	// The offset is how far local time is ahead of UTC, so it is subtracted:
	// 1970-01-02T01:00+01:00 gives 86400 + 3600 - 3600 = 86400.
	return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec - offset;
}

// Case and the A_ prefix are optional: "cpu" is looked up as "A_CPU". A name outside the activity
// table gives nullopt.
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

std::string iso_time(int64_t t)
{
	time_t tt = static_cast<time_t>(t);
	struct tm tm {};
	// gmtime_r fails when the year does not fit in an int; the result is then empty text.
	if (!gmtime_r(&tt, &tm))
		return "";
	char buf[64];
	size_t n = strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
	return std::string(buf, n);
}

std::string csv_field(std::string_view s)
{
	// Only a comma, quote or line break calls for quoting, and inner quotes are doubled: a"b
	// becomes "a""b".
	if (s.find_first_of(",\"\r\n") == std::string_view::npos)
		return std::string(s);
	std::string out = "\"";
	for (char c : s) {
		if (c == '"')
			out += '"';
		out += c;
	}
	out += '"';
	return out;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when it is not one.
size_t utf8_length(std::string_view s, size_t i)
{
	auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
	unsigned char c = b(i);
	if (c < 0x80)
		return 1;
	// Bytes 0x80 to 0xc1 cannot start a sequence and give 0. Those from 0xf5 up get 3 here and are
	// rejected by the next test, which also catches a sequence cut short.
	size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
	if (n == 0 || c > 0xf4 || i + n > s.size())
		return 0;
	for (size_t k = 1; k < n; ++k)
		if ((b(i + k) & 0xc0) != 0x80)
			return 0;
	unsigned char c1 = b(i + 1);
	if ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 >= 0xa0) || (c == 0xf0 && c1 < 0x90) ||
	    (c == 0xf4 && c1 >= 0x90))
		return 0; // overlong, surrogate or beyond U+10FFFF
	return n;
}

} // namespace

std::string label_value(std::string_view s)
{
	std::string out;
	for (size_t i = 0; i < s.size();) {
		size_t n = utf8_length(s, i);
		if (n == 0) {
			out += "\xef\xbf\xbd"; // the exposition is UTF-8: a stray byte becomes U+FFFD
			++i;
			continue;
		}
		char c = s[i];
		if (c == '\\')
			out += "\\\\";
		else if (c == '"')
			out += "\\\"";
		else if (c == '\n')
			out += "\\n";
		else
			out.append(s.substr(i, n));
		i += n;
	}
	return out;
}

namespace {

// ---------------------------------------------------------------------
// Item keys

// How the position of an item or sub-item names it (the activity's
// description says which, item_naming_of).
using numbering = item_numbering;

// What an activity's rows are made of.
struct shape {
	const activity_desc *act = nullptr;
	numbering item = numbering::none;
	std::string item_label;
	numbering sub = numbering::none;
	std::string sub_label;
	bool keys_in_first_item = false;
	std::string nth_label; // "" when the key fields suffice
	std::vector<const field_desc *> keys;   // fields that name the item
	std::vector<const field_desc *> values; // every other field but padding
};

// Keeps pointers to the layout's fields, so a.layout must be set and outlive the shape.
shape shape_of(const activity_desc &a)
{
	shape s;
	s.act = &a;
	for (const field_desc &f : a.layout->fields) {
		if (f.kind == field_kind::pad)
			continue;
		(f.role == field_role::key ? s.keys : s.values).push_back(&f);
	}
	const item_naming n = item_naming_of(a);
	s.item = n.item;
	// These labels may be null pointers, from which no std::string can be built.
	s.item_label = n.item_label ? n.item_label : "";
	s.sub = n.sub;
	s.sub_label = n.sub_label ? n.sub_label : "";
	s.keys_in_first_item = n.keys_in_first_item;
	s.nth_label = n.nth_label ? n.nth_label : "";
	return s;
}

// Processor position 0 is named "all" and the rest shift down by one, so 3 becomes "2"; other
// numberings give the index itself.
std::string position_name(numbering n, size_t i)
{
	if (n == numbering::processor)
		return i == 0 ? "all" : std::to_string(i - 1);
	return std::to_string(i);
}

// Null, strings, arrays and objects give empty text. NaN and infinities are spelled the way
// OpenMetrics writes them.
std::string number_text(const json &v)
{
	if (v.is_number_float()) {
		double d = v.get<double>();
		if (std::isnan(d))
			return "NaN";
		if (std::isinf(d))
			return d > 0 ? "+Inf" : "-Inf";
		return fmt::format("{}", d);
	}
	if (v.is_number() || v.is_boolean())
		return v.dump();
	return "";
}

std::string plain_text(const json &v)
{
	return v.is_string() ? v.get<std::string>() : number_text(v);
}

// One row: an item (or sub-item) of one record.
struct row {
	int64_t timestamp;
	const std::string *host;
	const json *item;                // the item's fields
	std::vector<std::string> labels; // key values, in the order of label_names()
};

// The order must match the one in which collect_rows() pushes labels, since names and values are
// paired by position alone.
std::vector<std::string> label_names(const shape &s)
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

// The activities of a decoded file in the order of its lists, with their
// rows; activities whose items cannot be read are named in notes.
struct table {
	shape sh;
	std::vector<row> rows;
};

struct collected {
	std::vector<std::string> hosts_storage; // stable strings the rows point to
	std::vector<table> tables;
};

// j must hold "file" and "activities" beside "records", as they are read unchecked. A later head
// may add tables after the existing ones, and its host and sub-item counts replace the current
// ones.
void collect_rows(const json &j, collected &c, std::string &notes)
{
	std::map<std::string, size_t> index; // activity name -> table
	std::unordered_set<std::string> noted;
	// Hosts are few (one per head): reserve so that pointers stay valid.
	size_t heads = 1;
	for (const json &r : j["records"])
		heads += r.value("type", "") == "head";
	// One name is pushed for the file and one per head record, so the vector never grows; growth
	// would leave the rows' host pointers dangling.
	c.hosts_storage.reserve(heads);

	auto add_list = [&](const json &acts) {
		for (const json &a : acts) {
			std::string name = a.value("name", "");
			if (index.count(name))
				continue;
			int pos = get_activity_position(a.value("id", 0u), false);
			if (pos < 0 || !activity_table[pos].layout || activity_table[pos].layout->fields.empty())
				continue; // nothing this build can name
			index[name] = c.tables.size();
			c.tables.push_back({shape_of(activity_table[pos]), {}});
		}
	};
	// Sub-items per item, by activity name; a repeated name takes its last entry's value, and a
	// missing count is 1.
	auto items2_of = [](const json &acts) {
		std::map<std::string, uint64_t> m;
		for (const json &a : acts)
			m[a.value("name", "")] = a.value("items2", uint64_t{1});
		return m;
	};

	c.hosts_storage.push_back(j["file"].value("nodename", ""));
	const std::string *host = &c.hosts_storage.back();
	add_list(j["activities"]);
	std::map<std::string, uint64_t> items2 = items2_of(j["activities"]);

	for (const json &r : j["records"]) {
		std::string type = r.value("type", "");
		if (type == "head") {
			c.hosts_storage.push_back(r["file"].value("nodename", ""));
			host = &c.hosts_storage.back();
			add_list(r["activities"]);
			items2 = items2_of(r["activities"]);
			continue;
		}
		if (!r.contains("data"))
			continue;
		int64_t ts = r.value("timestamp", int64_t{0});
		for (auto it = r["data"].begin(); it != r["data"].end(); ++it) {
			auto t = index.find(it.key());
			if (t == index.end())
				continue;
			table &tb = c.tables[t->second];
			const json &items = it.value();
			uint64_t per = items2.count(it.key()) ? items2[it.key()] : 1;
			// per is the divisor below, and an empty list has no items[0] to test.
			if (per == 0 || items.empty())
				continue;
			if (!items[0].is_object()) {
				if (noted.insert(it.key()).second)
					notes += fmt::format("{}: record version unknown to this decoder: not exported\n",
							     it.key());
				continue;
			}
			const shape &s = tb.sh;
			std::map<std::vector<std::string>, size_t> same_keys;
			for (size_t i = 0; i < items.size(); ++i) {
				row rw{ts, host, &items[i], {}};
				// Items and sub-items form one flat list, sub-items running fastest: with per 2,
				// index 5 is item 2, sub-item 1.
				size_t item = i / per, sub = i % per;
				if (s.item != numbering::none)
					rw.labels.push_back(position_name(s.item, item));
				if (s.sub != numbering::none)
					rw.labels.push_back(position_name(s.sub, sub));
				// The names may stand in the first item's sub-items: with per 3, index 7 is
				// sub-item 1 and takes its keys from items[1].
				const json &named = s.keys_in_first_item && sub < items.size() ? items[sub] : items[i];
				size_t first_key = rw.labels.size();
				for (const field_desc *f : s.keys)
					rw.labels.push_back(named.contains(f->name) ? plain_text(named[f->name]) : "");
				if (!s.nth_label.empty()) {
					// Only key fields are compared, not positions: two rows with equal keys in one
					// record get 0 and 1, so their labels differ.
					std::vector<std::string> keys(rw.labels.begin() + static_cast<ptrdiff_t>(first_key),
								      rw.labels.end());
					rw.labels.push_back(std::to_string(same_keys[keys]++));
				}
				tb.rows.push_back(std::move(rw));
			}
		}
	}
}

} // namespace

// ---------------------------------------------------------------------
// CSV

std::string render_csv(const json &j, std::string &notes)
{
	std::string out;
	if (!j.is_object() || !j.contains("records"))
		return out;
	collected c;
	collect_rows(j, c, notes);
	for (const table &t : c.tables) {
		if (t.rows.empty())
			continue;
		std::string line = "activity,timestamp,time,host";
		for (const std::string &n : label_names(t.sh))
			line += "," + csv_field(n);
		for (const field_desc *f : t.sh.values)
			line += "," + csv_field(f->name);
		out += line + "\r\n";
		const std::string act = csv_field(t.sh.act->name);
		for (const row &r : t.rows) {
			line = fmt::format("{},{},{},{}", act, r.timestamp, iso_time(r.timestamp), csv_field(*r.host));
			for (const std::string &l : r.labels)
				line += "," + csv_field(l);
			for (const field_desc *f : t.sh.values) {
				line += ',';
				// The comma is already written, so a field the item lacks leaves an empty cell and
				// later values stay in their columns.
				auto v = r.item->find(f->name);
				if (v != r.item->end())
					line += csv_field(plain_text(*v));
			}
			out += line + "\r\n";
		}
	}
	return out;
}

// ---------------------------------------------------------------------
// OpenMetrics

namespace {

// Unit words of the exposition for the short units of the field lists.
std::string unit_word(std::string_view u)
{
	static const std::pair<std::string_view, std::string_view> words[] = {
		{"kb", "kilobytes"},    {"ms", "milliseconds"}, {"us", "microseconds"},
		{"cs", "centiseconds"}, {"s", "seconds"},       {"b", "bytes"},
		{"khz", "kilohertz"},   {"ma", "milliamperes"},
	};
	for (const auto &[abbr, word] : words)
		if (u == abbr)
			return std::string(word);
	return std::string(u);
}

// Colons survive only on request, since metric names allow them and label names do not. A leading
// digit gets an underscore before it: "5min" becomes "_5min".
std::string sanitize(std::string_view s, bool colon)
{
	std::string out;
	for (char c : s) {
		bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
			  (colon && c == ':');
		out += ok ? c : '_';
	}
	if (out.empty() || (out[0] >= '0' && out[0] <= '9'))
		out.insert(out.begin(), '_');
	return out;
}

// A suffix that is the whole string does not count, so family_name() never strips a field down to
// nothing.
bool ends_with(std::string_view s, std::string_view suffix)
{
	return s.size() > suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The family name of a field, and its unit word ("" when it has none).
std::string family_name(const activity_desc &a, const field_desc &f, std::string &unit)
{
	std::string act = a.name;
	if (act.rfind("A_", 0) == 0)
		act.erase(0, 2);
	for (char &ch : act)
		if (ch >= 'A' && ch <= 'Z')
			ch = static_cast<char>(ch - 'A' + 'a');
	std::string field = f.name;
	unit = sanitize(unit_word(f.unit), false);
	// sanitize() makes "_" of an empty unit, which has to be cleared again here.
	if (std::string_view(f.unit).empty())
		unit.clear();
	// Cutting either form first keeps the unit from standing twice: "free_kilobytes" does not gain
	// a second "_kilobytes".
	if (!unit.empty()) {
		// "huge_free_kb" in kilobytes is lorv_huge_huge_free_kilobytes.
		for (std::string_view suffix : {std::string("_") + f.unit, "_" + unit})
			if (ends_with(field, suffix)) {
				field.erase(field.size() - suffix.size());
				break;
			}
		field += "_" + unit;
	}
	return sanitize("lorv_" + act + "_" + field, true);
}

} // namespace

// Writes one family per value field with all its series inside, because the format wants the
// samples of a family together.
std::string render_openmetrics(const json &j, std::string &notes)
{
	std::string out;
	if (j.is_object() && j.contains("records")) {
		collected c;
		collect_rows(j, c, notes);
		std::unordered_set<std::string> families;
		for (const table &t : c.tables) {
			if (t.rows.empty())
				continue;
			// The series of the activity, in order of first appearance,
			// each with its rows in time order; a time stamp that does not
			// move forward within a series is left out.
			std::vector<std::string> names = label_names(t.sh);
			std::vector<std::string> label_names_ok;
			for (const std::string &n : names)
				label_names_ok.push_back(sanitize(n, false));
			struct series {
				std::string labels;
				std::vector<size_t> rows;
			};
			std::vector<series> all;
			std::unordered_map<std::string, size_t> by_labels;
			for (size_t i = 0; i < t.rows.size(); ++i) {
				const row &r = t.rows[i];
				// The label text doubles as the series key, so rows with equal labels join even
				// across heads.
				std::string l = "host=\"" + label_value(*r.host) + "\"";
				for (size_t k = 0; k < r.labels.size(); ++k)
					l += "," + label_names_ok[k] + "=\"" + label_value(r.labels[k]) + "\"";
				auto [it, fresh] = by_labels.emplace(l, all.size());
				if (fresh)
					all.push_back({l, {}});
				all[it->second].rows.push_back(i);
			}
			size_t dropped = 0;
			for (series &s : all) {
				// The sort is stable, so among equal stamps the row read first is kept: 10, 30,
				// 20, 20 becomes 10, 20, 30 with one dropped.
				std::stable_sort(s.rows.begin(), s.rows.end(), [&](size_t a, size_t b) {
					return t.rows[a].timestamp < t.rows[b].timestamp;
				});
				std::vector<size_t> kept;
				for (size_t i : s.rows)
					if (kept.empty() || t.rows[i].timestamp > t.rows[kept.back()].timestamp)
						kept.push_back(i);
				dropped += s.rows.size() - kept.size();
				s.rows = std::move(kept);
			}
			if (dropped)
				notes += fmt::format("{}: {} samples left out: their time stamps repeat or go back\n",
						     t.sh.act->name, dropped);

			for (const field_desc *f : t.sh.values) {
				if (f->kind == field_kind::text)
					continue; // text that names nothing is no metric
				std::string unit;
				std::string family = family_name(*t.sh.act, *f, unit);
				// The set spans all activities, as a family may be declared only once; a later
				// field with the same name is left out.
				if (!families.insert(family).second)
					continue;
				bool counter = f->role == field_role::counter;
				out += fmt::format("# TYPE {} {}\n", family, counter ? "counter" : "gauge");
				if (!unit.empty())
					out += fmt::format("# UNIT {} {}\n", family, unit);
				out += fmt::format("# HELP {} {} {}\n", family, t.sh.act->name, f->name);
				// A counter's samples carry the _total suffix, while its TYPE, UNIT and HELP lines
				// name the bare family.
				std::string sample = counter ? family + "_total" : family;
				for (const series &s : all)
					for (size_t i : s.rows) {
						const row &r = t.rows[i];
						auto v = r.item->find(f->name);
						if (v == r.item->end())
							continue;
						out += fmt::format("{}{{{}}} {} {}\n", sample, s.labels, number_text(*v),
								   r.timestamp);
					}
			}
		}
	}
	// The format requires this closing line, so it is written even when there was nothing to
	// export.
	out += "# EOF\n";
	return out;
}
