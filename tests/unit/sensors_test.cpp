// The sensors library reads the real /sys/class/hwmon.  Each case runs in a
// forked child with a private mount namespace and a tmpfs over /sys/class
// holding a fake hwmon tree; the child initialises the library there,
// collects, and sends the buffers back through a pipe.
#include "collectors/storage_power/sensors.h"

#include <fcntl.h>
#include <sched.h>
#include <sensors/sensors.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/unit/power_fields.h"

using namespace power_test;

namespace {

TEST(SensorRecords, FanBytesMatchTheFileLayout)
{
	fan_record f{};
	f.fan_speed = 1.0;  // 0x3ff0000000000000
	f.fan_min = -2.5;   // 0xc004000000000000
	std::memcpy(f.chip_name, "ab-virtual-0", 12);
	const unsigned char expected[40] = {
		0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 0, 0, 0, 0, 0, 0, 0x04, 0xc0,
		'a', 'b', '-', 'v', 'i', 'r', 't', 'u', 'a', 'l', '-', '0', 0, 0, 0, 0,
		0, 0, 0, 0, 0, 0, 0, 0,
	};
	EXPECT_EQ(std::memcmp(&f, expected, sizeof expected), 0);
}

TEST(SensorRecords, TempBytesMatchTheFileLayout)
{
	temp_record t{};
	t.degrees = 1.0;
	t.degrees_min = -2.5;
	t.degrees_max = 0.5; // 0x3fe0000000000000
	std::memcpy(t.chip_name, "abcdefghijklmnopqrs", 19);
	const unsigned char expected[48] = {
		0,   0,   0,   0,   0,   0,   0xf0, 0x3f, 0,   0,   0,   0,   0,   0,   0x04, 0xc0,
		0,   0,   0,   0,   0,   0,   0xe0, 0x3f, 'a', 'b', 'c', 'd', 'e', 'f', 'g',  'h',
		'i', 'j', 'k', 'l', 'm', 'n', 'o',  'p',  'q', 'r', 's', 0,   0,   0,   0,    0,
	};
	EXPECT_EQ(std::memcmp(&t, expected, sizeof expected), 0);
}

TEST(SensorRecords, InBytesMatchTheFileLayout)
{
	in_record v{};
	v.volts = 0.5;
	v.volts_min = 1.0;
	v.volts_max = -2.5;
	std::memcpy(v.chip_name, "x", 1);
	const unsigned char expected[48] = {
		0,   0, 0, 0, 0, 0, 0xe0, 0x3f, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f,
		0,   0, 0, 0, 0, 0, 0x04, 0xc0, 'x', 0, 0, 0, 0, 0, 0, 0,
		0,   0, 0, 0, 0, 0, 0,    0,    0, 0, 0, 0, 0, 0, 0, 0,
	};
	EXPECT_EQ(std::memcmp(&v, expected, sizeof expected), 0);
}

// ---- the fake hwmon tree ----------------------------------------------

struct hwmon_attr {
	std::string name;    // temp1_input, ...
	std::string content; // as the driver prints it: millidegrees, mV, rpm
	mode_t mode = 0644;
};

struct hwmon_chip {
	std::string name; // the driver's name attribute
	std::vector<hwmon_attr> attrs;
};

constexpr char HWMON_DIR[] = "/sys/class/hwmon";

bool write_text(const std::string &path, const std::string &text, mode_t mode = 0644)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		return false;
	bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
	close(fd);
	return ok && chmod(path.c_str(), mode) == 0;
}

// In the child: a private mount namespace (as root, or as root of a new
// user namespace) with an empty tmpfs over /sys/class.
bool enter_namespace(std::string &why)
{
	uid_t uid = getuid();
	gid_t gid = getgid();
	if (unshare(CLONE_NEWNS) != 0) {
		if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
			why = std::string("unshare: ") + std::strerror(errno);
			return false;
		}
		if (!write_text("/proc/self/setgroups", "deny") ||
		    !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
		    !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
			why = std::string("id maps: ") + std::strerror(errno);
			return false;
		}
	}
	if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
		why = std::string("private mounts: ") + std::strerror(errno);
		return false;
	}
	if (mount("tmpfs", "/sys/class", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
		why = std::string("tmpfs over /sys/class: ") + std::strerror(errno);
		return false;
	}
	return true;
}

