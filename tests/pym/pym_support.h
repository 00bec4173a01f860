// Files for the reporter's tests, written by the project's own writer
// (write_file_header, write_sample, write_special_record) from buffers
// whose fields are set by name, and the real pym run on them.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "driver/options.h"
#include "registry/activity.h"
#include "registry/buffers.h"
#include "tests/support/e2e.h"
#include "tests/support/fields.h"
#include "tests/support/fixture.h"
#include "tests/unit/datafile_support.h"

namespace pymt {

// One activity of a file and the largest item count its samples carry.
struct act {
	uint32_t id;
	int32_t capacity = 1;
	int32_t items2 = 0; // sub-items per item; 0: the table's
};

// A data file being written: a head for the chosen activities, then
// samples of whatever the buffers hold at the time.
class kx_file {
public:
	kx_file(const std::string &path, std::initializer_list<act> acts, int32_t cpu_items = 3)
	    : kx_file(path, std::span<const act>(acts.begin(), acts.size()), cpu_items)
	{
	}
	kx_file(const std::string &path, std::span<const act> acts, int32_t cpu_items = 3) : path_(path)
	{
		dft::state_guard::reset();
		std::vector<dft::pick> picks;
		for (const act &a : acts)
			picks.push_back({a.id, a.capacity});
		select(picks);
		activity(A_CPU).items_initial = cpu_items;
		for (const act &a : acts) {
			activity_desc &d = activity(a.id);
			give_buffer(d, a.capacity, a.items2);
			d.items = a.capacity;
		}
		fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
		EXPECT_GE(fd_, 0) << path;
		write_file_header(fd_);
	}
	kx_file(const kx_file &) = delete;
	kx_file &operator=(const kx_file &) = delete;
	~kx_file()
	{
		close_file();
		dft::state_guard::reset();
	}

	// Item i (sub-item sub) of an activity's buffer.
	unsigned char *item(uint32_t id, int i, int sub = 0)
	{
		return const_cast<unsigned char *>(item_at(activity(id), i, sub));
	}
	kx_file &set(uint32_t id, int i, std::string_view field, uint64_t v, int sub = 0)
	{
		set_field_int(*activity(id).layout, item(id, i, sub), field, v);
		return *this;
	}
	kx_file &text(uint32_t id, int i, std::string_view field, std::string_view s, int sub = 0)
	{
		const field_desc *f = find_field(*activity(id).layout, field);
		if (f) {
			std::memset(item(id, i, sub) + f->offset, 0, f->width);
			std::memcpy(item(id, i, sub) + f->offset, s.data(),
				    std::min<size_t>(s.size(), f->width - 1));
		}
		return *this;
	}
	// The item count of the next samples (counted activities).
	kx_file &items(uint32_t id, int32_t n)
	{
		activity(id).items = n;
		return *this;
	}
	void sample(uint64_t uptime_cs, int64_t timestamp, uint8_t type = REC_SAMPLE)
	{
		std::memset(&current_sample_header, 0, sizeof current_sample_header);
		current_sample_header.uptime_cs = uptime_cs;
		current_sample_header.timestamp = timestamp;
		current_sample_header.record_type = type;
		write_sample(fd_);
	}
	void restart() { write_special_record(fd_, REC_RESTART); }
	// A head of the same selection in place of a record, as the stream of
	// a day change carries after its last sample.
	void head() { write_file_header(fd_); }
	void close_file()
	{
		if (fd_ >= 0)
			close(fd_);
		fd_ = -1;
	}

private:
	static void select(const std::vector<dft::pick> &picks)
	{
		for (activity_desc &a : activity_table)
			a.options &= ~ACT_SELECTED;
		for (int32_t &id : id_sequence)
			id = 0;
		int slot = 0;
		for (const dft::pick &p : picks) {
			activity_desc &a = activity(p.id);
			a.options |= ACT_SELECTED;
			a.items_initial = p.items < 1 ? 1 : p.items;
			id_sequence[slot++] = static_cast<int32_t>(p.id);
		}
	}

