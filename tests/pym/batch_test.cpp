// A file read from its start is computed in batches of steady records;
// a stream record by record.  Both must give the same report to the bit:
// the same rows in the same order, the same averages, minima and maxima,
// the same restarts and notes, the same intervals of each minimum and
// maximum.  Each case here is a file whose steady
// stretches are broken in every way the model knows (items that appear,
// vanish or change their key, a section without items, a restart, an
// uptime that goes back, a head after the last sample, an interval that
// is not a power of two seconds or is none, an offline processor,
// saturated, wrapped and reset counters) and long enough for full
// batches, read both ways.
#include <fmt/format.h>

#include <cstring>
#include <random>

#include "tests/pym/pym_support.h"
#include "tools/common/input.h"
#include "tools/pym/feed.h"
#include "tools/pym/model.h"

using namespace pymt;

namespace {

constexpr int64_t T0 = 1766484000;

// Everything a model gives, each number by its bits.
std::string transcript(const std::string &path, pym::model_options o)
{
	std::string t;
	auto number = [&](const std::optional<double> &v) {
		t += v ? fmt::format(" {:a}", *v) : std::string(" -");
	};
	auto item = [](const pym::item_info &i) {
		std::string s = i.label;
		for (const pym::key_part &k : i.parts)
			s += fmt::format(" {}={}{}", k.name, k.text, k.number ? "#" : "");
		return s;
	};
	pym::report_sink sink;
	sink.series = [&](const pym::series_info &s) {
		t += fmt::format("series {} {} {}\n", s.host, s.cpus, s.first_time);
	};
	sink.row = [&](const pym::interval_row &r) {
		t += fmt::format("row {} [{}] {} {} {:a} {} {}:", r.section->name, item(*r.item), r.start, r.end,
				 r.seconds, *r.host, r.offline);
		for (const auto &v : r.values)
			number(v);
		t += '\n';
	};
	sink.interval_done = [&](int64_t end) { t += fmt::format("done {}\n", end); };
	sink.restart = [&](int64_t time, const std::string &host) {
		t += fmt::format("restart {} {}\n", time, host);
	};
	sink.average = [&](const pym::average_row &r) {
		t += fmt::format("average {} [{}] {} {} {:a} {} {}:", r.section->name, item(*r.item), r.start,
				 r.end, r.seconds, r.intervals, r.offline);
		for (pym::value_list l : {r.values, r.min, r.max}) {
			for (const auto &v : l)
				number(v);
			t += " |";
		}
		for (std::span<const int64_t> l : {r.min_at, r.max_at}) {
			for (int64_t at : l)
				t += fmt::format(" {}", at);
			t += " |";
		}
		t += '\n';
	};
	sink.note = [&](const std::string &n) { t += "note " + n + "\n"; };
	sink.missing = [&](const pym::section_info &s) { t += "missing " + s.name + "\n"; };
	pym::model_ptr m = pym::model_create(o, sink);
	input_source src;
	EXPECT_TRUE(open_input(path, src)) << path;
	t += fmt::format("status {}\n", pym::feed_input(*m, src, {}));
	close_input(src);
	pym::model_finish(*m);
	return t;
}

// The activities of the file: per processor, keyed by name, by device
// numbers, by chip name and position, counted and single.
const act ACTS[] = {{A_CPU, 4},    {A_IRQ, 4, 3},    {A_PCSW},     {A_MEMORY}, {A_QUEUE},
		    {A_DISK, 3},   {A_NET_DEV, 3},   {A_PSI_CPU},  {A_PSI_IO}, {A_PWR_FAN, 3},
		    {A_PWR_TEMP, 2}, {A_FS, 2},     {A_IO}};

struct sequence {
	std::mt19937_64 rng{20261224};
	uint64_t step(uint64_t limit) { return rng() % limit; }
};

// Advances every counter of every record of an activity by a random step
// (32-bit ones modulo 2^32) and sets every gauge anew; keys stay.
void advance(kx_file &k, uint32_t id, int items, int items2, sequence &seq, bool freeze_cpu2)
{
	const activity_desc &a = activity(id);
	const record_layout &l = *a.layout;
	for (int i = 0; i < items; ++i) {
		for (int s = 0; s < items2; ++s) {
			if (freeze_cpu2 && id == A_CPU && i == 3)
				continue;
			unsigned char *rec = k.item(id, i, s);
			for (const field_desc &f : l.fields) {
				if (f.kind == field_kind::text || f.kind == field_kind::pad ||
				    f.role == field_role::key)
					continue;
				if (f.kind == field_kind::f64) {
					set_field_f64(l, rec, f.name, static_cast<double>(seq.step(100000)) / 7 - 20);
					continue;
				}
				uint64_t v = field_int(l, rec, f);
				bool narrow = f.kind == field_kind::u32 || f.kind == field_kind::i32;
				uint64_t nv = f.role == field_role::counter ? v + seq.step(5000) : seq.step(1u << 20);
				if (f.kind == field_kind::u8)
					nv = f.role == field_role::counter ? (v + seq.step(200)) & 0xff : 1 + seq.step(2);
				else if (narrow)
					nv &= 0xffffffffu;
				set_field_int(l, rec, f.name, nv);
			}
		}
	}
}

void write_case_file(const std::string &path)
{
	kx_file k(path, std::span<const act>(ACTS), 4);
	sequence seq;
	const char *ifaces[] = {"lo", "eth0", "wlan0"};
	for (int i = 0; i < 3; ++i)
		k.text(A_NET_DEV, i, "interface", ifaces[i]).set(A_NET_DEV, i, "speed", 1000).set(A_NET_DEV, i,
												   "duplex", 2);
	for (int i = 0; i < 3; ++i)
		k.set(A_DISK, i, "dev_major", 8).set(A_DISK, i, "dev_minor", 16 * i);
	const char *chips[] = {"nct6775", "nct6775", "it8728"};
	for (int i = 0; i < 3; ++i)
		k.text(A_PWR_FAN, i, "chip_name", chips[i]);
	for (int i = 0; i < 2; ++i)
		k.text(A_PWR_TEMP, i, "chip_name", "k10temp");
	k.text(A_FS, 0, "mount_dir", "/").text(A_FS, 1, "mount_dir", "/home");
	const char *irqs[] = {"sum", "0", "LOC"};
	for (int s = 0; s < 3; ++s)
		k.text(A_IRQ, 0, "irq_name", irqs[s], s);
	// A 32-bit counter near its wrap, and a long slot that passes 2^32.
	k.set(A_IRQ, 1, "irq_count", 4294967295u - 3000, 2);
	k.set(A_DISK, 2, "sectors_written", 4294967295u - 30000);
	k.items(A_NET_DEV, 2);

	uint64_t uptime = 1000;
	int64_t time = T0;
	for (int i = 0; i < 130; ++i) {
		for (const act &a : ACTS) {
			int items2 = a.items2 ? a.items2 : static_cast<int>(activity(a.id).items2);
			advance(k, a.id, a.capacity, items2, seq, i >= 100 && i < 106);
		}
		if (i == 5)
			k.items(A_PWR_TEMP, 0); // no sensors for a while: steady with no rows
		if (i == 30)
			k.items(A_PWR_TEMP, 2);
		if (i == 40)
			k.items(A_NET_DEV, 3); // an interface appears
		if (i == 60)
			k.items(A_NET_DEV, 2); // and goes
		if (i == 50)
			k.set(A_DISK, 1, "dev_minor", 32); // a disk is another disk
		if (i == 55)
			k.text(A_PWR_FAN, 2, "chip_name", "nct6775"); // the fans of a chip renumbered
		if (i == 110)
			k.set(A_DISK, 0, "read_ms", 4294967295u); // saturated
		if (i == 115)
			k.set(A_NET_DEV, 1, "rx_bytes", 0); // reset
		if (i == 112)
			k.set(A_PCSW, 0, "context_switches", 0); // reset, of a value that is one counter
		if (i == 118)
			k.set(A_IRQ, 2, "irq_count", 4294967295u, 1); // saturated, likewise
		if (i == 108)
			k.set(A_DISK, 1, "sectors_read",
			      4294967295u); // a long slot saturated in an older file
		if (i == 113)
			k.set(A_PCSW, 0, "processes_created", 7); // a long slot reset
		if (i == 70)
			k.restart();
		uint64_t step = i >= 45 && i < 48 ? 150 : (i == 65 ? 0 : 100);
		uptime = i == 80 ? 500 : uptime + step;
		time += 1;
		bool last = i == 90;
		k.sample(uptime, time, last ? REC_LAST_SAMPLE : REC_SAMPLE);
		if (last)
			k.head();
	}
}

TEST(PymBatch, FilesAndStreamsGiveTheSameReport)
{
	temp_dir dir;
	std::string path = dir.path() + "/case.kx";
	write_case_file(path);

	pym::model_options all;
	std::string bad;
	ASSERT_TRUE(pym::resolve_sections("all", all.sections, bad)) << bad;
	struct variant {
		const char *name;
		pym::model_options o;
	};
	std::vector<variant> variants = {{"all sections", all}};
	variants.push_back({"every processor", all});
	variants.back().o.all_cpus = true;
	variants.push_back({"a window", all});
	variants.back().o.since = T0 + 12;
	variants.back().o.until = T0 + 104;
	// Windows that end inside batches and between them: the averages then
	// end there too.
	for (int64_t end : {20, 33, 39, 58, 77, 99, 125}) {
		variants.push_back({"a window to its end", all});
		variants.back().o.until = T0 + end;
	}
	variants.push_back({"averages only", all});
	variants.back().o.rows = false;
	variants.back().o.cpus = {1};

	for (const variant &v : variants) {
		SCOPED_TRACE(v.name);
		pym::model_options stream = v.o, file = v.o;
		stream.batch = false;
		file.batch = true;
		std::string a = transcript(path, stream), b = transcript(path, file);
		// Every kind of section and event is in the report.
		for (const char *want : {"row cpu", "row irq", "row disk", "row net_dev", "row pwr_fan",
					 "row fs", "restart", "average pwr_temp"})
			if (v.o.rows || !std::strncmp(want, "average", 7)) {
				EXPECT_NE(a.find(want), std::string::npos) << want;
			}
		EXPECT_EQ(a, b);
	}
}

} // namespace