bool build_tree(const std::vector<hwmon_chip> &chips)
{
	if (mkdir(HWMON_DIR, 0755) != 0)
		return false;
	for (size_t i = 0; i < chips.size(); ++i) {
		std::string dir = std::string(HWMON_DIR) + "/hwmon" + std::to_string(i);
		if (mkdir(dir.c_str(), 0755) != 0 || !write_text(dir + "/name", chips[i].name + "\n"))
			return false;
		for (const hwmon_attr &at : chips[i].attrs)
			if (!write_text(dir + "/" + at.name, at.content, at.mode))
				return false;
	}
	return true;
}

// Rewrites an attribute of chip index chip in the child's tree.
bool set_attr(size_t chip, const std::string &attr, const std::string &content)
{
	return write_text(std::string(HWMON_DIR) + "/hwmon" + std::to_string(chip) + "/" + attr,
			  content);
}

struct child_outcome {
	bool skipped = false;
	std::string why;  // the reason for a skip or a failure
	std::string data; // what the body returned
};

// Runs body in a child that sees chips as its hwmon devices, with the
// sensors library initialised on them.
child_outcome with_fake_hwmon(const std::vector<hwmon_chip> &chips,
			      const std::function<std::string()> &body)
{
	child_outcome out;
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0) {
		out.why = "pipe failed";
		return out;
	}
	pid_t pid = fork();
	if (pid < 0) {
		close(fds[0]);
		close(fds[1]);
		out.why = "fork failed";
		return out;
	}
	if (pid == 0) {
		close(fds[0]);
		std::string msg, why;
		int status = 0;
		if (!enter_namespace(why)) {
			msg = "S" + why;
		} else if (!build_tree(chips)) {
			msg = std::string("Ebuilding the hwmon tree: ") + std::strerror(errno);
			status = 1;
		} else if (int err = sensors_init(nullptr); err != 0) {
			msg = "Esensors_init failed: " + std::to_string(err);
			status = 1;
		} else {
			msg = "D" + body();
			sensors_cleanup();
		}
		size_t off = 0;
		while (off < msg.size()) {
			ssize_t n = write(fds[1], msg.data() + off, msg.size() - off);
			if (n <= 0)
				break;
			off += static_cast<size_t>(n);
		}
		_exit(status);
	}
	close(fds[1]);
	std::string msg;
	char buf[4096];
	ssize_t n;
	while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
		if (n > 0)
			msg.append(buf, static_cast<size_t>(n));
	close(fds[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	if (msg.empty() || !WIFEXITED(status)) {
		out.why = "the child ended without an answer";
		return out;
	}
	if (msg[0] == 'S')
		out.skipped = true;
	else if (msg[0] == 'E')
		out.why = msg.substr(1);
	else
		out.data = msg.substr(1);
	return out;
}

#define RUN_WITH_FAKE_HWMON(outcome, chips, body)                                          \
	child_outcome outcome = with_fake_hwmon(chips, body);                              \
	if (outcome.skipped)                                                               \
		GTEST_SKIP() << "no private mount namespace for a fake hwmon tree: "       \
			     << outcome.why;                                               \
	ASSERT_TRUE(outcome.why.empty()) << outcome.why

// ---- what the child sends back ------------------------------------------

void put_i32(std::string &s, int32_t v)
{
	s.append(reinterpret_cast<const char *>(&v), sizeof v);
}

// One sample of an activity, in the child: the count function's result,
// then the collector on a buffer of capacity items (the count when
// capacity is 0), or on the buffer of the previous sample when keep is
// set.
void sample(std::string &out, uint32_t id, int capacity, bool keep = false)
{
	activity_desc &a = activity(id);
	int32_t count = count_function_table[a.count_index](&a);
	if (keep)
		clear_buffer(a);
	else
		give_selected_buffer(a, capacity > 0 ? capacity : std::max(count, 1));
	a.collect(&a);
	put_i32(out, count);
	put_i32(out, a.items);
	put_i32(out, a.items_allocated);
	out.append(static_cast<const char *>(a.buffer),
		   static_cast<size_t>(a.items) * a.item_mem_size);
}

// The library's chips in its order, by printable name.
void put_chips(std::string &out)
{
	std::string names;
	int nr = 0;
	while (const sensors_chip_name *c = sensors_get_detected_chips(nullptr, &nr)) {
		char name[256];
		sensors_snprintf_chip_name(name, sizeof name, c);
		names += std::string(name) + "\n";
	}
	put_i32(out, static_cast<int32_t>(names.size()));
	out += names;
}

struct parsed_sample {
	int32_t count = -1, items = -1, allocated = -1;
	std::string bytes;
};

class child_data {
public:
	explicit child_data(std::string s) : s_(std::move(s)) {}
	int32_t i32()
	{
		int32_t v = 0;
		if (pos_ + 4 <= s_.size())
			std::memcpy(&v, s_.data() + pos_, 4);
		else
			ADD_FAILURE() << "short answer from the child";
		pos_ += 4;
		return v;
	}
	std::string bytes(size_t n)
	{
		std::string b = pos_ <= s_.size() ? s_.substr(pos_, n) : std::string();
		pos_ += n;
		return b;
	}
	parsed_sample sample(uint32_t id)
	{
		parsed_sample p;
		p.count = i32();
		p.items = i32();
		p.allocated = i32();
		p.bytes = bytes(static_cast<size_t>(std::max(p.items, 0)) * activity(id).item_mem_size);
		return p;
	}
	std::vector<std::string> chips()
	{
		std::string all = bytes(static_cast<size_t>(i32()));
		std::vector<std::string> v;
		size_t start = 0, nl;
		while ((nl = all.find('\n', start)) != std::string::npos) {
			v.push_back(all.substr(start, nl - start));
			start = nl + 1;
		}
		return v;
	}

private:
	std::string s_;
	size_t pos_ = 0;
};

// A record as the values of its three doubles (the second and third 0 for
// fans' missing third) and its chip name.
struct sensor_values {
	double v[3];
	std::string chip;
	bool operator==(const sensor_values &) const = default;
};

std::ostream &operator<<(std::ostream &o, const sensor_values &s)
{
	return o << "{" << s.v[0] << ", " << s.v[1] << ", " << s.v[2] << ", \"" << s.chip << "\"}";
}

struct kind_fields {
	uint32_t id;
	const record_layout *layout;
	const char *names[3];
};

const kind_fields fan_kind{A_PWR_FAN, &fan_layout, {"fan_speed", "fan_min", nullptr}};
const kind_fields temp_kind{A_PWR_TEMP, &temp_layout, {"degrees", "degrees_min", "degrees_max"}};
const kind_fields in_kind{A_PWR_IN, &in_layout, {"volts", "volts_min", "volts_max"}};

std::vector<sensor_values> values(const kind_fields &k, const parsed_sample &p)
{
	std::vector<sensor_values> out;
	uint32_t size = k.layout->size;
	for (int i = 0; i < p.items; ++i) {
		const char *rec = p.bytes.data() + static_cast<size_t>(i) * size;
		sensor_values s{};
		for (int f = 0; f < 3; ++f)
			s.v[f] = k.names[f] ? field_f64(*k.layout, rec, k.names[f]) : 0.0;
		s.chip = field_text(*k.layout, rec, "chip_name", text_tail::zero);
		out.push_back(s);
	}
	return out;
}

// ---- the cases ----------------------------------------------------------

struct sensor_case {
	const char *name;
	std::vector<hwmon_chip> chips;
	// Expected records of each kind; chip holds the driver name, the
	// printable name is name-virtual-0 cut to 19 characters, and the
	// records are put in the library's chip order before comparing.
	std::vector<sensor_values> fans, temps, ins;
};

void PrintTo(const sensor_case &c, std::ostream *o)
{
	*o << c.name;
}

class SensorCollectors : public testing::TestWithParam<sensor_case> {};

// The expected records in the library's chip order, with printable names.
std::vector<sensor_values> in_library_order(std::vector<sensor_values> v,
					    const std::vector<std::string> &chips)
{
	for (sensor_values &s : v)
		s.chip = (s.chip + "-virtual-0").substr(0, 19);
	auto pos = [&](const sensor_values &s) {
		for (size_t i = 0; i < chips.size(); ++i)
			if (chips[i].substr(0, 19) == s.chip)
				return i;
		return chips.size();
	};
	std::stable_sort(v.begin(), v.end(),
			 [&](const sensor_values &x, const sensor_values &y) { return pos(x) < pos(y); });
	return v;
}

TEST_P(SensorCollectors, OneRecordPerFeature)
{
	const sensor_case &c = GetParam();
	RUN_WITH_FAKE_HWMON(outcome, c.chips, [] {
		std::string out;
		put_chips(out);
		sample(out, A_PWR_FAN, 0);
		sample(out, A_PWR_TEMP, 0);
		sample(out, A_PWR_IN, 0);
		return out;
	});
	child_data d(outcome.data);
	// The library lists only chips with features.
	std::vector<std::string> chips = d.chips();
	const kind_fields *kinds[] = {&fan_kind, &temp_kind, &in_kind};
	const std::vector<sensor_values> *expected[] = {&c.fans, &c.temps, &c.ins};
	for (int k = 0; k < 3; ++k) {
		parsed_sample p = d.sample(kinds[k]->id);
		SCOPED_TRACE(activity(kinds[k]->id).name);
		EXPECT_EQ(p.count, static_cast<int32_t>(expected[k]->size()));
		EXPECT_EQ(values(*kinds[k], p), in_library_order(*expected[k], chips));
	}
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SensorCollectors,
    testing::Values(
	sensor_case{"FanWithoutReadableInput",
		    {{"fanchip", {{"fan1_input", "1200\n", 0200}, {"fan1_min", "600\n"}}}},
		    {{{0.0, 600.0, 0.0}, "fanchip"}}, {}, {}},
	sensor_case{"ReadableFan",
		    {{"fanchip", {{"fan1_input", "1200\n"}, {"fan1_min", "600\n"}, {"fan2_input", "900\n"}}}},
		    {{{1200.0, 600.0, 0.0}, "fanchip"}, {{900.0, 0.0, 0.0}, "fanchip"}}, {}, {}},
	sensor_case{"TemperatureWithoutMinimum",
		    {{"tempchip", {{"temp1_input", "45000\n"}, {"temp1_max", "80000\n"}}}},
		    {}, {{{45.0, 0.0, 80.0}, "tempchip"}}, {}},
	sensor_case{"TemperatureLimitsAndIgnoredSubfeatures",
		    {{"tempchip", {{"temp1_input", "-5500\n"}, {"temp1_min", "-20000\n"}, {"temp1_max", "60000\n"},
				   {"temp1_crit", "100000\n"}, {"temp1_max_hyst", "55000\n"}}}},
		    {}, {{{-5.5, -20.0, 60.0}, "tempchip"}}, {}},
	sensor_case{"VoltageInputs",
		    {{"inchip", {{"in0_input", "1200\n"}, {"in0_min", "1000\n"}, {"in0_max", "1400\n"}, {"in1_input", "3300\n"}}}},
		    {}, {}, {{{1.2, 1.0, 1.4}, "inchip"}, {{3.3, 0.0, 0.0}, "inchip"}}},
	sensor_case{"UnreadableInputOfEachKind",
		    {{"mixed", {{"fan1_input", "1\n", 0200}, {"temp1_input", "2000\n", 0200}, {"temp1_max", "3000\n"},
				{"in0_input", "4000\n", 0200}, {"in0_min", "5000\n"}}}},
		    {{{0.0, 0.0, 0.0}, "mixed"}}, {{{0.0, 0.0, 3.0}, "mixed"}}, {{{0.0, 5.0, 0.0}, "mixed"}}},
	// A reading that fails gives 0.0, and the record stays.
	sensor_case{"FailedReadingsAreZero",
		    {{"badchip", {{"fan1_input", "fast\n"}, {"fan1_min", "600\n"}, {"temp1_input", "\n"}, {"temp1_max", "x\n"}}}},
		    {{{0.0, 600.0, 0.0}, "badchip"}}, {{{0.0, 0.0, 0.0}, "badchip"}}, {}},
	sensor_case{"ChipNameOf25CutTo19",
		    {{"abcdefghijklmno", {{"temp1_input", "30000\n"}}}},
		    {}, {{{30.0, 0.0, 0.0}, "abcdefghijklmno"}}, {}},
	sensor_case{"RecordsFollowChipAndFeatureOrder",
		    {{"first", {{"temp1_input", "10000\n"}, {"temp2_input", "20000\n"}}},
		     {"second", {{"temp1_input", "30000\n"}, {"fan1_input", "500\n"}}}},
		    {{{500.0, 0.0, 0.0}, "second"}},
		    {{{10.0, 0.0, 0.0}, "first"}, {{20.0, 0.0, 0.0}, "first"}, {{30.0, 0.0, 0.0}, "second"}},
		    {}},
	sensor_case{"ChipWithoutFeatures", {{"empty", {}}}, {}, {}, {}}),
    [](const testing::TestParamInfo<sensor_case> &i) { return std::string(i.param.name); });

// More features than the buffer was sized for: the buffer doubles, the
// enumeration starts again from the first chip, and the sample holds
// every feature once.  The next sample walks the chips afresh and reads
// the current values.
TEST(SensorCollectors, GrowsAndEnumeratesAgain)
{
	std::vector<hwmon_chip> chips = {
		{"first", {{"temp1_input", "10000\n"}, {"temp2_input", "20000\n"}, {"in0_input", "1000\n"},
			   {"in1_input", "2000\n"}, {"fan1_input", "100\n"}, {"fan2_input", "200\n"}}},
		{"second", {{"temp1_input", "30000\n"}, {"in0_input", "3000\n"}, {"fan1_input", "300\n"}}},
	};
	RUN_WITH_FAKE_HWMON(outcome, chips, [] {
		std::string out;
		put_chips(out);
		for (uint32_t id : {A_PWR_FAN, A_PWR_TEMP, A_PWR_IN})
			sample(out, id, 1);
		set_attr(0, "temp1_input", "15000\n");
		set_attr(1, "in0_input", "3500\n");
		for (uint32_t id : {A_PWR_FAN, A_PWR_TEMP, A_PWR_IN})
			sample(out, id, 0, true);
		return out;
	});
	child_data d(outcome.data);
	std::vector<std::string> names = d.chips();
	const kind_fields *kinds[] = {&fan_kind, &temp_kind, &in_kind};
	const std::vector<sensor_values> first[] = {
		{{{100, 0, 0}, "first"}, {{200, 0, 0}, "first"}, {{300, 0, 0}, "second"}},
		{{{10, 0, 0}, "first"}, {{20, 0, 0}, "first"}, {{30, 0, 0}, "second"}},
		{{{1, 0, 0}, "first"}, {{2, 0, 0}, "first"}, {{3, 0, 0}, "second"}},
	};
	std::vector<sensor_values> second[] = {first[0], first[1], first[2]};
	second[1][0].v[0] = 15;
	second[2][2].v[0] = 3.5;
	for (const auto *expected : {first, static_cast<const std::vector<sensor_values> *>(second)}) {
		for (int k = 0; k < 3; ++k) {
			SCOPED_TRACE(activity(kinds[k]->id).name);
			parsed_sample p = d.sample(kinds[k]->id);
			EXPECT_EQ(p.count, 3);
			EXPECT_EQ(p.allocated, 4);
			EXPECT_EQ(values(*kinds[k], p), in_library_order(expected[k], names));
		}
	}
}

} // namespace
