// lorv -S POWER on a fixture machine: processor clocks, frequency
// residency, hwmon fans, temperatures and voltages through the sensors
// library, and USB devices, as written to the file and read back by
// lorvdump.  /sys itself stays the real sysfs, which the sensors library
// insists on; only the subtrees the collectors read are covered.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

using nlohmann::json;

const json *activity_entry(const json &dump, const char *name)
{
	for (const json &a : dump["activities"])
		if (a["name"] == name)
			return &a;
	return nullptr;
}

struct sensor_item {
	double v[3];
	const char *chip;
};

void expect_sensors(const json &items, const char *const (&names)[3],
		    const std::vector<sensor_item> &expected)
{
	ASSERT_EQ(items.size(), expected.size()) << items.dump(1);
	for (size_t i = 0; i < expected.size(); ++i) {
		SCOPED_TRACE(i);
		for (int f = 0; f < 3; ++f)
			if (names[f]) {
				EXPECT_DOUBLE_EQ(items[i][names[f]].get<double>(), expected[i].v[f]) << names[f];
			}
		EXPECT_EQ(items[i]["chip_name"], expected[i].chip);
	}
}

TEST(PowerEndToEnd, ClocksFrequenciesSensorsAndUsb)
{
	LORV_REQUIRE_NAMESPACES();
	fixture_root r;
	r.copy_fixture("power/basic");
	// A fan whose input the driver does not let anyone read.
	ASSERT_EQ(chmod(r.host_path("/sys/class/hwmon/hwmon0/fan2_input").c_str(), 0200), 0);

	temp_dir t;
	const std::string out = t.file("out");
	run_result res = run_isolated({"lorv", "-S", "POWER", "1", "2", out},
				      {.mounts = {
					       {r.host_path("/proc"), "/proc"},
					       {r.host_path("/sys/class"), "/sys/class"},
					       {r.host_path("/sys/bus"), "/sys/bus"},
					       {r.host_path("/sys/devices/system/cpu"), "/sys/devices/system/cpu"},
				       }});
	ASSERT_EQ(res.status, 0) << res.err;

	json dump = dump_json(out);
	ASSERT_TRUE(dump.is_object());
	EXPECT_EQ(dump["complete"], true);
	const json *freq = activity_entry(dump, "A_PWR_FREQ");
	ASSERT_NE(freq, nullptr);
	EXPECT_EQ((*freq)["items2"], 2);
	for (const char *name : {"A_PWR_CPU", "A_PWR_FAN", "A_PWR_TEMP", "A_PWR_IN", "A_PWR_USB"})
		EXPECT_NE(activity_entry(dump, name), nullptr) << name;

	int samples = 0;
	for (const json &rec : dump["records"]) {
		if (rec["type"] != "sample")
			continue;
		SCOPED_TRACE("sample " + std::to_string(samples));
		++samples;
		const json &data = rec["data"];

		const json &clock = data["A_PWR_CPU"];
		ASSERT_EQ(clock.size(), 3u) << clock.dump(1);
		EXPECT_EQ(clock[0]["cpu_clock"], 179722);
		EXPECT_EQ(clock[1]["cpu_clock"], 239445);
		EXPECT_EQ(clock[2]["cpu_clock"], 120000);

		// Rows of two steps: the average, then processors 0 and 1.  The
		// first sample grows the buffer; both record the same rows.
		const json &states = data["A_PWR_FREQ"];
		const uint64_t rows[][2] = {{2400000, 75},  {1200000, 200}, {2400000, 100},
					    {1200000, 300}, {2400000, 50},  {1200000, 100}};
		ASSERT_EQ(states.size(), std::size(rows)) << states.dump(1);
		for (size_t i = 0; i < std::size(rows); ++i) {
			EXPECT_EQ(states[i]["state_freq"], rows[i][0]) << i;
			EXPECT_EQ(states[i]["state_time"], rows[i][1]) << i;
		}

		expect_sensors(data["A_PWR_FAN"], {"fan_speed", "fan_min", nullptr},
			       {{{1500, 700, 0}, "boardmon-virtual-0"}, {{0, 300, 0}, "boardmon-virtual-0"}});
		expect_sensors(data["A_PWR_TEMP"], {"degrees", "degrees_min", "degrees_max"},
			       {{{45, 0, 95}, "packagesensorsx-vir"}, {{47.5, 5, 100}, "packagesensorsx-vir"}});
		expect_sensors(data["A_PWR_IN"], {"volts", "volts_min", "volts_max"},
			       {{{1.104, 1.0, 1.3}, "boardmon-virtual-0"}});

		// The root hub and the interface are no devices.
		const json &usb = data["A_PWR_USB"];
		ASSERT_EQ(usb.size(), 1u) << usb.dump(1);
		EXPECT_EQ(usb[0]["bus_number"], 3);
		EXPECT_EQ(usb[0]["idVendor"], 0xff);
		EXPECT_EQ(usb[0]["idProduct"], 0x1a2b);
		EXPECT_EQ(usb[0]["bMaxPower"], 98);
		EXPECT_EQ(usb[0]["manufacturer"], "ABCDEFGHIJKLMNOPQRSTU");
		EXPECT_EQ(usb[0]["product"], "Test Keyboard");
	}
	EXPECT_EQ(samples, 2);
}

} // namespace