	std::string path_;
	int fd_ = -1;
};

// Overwrites bytes of a written file (a head's host name, its creation time).
inline void patch(const std::string &path, off_t at, const void *bytes, size_t n)
{
	int fd = open(path.c_str(), O_WRONLY);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(pwrite(fd, bytes, n, at), static_cast<ssize_t>(n));
	close(fd);
}

inline void set_host(const std::string &path, const std::string &host, off_t head_at = 0)
{
	char name[UTSNAME_FIELD] = {};
	std::memcpy(name, host.data(), std::min(host.size(), sizeof name - 1));
	patch(path,
	      head_at + static_cast<off_t>(sizeof(file_preamble) + offsetof(data_file_header, nodename)),
	      name, sizeof name);
}

inline void set_created(const std::string &path, int64_t t)
{
	patch(path, sizeof(file_preamble) + offsetof(data_file_header, creation_time), &t, sizeof t);
}

struct pym_run {
	int status = -1;
	std::string out, err;
	std::vector<nlohmann::json> lines; // the JSON lines of --json
};

inline pym_run run_pym(std::vector<std::string> args, std::vector<std::string> env = {})
{
	args.insert(args.begin(), "pym");
	run_options o;
	o.env = env;
	if (std::find_if(env.begin(), env.end(),
			 [](const std::string &e) { return e.rfind("TZ=", 0) == 0; }) == env.end())
		o.env.push_back("TZ=UTC0");
	o.timeout_seconds = 30;
	run_result r = run_isolated(args, o);
	pym_run p{r.status, r.out, r.err, {}};
	size_t at = 0;
	while (at < r.out.size()) {
		size_t nl = r.out.find('\n', at);
		std::string line = r.out.substr(at, nl - at);
		at = nl == std::string::npos ? r.out.size() : nl + 1;
		if (line.empty() || line[0] != '{')
			continue;
		nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
		if (!j.is_discarded())
			p.lines.push_back(std::move(j));
	}
	return p;
}

// The lines of one type and section.
inline std::vector<nlohmann::json> of(const pym_run &r, const std::string &type,
				      const std::string &section = "")
{
	std::vector<nlohmann::json> v;
	for (const nlohmann::json &j : r.lines)
		if (j.value("type", "") == type && (section.empty() || j.value("section", "") == section))
			v.push_back(j);
	return v;
}

// An expected value: a number, or no value (null).
struct expect_value {
	const char *name;
	double value; // NaN: null
};
inline constexpr double NONE = std::nan("");

inline void expect_values(const nlohmann::json &values, std::initializer_list<expect_value> want,
			  const std::string &where)
{
	for (const expect_value &w : want) {
		SCOPED_TRACE(where + " " + w.name);
		ASSERT_TRUE(values.contains(w.name)) << values.dump();
		if (std::isnan(w.value)) {
			EXPECT_TRUE(values[w.name].is_null()) << values.dump();
		} else {
			ASSERT_TRUE(values[w.name].is_number()) << values.dump();
			EXPECT_NEAR(values[w.name].get<double>(), w.value,
				    1e-9 * std::max(1.0, std::fabs(w.value)));
		}
	}
}

// Every number of every line is finite and not negative (the signed
// sensor gauges aside, which these files do not have).
inline void expect_no_negative_or_nan(const pym_run &r)
{
	for (const nlohmann::json &j : r.lines) {
		for (const char *k : {"values", "min", "max"}) {
			if (!j.contains(k))
				continue;
			for (auto it = j[k].begin(); it != j[k].end(); ++it) {
				if (it->is_number()) {
					EXPECT_GE(it->get<double>(), 0) << j.dump();
				}
			}
		}
	}
	EXPECT_EQ(r.out.find("nan"), std::string::npos);
	EXPECT_EQ(r.out.find("inf"), std::string::npos);
}

} // namespace pymt
