// lorvdump --csv and --openmetrics on files written by the data-file
// writer with known values: one row per item per record, the keys of the
// items, selection by activity and time, escaping of text, the structure
// of the exposition, and the exit statuses of every mode on complete, torn
// and foreign files.  Values are compared with what lorvdump --json reads.
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lorvdump/export_support.h"
#include "tests/support/kernel_roles.h"
#include "tests/support/e2e.h"

using namespace dft;
using namespace export_support;
using nlohmann::json;

namespace {

run_result lorvdump(std::vector<std::string> args, const std::string &path)
{
	args.insert(args.begin(), "lorvdump");
	args.push_back(path);
	return run_isolated(args);
}

json as_json(const run_result &r)
{
	return json::parse(r.out, nullptr, false);
}

// ---------------------------------------------------------------------
// A strict RFC 4180 reader: CR LF line ends, quoted fields with doubled
// quotes; ok is false on anything else.

std::vector<std::vector<std::string>> parse_csv(const std::string &s, bool &ok)
{
	std::vector<std::vector<std::string>> rows;
	std::vector<std::string> row;
	std::string field;
	ok = true;
	size_t i = 0;
	while (i < s.size()) {
		if (s[i] == '"') {
			++i;
			for (;;) {
				if (i >= s.size()) {
					ok = false;
					return rows;
				}
				if (s[i] == '"') {
					if (i + 1 < s.size() && s[i + 1] == '"') {
						field += '"';
						i += 2;
						continue;
					}
					++i;
					break;
				}
				field += s[i++];
			}
		} else {
			while (i < s.size() && s[i] != ',' && s[i] != '\r' && s[i] != '\n') {
				if (s[i] == '"')
					ok = false;
				field += s[i++];
			}
		}
		if (i < s.size() && s[i] == ',') {
			row.push_back(std::move(field));
			field.clear();
			++i;
		} else if (s.compare(i, 2, "\r\n") == 0) {
			row.push_back(std::move(field));
			field.clear();
			rows.push_back(std::move(row));
			row.clear();
			i += 2;
		} else {
			ok = false; // a bare LF or CR, or text after a closing quote
			return rows;
		}
	}
	if (!row.empty() || !field.empty())
		ok = false; // the last line has no CR LF
	return rows;
}

// The blocks of a CSV export: activity -> header and rows.
struct csv_block {
	std::vector<std::string> header;
	std::vector<std::vector<std::string>> rows;
};

std::vector<std::pair<std::string, csv_block>> csv_blocks(const std::string &text)
{
	bool ok = false;
	auto rows = parse_csv(text, ok);
	EXPECT_TRUE(ok) << text;
	std::vector<std::pair<std::string, csv_block>> blocks;
	for (auto &r : rows) {
		if (!r.empty() && r[0] == "activity") {
			blocks.push_back({"", {r, {}}});
			continue;
		}
		if (blocks.empty()) {
			ADD_FAILURE() << "a row before any header row";
			continue;
		}
		EXPECT_EQ(r.size(), blocks.back().second.header.size()) << "a row of another width";
		if (blocks.back().first.empty())
			blocks.back().first = r.empty() ? "" : r[0];
		EXPECT_EQ(r.empty() ? "" : r[0], blocks.back().first) << "a row of another activity in a block";
		blocks.back().second.rows.push_back(std::move(r));
	}
	return blocks;
}

// ---------------------------------------------------------------------
// An OpenMetrics reader that checks what the exposition must hold to
// be backfilled: metadata before samples, families contiguous, counter
// samples ending in _total, time stamps rising within a series, # EOF
// last.

struct om_sample {
	std::map<std::string, std::string> labels;
	std::string value;
	int64_t timestamp;
};
struct om_family {
	std::string name, type, unit, help;
	std::vector<om_sample> samples;
};

std::string unescape_label(const std::string &s, size_t &i, bool &ok)
{
	std::string out;
	for (; i < s.size() && s[i] != '"'; ++i) {
		if (s[i] == '\n') {
			ok = false;
			return out;
		}
		if (s[i] != '\\') {
			out += s[i];
			continue;
		}
		if (++i >= s.size()) {
			ok = false;
			return out;
		}
		if (s[i] == 'n')
			out += '\n';
		else if (s[i] == '\\' || s[i] == '"')
			out += s[i];
		else
			ok = false;
	}
	if (i >= s.size())
		ok = false;
	++i;
	return out;
}

std::vector<om_family> parse_om(const std::string &text)
{
	std::vector<om_family> fams;
	std::set<std::string> seen;
	std::map<std::string, int64_t> last_ts; // series -> time stamp
	bool eof = false;
	size_t at = 0;
	while (at < text.size()) {
		size_t nl = text.find('\n', at);
		if (nl == std::string::npos) {
			ADD_FAILURE() << "the last line has no newline";
			break;
		}
		std::string line = text.substr(at, nl - at);
		at = nl + 1;
		if (eof) {
			ADD_FAILURE() << "text after # EOF: " << line;
			break;
		}
		if (line == "# EOF") {
			eof = true;
			continue;
		}
		if (line.rfind("# ", 0) == 0) {
			std::istringstream in(line.substr(2));
			std::string kind, name, rest;
			in >> kind >> name;
			std::getline(in >> std::ws, rest);
			if (fams.empty() || fams.back().name != name) {
				EXPECT_TRUE(seen.insert(name).second) << "family " << name << " is not contiguous";
				EXPECT_TRUE(fams.empty() || !fams.back().type.empty());
				fams.push_back({name, "", "", "", {}});
			}
			EXPECT_TRUE(fams.back().samples.empty()) << "metadata after samples: " << line;
			if (kind == "TYPE")
				fams.back().type = rest;
			else if (kind == "UNIT")
				fams.back().unit = rest;
			else if (kind == "HELP")
				fams.back().help = rest;
			else
				ADD_FAILURE() << "unknown line " << line;
			continue;
		}
		size_t brace = line.find('{');
		if (brace == std::string::npos || fams.empty()) {
			ADD_FAILURE() << "sample outside a family or without labels: " << line;
			continue;
		}
		om_family &f = fams.back();
		std::string name = line.substr(0, brace);
		EXPECT_EQ(name, f.type == "counter" ? f.name + "_total" : f.type == "info" ? f.name + "_info" : f.name)
			<< line;
		// A family with a unit is named after it.
		if (!f.unit.empty()) {
			EXPECT_GT(f.name.size(), f.unit.size() + 1) << line;
			EXPECT_EQ(f.name.substr(f.name.size() - f.unit.size() - 1), "_" + f.unit) << line;
		}
		om_sample s;
		size_t i = brace + 1;
		bool ok = true;
		while (ok && i < line.size() && line[i] != '}') {
			size_t eq = line.find("=\"", i);
			if (eq == std::string::npos) {
				ok = false;
				break;
			}
			std::string ln = line.substr(i, eq - i);
			i = eq + 2;
			s.labels[ln] = unescape_label(line, i, ok);
			if (i < line.size() && line[i] == ',')
				++i;
		}
		if (!ok || i >= line.size()) {
			ADD_FAILURE() << "bad labels: " << line;
			continue;
		}
		std::istringstream rest(line.substr(i + 1));
		rest >> s.value >> s.timestamp;
		EXPECT_FALSE(rest.fail()) << "no value and time stamp: " << line;
		std::string series = line.substr(0, i);
		auto it = last_ts.find(series);
		if (it != last_ts.end()) {
			EXPECT_GT(s.timestamp, it->second) << "time stamps of " << series << " do not rise";
		}
		last_ts[series] = s.timestamp;
		f.samples.push_back(std::move(s));
	}
	EXPECT_TRUE(eof) << "no # EOF at the end";
	return fams;
}

const om_family *family(const std::vector<om_family> &fams, const std::string &name)
{
	for (const om_family &f : fams)
		if (f.name == name)
			return &f;
	return nullptr;
}

// The activity a family of the crafted files comes from, by its name
// ("" for the host's info metric).  The more specific prefixes first.
std::string family_activity(const om_family &f)
{
	static const std::pair<const char *, const char *> prefixes[] = {
		{"lorv_host", ""},
		{"lorv_cpu_frequency_hertz", "A_PWR_CPU"},
		{"lorv_cpu_frequency_state", "A_PWR_FREQ"},
		{"lorv_cpu_", "A_CPU"},
		{"lorv_context_switches", "A_PCSW"},
		{"lorv_forks", "A_PCSW"},
		{"lorv_interrupts", "A_IRQ"},
		{"lorv_memory_huge_pages_", "A_HUGE"},
		{"lorv_memory_", "A_MEMORY"},
		{"lorv_filesystem_", "A_FS"},
		{"lorv_hwmon_fan_", "A_PWR_FAN"},
		{"lorv_usb_", "A_PWR_USB"},
	};
	for (const auto &[prefix, act] : prefixes)
		if (f.name.rfind(prefix, 0) == 0)
			return act;
	ADD_FAILURE() << "family of no known activity: " << f.name;
	return "?";
}


// The key columns, or labels besides host, of an activity of the crafted
// file, and their values for record i.
struct key_case {
	uint32_t id;
	std::vector<std::string> names;
	std::vector<std::string> (*values)(size_t i);
};

std::string cpu_of(size_t item)
{
	return item == 0 ? "all" : std::to_string(item - 1);
}

const key_case key_cases[] = {
	{A_CPU, {"cpu"}, [](size_t i) { return std::vector<std::string>{cpu_of(i)}; }},
	{A_PCSW, {}, [](size_t) { return std::vector<std::string>{}; }},
	// Sub-item k of item r is named by sub-item k of the first item.
	{A_IRQ, {"cpu", "irq_name"},
	 [](size_t i) { return std::vector<std::string>{cpu_of(i / 3), irq_names[i % 3]}; }},
	{A_MEMORY, {}, [](size_t) { return std::vector<std::string>{}; }},
	{A_FS, {"device_name", "mount_dir"},
	 [](size_t i) {
		 return std::vector<std::string>{fs_items[i].device_shown, fs_items[i].mount_shown};
	 }},
};

std::string cell(const json &v)
{
	return v.is_string() ? v.get<std::string>() : v.dump();
}

std::vector<const json *> samples_of(const json &dump)
{
	std::vector<const json *> out;
	for (const json &r : dump["records"])
		if (r.contains("data"))
			out.push_back(&r);
	return out;
}

TEST(Export, CsvHasOneRowPerItemPerRecordWithItsKeys)
{
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	craft(path, {T0, T0 + 60, T0 + 120});
	json dump = dump_json(path);
	ASSERT_TRUE(dump.is_object());
	std::vector<const json *> samples = samples_of(dump);
	ASSERT_EQ(samples.size(), 3u);

	run_result r = lorvdump({"--csv"}, path);
	ASSERT_EQ(r.status, 0) << r.err;
	auto blocks = csv_blocks(r.out);
	ASSERT_EQ(blocks.size(), std::size(key_cases));
	struct utsname u;
	uname(&u);
	for (size_t b = 0; b < blocks.size(); ++b) {
		const key_case &kc = key_cases[b];
		const activity_desc &a = activity(kc.id);
		SCOPED_TRACE(a.name);
		const auto &[name, block] = blocks[b];
		EXPECT_EQ(name, a.name);
		std::vector<std::string> header = {"activity", "timestamp", "time", "host"};
		header.insert(header.end(), kc.names.begin(), kc.names.end());
		std::vector<const field_desc *> values;
		for (const field_desc &f : a.layout->fields)
			if (f.kind != field_kind::pad && f.role != field_role::key) {
				header.push_back(f.name);
				values.push_back(&f);
			}
		EXPECT_EQ(block.header, header);

		size_t row = 0;
		for (const json *s : samples) {
			const json &items = (*s)["data"][a.name];
			for (size_t i = 0; i < items.size(); ++i, ++row) {
				ASSERT_LT(row, block.rows.size());
				const auto &cells = block.rows[row];
				int64_t ts = (*s)["timestamp"];
				EXPECT_EQ(cells[1], std::to_string(ts));
				EXPECT_EQ(cells[3], u.nodename);
				std::vector<std::string> keys = kc.values(i);
				for (size_t k = 0; k < keys.size(); ++k)
					EXPECT_EQ(cells[4 + k], keys[k]) << "key " << kc.names[k] << " of row " << row;
				for (size_t v = 0; v < values.size(); ++v)
					EXPECT_EQ(cells[4 + keys.size() + v], cell(items[i][values[v]->name]))
						<< values[v]->name << " of row " << row;
			}
		}
		EXPECT_EQ(row, block.rows.size());
	}
	// The time in ISO 8601 UTC.
	EXPECT_EQ(blocks[0].second.rows[0][2], "2023-11-14T22:13:20Z");
	EXPECT_EQ(blocks[0].second.rows.back()[2], "2023-11-14T22:15:20Z");
}

// Text that needs quoting and escaping: a line break and a stray byte as
// \xHH, a backslash doubled, then RFC 4180 quotes in CSV and the
// exposition's backslash escapes in label values.
TEST(Export, TextIsEscaped)
{
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	craft(path, {T0});

	run_result csv = lorvdump({"--csv", "-a", "A_FS"}, path);
	ASSERT_EQ(csv.status, 0) << csv.err;
	EXPECT_NE(csv.out.find(",\"q\"\"b\\\\s\\x0al\",\"/mnt/a,b \"\"c\"\"\","), std::string::npos)
		<< csv.out;
	EXPECT_NE(csv.out.find(",/dev/sda1,/,"), std::string::npos) << csv.out;

	run_result om = lorvdump({"--openmetrics", "-a", "A_FS"}, path);
	ASSERT_EQ(om.status, 0) << om.err;
	EXPECT_NE(om.out.find("device=\"q\\\"b\\\\\\\\s\\\\x0al\",mountpoint=\"/mnt/a,b \\\"c\\\"\"}"),
		  std::string::npos)
		<< om.out;
	auto fams = parse_om(om.out);
	const om_family *size = family(fams, "lorv_filesystem_size_bytes");
	ASSERT_NE(size, nullptr);
	ASSERT_EQ(size->samples.size(), 3u);
	EXPECT_EQ(size->samples[1].labels.at("device"), fs_items[1].device_shown);
	EXPECT_EQ(size->samples[1].labels.at("mountpoint"), fs_items[1].mount_shown);

	// The stray byte is shown as \xff in both, which keeps the exposition
	// UTF-8.
	EXPECT_NE(csv.out.find(",/dev/sdb1,/mnt/\\xff,"), std::string::npos) << csv.out;
	EXPECT_NE(om.out.find("mountpoint=\"/mnt/\\\\xff\"}"), std::string::npos) << om.out;
}

// The exposition in Prometheus conventions, on the crafted file whose
// values are known (activity id x 100000 + sample x 1000 + record x 20 +
// the field's position in its list, from 1): names, types and units, the
// labels of the items, the values in base units, the aggregates left out.
TEST(Export, OpenMetricsInPrometheusConventions)
{
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	craft(path, {T0, T0 + 60, T0 + 120});
	json dump = dump_json(path);
	ASSERT_TRUE(dump.is_object());
	const std::string host = dump["file"]["nodename"];

	run_result r = lorvdump({"--openmetrics"}, path);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	auto fams = parse_om(r.out);

	using labels = std::map<std::string, std::string>;
	struct expected {
		const char *family, *type, *unit;
		size_t series;
		labels l;                      // besides host
		std::vector<std::string> values; // at T0, T0 + 60, T0 + 120
	};
	const expected cases[] = {
		// 100 ticks a second; cpu 0 is record 1, cpu 1 record 2; user is
		// field 1, idle 4, steal 6, softirq 8, guest 9, guest_nice 10.
		{"lorv_cpu_seconds", "counter", "seconds", 16, {{"cpu", "0"}, {"mode", "user"}},
		 {"1000.21", "1010.21", "1020.21"}},
		{"lorv_cpu_seconds", "counter", "seconds", 16, {{"cpu", "1"}, {"mode", "idle"}},
		 {"1000.44", "1010.44", "1020.44"}},
		{"lorv_cpu_seconds", "counter", "seconds", 16, {{"cpu", "1"}, {"mode", "steal"}},
		 {"1000.46", "1010.46", "1020.46"}},
		{"lorv_cpu_seconds", "counter", "seconds", 16, {{"cpu", "0"}, {"mode", "softirq"}},
		 {"1000.28", "1010.28", "1020.28"}},
		{"lorv_cpu_guest_seconds", "counter", "seconds", 4, {{"cpu", "0"}, {"mode", "user"}},
		 {"1000.29", "1010.29", "1020.29"}},
		{"lorv_cpu_guest_seconds", "counter", "seconds", 4, {{"cpu", "1"}, {"mode", "nice"}},
		 {"1000.5", "1010.5", "1020.5"}},
		{"lorv_context_switches", "counter", "", 1, {}, {"200001", "201001", "202001"}},
		{"lorv_forks", "counter", "", 1, {}, {"200002", "201002", "202002"}},
		// Record (item, sub-item) is item x 3 + sub-item: cpu 0 is item 1,
		// timer sub-item 1; cpu 1 item 2, eth0 sub-item 2.
		{"lorv_interrupts", "counter", "", 4, {{"cpu", "0"}, {"interrupt", "timer"}},
		 {"300081", "301081", "302081"}},
		{"lorv_interrupts", "counter", "", 4, {{"cpu", "1"}, {"interrupt", "eth0"}},
		 {"300161", "301161", "302161"}},
		// Kilobytes: 700001 x 1024 = 716801024; mem_available is field 17.
		{"lorv_memory_free_bytes", "gauge", "bytes", 1, {}, {"716801024", "717825024", "718849024"}},
		{"lorv_memory_available_bytes", "gauge", "bytes", 1, {}, {"716817408", "717841408", "718865408"}},
		{"lorv_filesystem_size_bytes", "gauge", "bytes", 3, {{"device", fs_items[0].device}, {"mountpoint", "/"}},
		 {"3700001", "3701001", "3702001"}},
		{"lorv_filesystem_files_free", "gauge", "", 3,
		 {{"device", fs_items[2].device}, {"mountpoint", fs_items[2].mount_shown}},
		 {"3700045", "3701045", "3702045"}},
		{"lorv_host", "info", "", 1,
		 {{"processors", "2"},
		  {"ticks_per_second", "100"},
		  {"sysname", dump["file"]["sysname"]},
		  {"release", dump["file"]["release"]},
		  {"machine", dump["file"]["machine"]}},
		 {"1", "1", "1"}},
	};
	for (const expected &e : cases) {
		SCOPED_TRACE(e.family);
		const om_family *f = family(fams, e.family);
		ASSERT_NE(f, nullptr) << r.out.substr(0, 2000);
		EXPECT_EQ(f->type, e.type);
		EXPECT_EQ(f->unit, e.unit);
		labels want = e.l;
		want["host"] = host;
		std::vector<std::string> got;
		std::set<labels> series;
		for (const om_sample &s : f->samples) {
			series.insert(s.labels);
			if (s.labels == want)
				got.push_back(s.value);
		}
		EXPECT_EQ(got, e.values);
		EXPECT_EQ(series.size(), e.series);
	}

	// Every name snake_case; _total only on counters (the parser checks
	// their samples end with it); no aggregate inside a family.
	for (const om_family &f : fams) {
		SCOPED_TRACE(f.name);
		EXPECT_EQ(f.name.rfind("lorv_", 0), 0u);
		EXPECT_EQ(f.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos);
		EXPECT_FALSE(f.name.size() > 6 && f.name.substr(f.name.size() - 6) == "_total");
		EXPECT_FALSE(f.help.empty());
		for (const om_sample &s : f.samples) {
			EXPECT_NE(s.labels.count("cpu") ? s.labels.at("cpu") : "", "all");
			EXPECT_NE(s.labels.count("interrupt") ? s.labels.at("interrupt") : "", "sum");
		}
	}
}

// A 32-bit value that stands at 4294967295 saturated: it is left out of
// its series rather than shown as a counter that stopped.
TEST(Export, OpenMetricsLeavesOutSaturatedValues)
{
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	select_only({{A_PCSW}});
	int fd = create_output_file(path.c_str());
	const uint64_t forks[] = {4294967294u, 4294967295u, 4294967295u};
	for (int s = 0; s < 3; ++s) {
		fill(s);
		activity_desc &a = activity(A_PCSW);
		set_field_int(*a.layout, a.buffer, "processes_created", forks[s]);
		fill_sample_header();
		current_sample_header.timestamp = T0 + 60 * s;
		write_sample(fd);
	}
	close(fd);
	run_result r = lorvdump({"--openmetrics"}, path);
	ASSERT_EQ(r.status, 0) << r.err;
	auto fams = parse_om(r.out);
	const om_family *f = family(fams, "lorv_forks");
	ASSERT_NE(f, nullptr);
	ASSERT_EQ(f->samples.size(), 1u);
	EXPECT_EQ(f->samples[0].value, "4294967294");
	// The 64-bit field beside it is whole in every sample.
	const om_family *cs = family(fams, "lorv_context_switches");
	ASSERT_NE(cs, nullptr);
	EXPECT_EQ(cs->samples.size(), 3u);
}

// Two samples in the same second: within a series a time stamp must rise,
// so the second is left out, with a note.
TEST(Export, OpenMetricsLeavesOutTimeStampsThatDoNotRise)
{
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	craft(path, {T0, T0, T0 - 60, T0 + 60});
	run_result r = lorvdump({"--openmetrics", "-a", "A_PCSW"}, path);
	ASSERT_EQ(r.status, 0) << r.err;
	auto fams = parse_om(r.out); // fails on a repeated time stamp
	const om_family *f = family(fams, "lorv_context_switches");
	ASSERT_NE(f, nullptr);
	std::vector<int64_t> ts;
	for (const om_sample &s : f->samples)
		ts.push_back(s.timestamp);
	EXPECT_EQ(ts, (std::vector<int64_t>{T0 - 60, T0, T0 + 60}));
	// Two families of one series each: a sample of each, and the host's
	// info metric.
	EXPECT_NE(r.err.find("3 samples left out: their time stamps repeat or go back"), std::string::npos) << r.err;
}

// Items whose key fields repeat within a record (the fans of one chip,
// two devices of one kind on a bus) are numbered among their equals, so
// that every item is a series of its own.
TEST(Export, ItemsSharingTheirKeysAreNumbered)
{
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	select_only({{A_PWR_FAN, 3}, {A_PWR_USB, 2}});
	int fd = create_output_file(path.c_str());
	const char *chips[] = {"it8728-isa-0290", "it8728-isa-0290", "nct6775-isa-0a20"};
	for (int s = 0; s < 2; ++s) {
		fill(s);
		activity_desc &fan = activity(A_PWR_FAN), &usb = activity(A_PWR_USB);
		for (int i = 0; i < 3; ++i)
			put_text(*fan.layout, static_cast<char *>(fan.buffer) + i * fan.item_size, "chip_name", chips[i]);
		for (int i = 0; i < 2; ++i) {
			void *rec = static_cast<char *>(usb.buffer) + i * usb.item_size;
			for (const field_desc &f : usb.layout->fields)
				if (f.role == field_role::key && f.kind != field_kind::text)
					set_field_int(*usb.layout, rec, f.name, 1);
				else if (f.role == field_role::key)
					put_text(*usb.layout, rec, f.name, "same");
		}
		fill_sample_header();
		current_sample_header.timestamp = T0 + 60 * s;
		write_sample(fd);
	}
	close(fd);

	struct numbered {
		const char *activity, *label;
		std::vector<std::string> nth; // per item
	};
	const numbered cases[] = {
		{"A_PWR_FAN", "sensor", {"0", "1", "0"}},
		{"A_PWR_USB", "instance", {"0", "1"}},
	};
	run_result csv = lorvdump({"--csv"}, path);
	ASSERT_EQ(csv.status, 0) << csv.err;
	auto blocks = csv_blocks(csv.out);
	run_result om = lorvdump({"--openmetrics"}, path);
	ASSERT_EQ(om.status, 0) << om.err;
	EXPECT_TRUE(om.err.empty()) << om.err; // nothing left out
	auto fams = parse_om(om.out);
	run_result text = lorvdump({}, path);
	ASSERT_EQ(text.status, 0) << text.err;
	for (const numbered &c : cases) {
		SCOPED_TRACE(c.activity);
		// The text names the items as the tables do.
		EXPECT_NE(text.out.find(std::string(c.activity) + "[1] "), std::string::npos);
		EXPECT_NE(text.out.find(std::string(" ") + c.label + "=1: "), std::string::npos) << text.out;
		const csv_block *b = nullptr;
		for (const auto &[name, block] : blocks)
			b = name == c.activity ? &block : b;
		ASSERT_NE(b, nullptr);
		auto col = std::find(b->header.begin(), b->header.end(), c.label);
		ASSERT_NE(col, b->header.end());
		ASSERT_EQ(b->rows.size(), 2 * c.nth.size());
		for (size_t r = 0; r < b->rows.size(); ++r)
			EXPECT_EQ(b->rows[r][static_cast<size_t>(col - b->header.begin())], c.nth[r % c.nth.size()]);
		for (const om_family &f : fams)
			if (family_activity(f) == c.activity) {
				std::set<std::map<std::string, std::string>> series;
				for (const om_sample &s : f.samples) {
					series.insert(s.labels);
					EXPECT_EQ(s.labels.count(c.label), 1u) << f.name;
				}
				EXPECT_EQ(series.size(), c.nth.size()) << f.name;
				EXPECT_EQ(f.samples.size(), 2 * c.nth.size()) << f.name;
			}
	}
}

TEST(Export, SelectionByActivityAndTime)
{
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	craft(path, {T0, T0 + 60, T0 + 120});
	const std::set<std::string> all = {"A_CPU", "A_PCSW", "A_IRQ", "A_MEMORY", "A_FS"};
	const std::string t1 = std::to_string(T0 + 60);
	struct selection {
		std::vector<std::string> args;
		std::set<std::string> activities;
		std::set<int64_t> times;
	};
	const selection cases[] = {
		{{}, all, {T0, T0 + 60, T0 + 120}},
		{{"--since", t1}, all, {T0 + 60, T0 + 120}},
		{{"--until", t1}, all, {T0, T0 + 60}},
		{{"--since=" + t1, "--until=" + t1}, all, {T0 + 60}},
		{{"--since", "2023-11-14T22:14:20Z"}, all, {T0 + 60, T0 + 120}},
		{{"--since", "2023-11-14T23:14:21+01:00"}, all, {T0 + 120}},
		{{"--until", "2023-11-14T22:14:19Z"}, all, {T0}},
		{{"--until", "2023-11-14 22:13"}, all, {}},
		{{"--since", "2023-11-15"}, all, {}},
		{{"-a", "A_PCSW"}, {"A_PCSW"}, {T0, T0 + 60, T0 + 120}},
		{{"-a", "A_CPU,fs"}, {"A_CPU", "A_FS"}, {T0, T0 + 60, T0 + 120}},
		{{"-aA_MEMORY", "--since", std::to_string(T0 + 120)}, {"A_MEMORY"}, {T0 + 120}},
		{{"-a", "A_NET_DEV"}, {}, {T0, T0 + 60, T0 + 120}}, // not in the file
	};
	for (const selection &c : cases) {
		std::string what;
		for (const std::string &a : c.args)
			what += a + " ";
		SCOPED_TRACE(what);
		// Rows and samples where both the activity and the time are kept.
		const std::set<std::string> want_acts = c.times.empty() ? std::set<std::string>{} : c.activities;
		const std::set<int64_t> want_times = c.activities.empty() ? std::set<int64_t>{} : c.times;

		std::vector<std::string> args = c.args;
		args.insert(args.begin(), "--csv");
		run_result csv = lorvdump(args, path);
		ASSERT_EQ(csv.status, 0) << csv.err;
		std::set<std::string> acts;
		std::set<int64_t> times;
		for (const auto &[name, block] : csv_blocks(csv.out)) {
			acts.insert(name);
			for (const auto &row : block.rows)
				times.insert(std::stoll(row[1]));
		}
		EXPECT_EQ(acts, want_acts) << "csv";
		EXPECT_EQ(times, want_times) << "csv";

		args[0] = "--openmetrics";
		run_result om = lorvdump(args, path);
		ASSERT_EQ(om.status, 0) << om.err;
		acts.clear();
		times.clear();
		for (const om_family &f : parse_om(om.out)) {
			if (family_activity(f).empty())
				continue; // the host's info metric, in every sample record
			acts.insert(family_activity(f));
			for (const om_sample &s : f.samples)
				times.insert(s.timestamp);
		}
		EXPECT_EQ(acts, want_acts) << "openmetrics";
		EXPECT_EQ(times, want_times) << "openmetrics";

		args[0] = "--json";
		run_result js = lorvdump(args, path);
		ASSERT_EQ(js.status, 0) << js.err;
		json j = as_json(js);
		ASSERT_TRUE(j.is_object());
		acts.clear();
		times.clear();
		for (const json *s : samples_of(j)) {
			times.insert((*s)["timestamp"].get<int64_t>());
			for (auto it = (*s)["data"].begin(); it != (*s)["data"].end(); ++it)
				acts.insert(it.key());
		}
		EXPECT_EQ(times, c.times) << "json";
		EXPECT_EQ(acts, want_acts) << "json";
	}
}

TEST(Export, UsageErrorsExitWith2)
{
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	craft(path, {T0});
	const std::vector<std::vector<std::string>> cases = {
		{"-a", "A_NOPE", path},
		{"-a", "A_CPU,", path},
		{"-a"},
		{"--since", "yesterday", path},
		{"--since", "2023-13-01", path},
		{"--until", "2023-02-29T00:00:00Z", path},
		{"--until", "2023-11-14T24:00", path},
		{"--since", path},
		{"--json", "--csv", path},
		{"--csv", "--openmetrics", path},
		{"--bogus", path},
		// (Two files are two inputs read one after the other now, no
		// longer a usage error: Lorvdump.SeveralFilesAndDailyDirectories.)
		{"--csv"},
		{},
	};
	for (const auto &c : cases) {
		std::vector<std::string> args = c;
		args.insert(args.begin(), "lorvdump");
		run_result r = run_isolated(args);
		std::string what;
		for (const std::string &a : c)
			what += a + " ";
		EXPECT_EQ(r.status, 2) << what << r.err;
		EXPECT_TRUE(r.out.empty()) << what;
		EXPECT_NE(r.err.find("usage: lorvdump"), std::string::npos) << what << r.err;
	}
	run_result help = run_isolated({"lorvdump", "--help"});
	EXPECT_EQ(help.status, 0);
	EXPECT_NE(help.out.find("--openmetrics"), std::string::npos);
}

// The same statuses in every mode, and output that stays well-formed:
// JSON closed with "complete": false, CSV of whole rows of the whole
// records, an exposition ending with # EOF.
TEST(Export, ExitStatusesAndWellFormedOutputInEveryMode)
{
	state_guard g;
	temp_dir d;
	std::string path = d.file("sa");
	const std::string good = craft(path, {T0, T0 + 60, T0 + 120});
	std::string unknown_type(sizeof(sample_header), '\0');
	set_field_int(sample_header_layout, unknown_type.data(), "record_type", 9);

	struct file_case {
		const char *name;
		std::string bytes;
		int status;
		size_t samples; // whole samples before the fault
	};
	const file_case files[] = {
		{"complete", good, 0, 3},
		{"last byte missing", good.substr(0, good.size() - 1), 1, 2},
		{"cut in a record header", good.substr(0, good.size() - sample_size() + 10), 1, 2},
		{"unknown record type", good + unknown_type, 1, 3},
		{"not a system activity file", "hello, world\n", 1, 0},
		{"empty", "", 1, 0},
		{"head cut short", good.substr(0, HEADER_AT + 100), 1, 0},
	};
	const char *modes[] = {"", "--json", "--csv", "--openmetrics"};
	for (const file_case &fc : files) {
		SCOPED_TRACE(fc.name);
		spit(path, fc.bytes);
		for (const char *m : modes) {
			SCOPED_TRACE(m);
			run_result r = lorvdump(*m ? std::vector<std::string>{m} : std::vector<std::string>{}, path);
			EXPECT_EQ(r.status, fc.status) << r.err;
			EXPECT_EQ(r.err.empty(), fc.status == 0) << r.err;
			std::string mode = m;
			if (mode == "--json") {
				json j = as_json(r);
				ASSERT_TRUE(j.is_object()) << r.out;
				EXPECT_EQ(j["complete"], fc.status == 0);
				EXPECT_EQ(samples_of(j).size(), fc.samples);
			} else if (mode == "--csv") {
				size_t rows = 0;
				for (const auto &[name, block] : csv_blocks(r.out))
					if (name == "A_CPU")
						rows = block.rows.size();
				EXPECT_EQ(rows, fc.samples * 3);
			} else if (mode == "--openmetrics") {
				auto fams = parse_om(r.out);
				const om_family *f = family(fams, "lorv_context_switches");
				EXPECT_EQ(f ? f->samples.size() : 0u, fc.samples);
			} else if (fc.samples == 0 && fc.status != 0) {
				EXPECT_TRUE(r.out.empty()) << r.out;
			}
		}
	}
	for (const char *m : modes) {
		run_result r = lorvdump(*m ? std::vector<std::string>{m} : std::vector<std::string>{},
					d.file("missing"));
		EXPECT_EQ(r.status, 2) << m;
		EXPECT_TRUE(r.out.empty()) << m;
	}
}

} // namespace
