/*
 * Builds USB device directories under a fixture root and checks what the collector reads from them
 * into usb_record items. write_device creates the attribute files, then either read_usb_device
 * fills one record directly or collect_pwr_usb scans the whole directory into the activity's
 * buffer. Both paths are compared through usb_fields, which fields_of extracts by member name
 * using usb_layout. The scanning tests must hand the activity a buffer with give_selected_buffer
 * before they collect.
 */
#include "collectors/storage_power/usb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/unit/power_fields.h"

using namespace power_test;

namespace {

TEST(UsbRecord, BytesMatchTheFileLayout)
{
	usb_record u{};
	u.bus_number = 3;
	u.idVendor = 0x046d;
	u.idProduct = 0xc52b;
	u.bMaxPower = 0x01020304;
	// Four bytes are copied without a terminator; the zeroed record supplies it and the rest of
	// the slot.
	std::memcpy(u.manufacturer, "Acme", 4);
	std::memcpy(u.product, "Widget", 6);
	// Elements without an initializer are zero, so the comparison also demands zero tails behind
	// both strings, up to the end of product's 48 bytes.
	unsigned char expected[88] = {
		0x03, 0,    0,    0,    0x6d, 0x04, 0, 0, 0x2b, 0xc5, 0, 0, 0x04, 0x03, 0x02, 0x01,
		'A',  'c',  'm',  'e', // manufacturer at 16, 24 bytes
	};
	const unsigned char product[] = {'W', 'i', 'd', 'g', 'e', 't'}; // product at 40
	std::memcpy(expected + 40, product, sizeof product);
	EXPECT_EQ(std::memcmp(&u, expected, sizeof expected), 0);
}

// A device directory's attributes; nullopt leaves the file out.
struct device {
	// The directory name, which also carries the bus number: "12-3" is on bus 12.
	std::string name;
	std::optional<std::string> vendor, product_id, power, manufacturer, product;
};

// Values are written exactly as given, so callers add the newline themselves. An empty string
// creates an empty file, which is a different case from nullopt.
void write_device(const fixture_root &r, const device &d)
{
	std::string dir = std::string("/sys/bus/usb/devices/") + d.name;
	// Made before any attribute, so that a device without attributes still has its directory.
	r.mkdir(dir);
	auto put = [&](const char *attr, const std::optional<std::string> &v) {
		if (v)
			r.write(dir + "/" + attr, *v);
	};
	put("idVendor", d.vendor);
	put("idProduct", d.product_id);
	put("bMaxPower", d.power);
	put("manufacturer", d.manufacturer);
	put("product", d.product);
}

// Numbers are widened to 64 bits, as field_int returns them. The defaulted comparison lets whole
// records and vectors of them be compared at once.
struct usb_fields {
	uint64_t bus, vendor, product_id, power;
	std::string manufacturer, product;
	bool operator==(const usb_fields &) const = default;
};

std::ostream &operator<<(std::ostream &o, const usb_fields &u)
{
	return o << "{" << u.bus << ", " << u.vendor << ", " << u.product_id << ", " << u.power
		 << ", \"" << u.manufacturer << "\", \"" << u.product << "\"}";
}

usb_fields fields_of(const void *rec)
{
	return {field_int(usb_layout, rec, "bus_number"),
		field_int(usb_layout, rec, "idVendor"),
		field_int(usb_layout, rec, "idProduct"),
		field_int(usb_layout, rec, "bMaxPower"),
		field_text(usb_layout, rec, "manufacturer", text_tail::zero),
		field_text(usb_layout, rec, "product", text_tail::zero)};
}

std::vector<usb_fields> collected(const activity_desc &a)
{
	std::vector<usb_fields> v;
	for (int i = 0; i < a.items; ++i)
		v.push_back(fields_of(item_at(a, i)));
	return v;
}

TEST(CollectPwrUsb, DeviceDirectoriesOnly)
{
	fixture_root r;
	// The two ids are hexadecimal and the power is decimal with its unit ignored: 00ff is read as
	// 255 and 98mA as 98.
	write_device(r, {"3-2", "00ff\n", "1a2b\n", "98mA\n", "Acme Corp\n", "Widget 2000\n"});
	// A root hub and an interface, with attributes of their own.
	write_device(r, {"usb1", "1d6b\n", "0002\n", "0mA\n", "Linux\n", "xHCI Host Controller\n"});
	// Only names like 3-2 count as devices; "usb1" and a name with a colon are passed over, even
	// though their attributes could be read.
	write_device(r, {"1-1:1.0", "0001\n", "0001\n", "2mA\n", std::nullopt, std::nullopt});
	EXPECT_EQ(count_usb_devices(nullptr), 1);

	activity_desc &a = activity(A_PWR_USB);
	give_selected_buffer(a, 1);
	collect_pwr_usb(&a);
	EXPECT_EQ(collected(a), (std::vector<usb_fields>{{3, 255, 0x1a2b, 98, "Acme Corp", "Widget 2000"}}));
	// One device fits the buffer of one exactly, so it must not grow.
	EXPECT_EQ(a.items_allocated, 1);
}

struct device_case {
	const char *name;
	device dev;
	usb_fields expected;
};

void PrintTo(const device_case &c, std::ostream *o)
{
	*o << c.name;
}

class UsbDevice : public testing::TestWithParam<device_case> {};

TEST_P(UsbDevice, FillsTheRecord)
{
	const device_case &c = GetParam();
	fixture_root r;
	write_device(r, c.dev);
	usb_record rec{};
	// Called without the activity or a directory scan, so each case tests the parsing of a single
	// device.
	read_usb_device(&rec, c.dev.name.c_str());
	EXPECT_EQ(fields_of(&rec), c.expected);
}

const std::string s30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
const std::string s21 = "ABCDEFGHIJKLMNOPQRSTU";
const std::string s50 = "0123456789012345678901234567890123456789012345678X";

// The strings behave as if a limited piece of the first line were read and its last character
// dropped as the newline. Of the 30 characters, 22 are taken and 21 kept; 21 plus a newline
// survive whole; "Acme" without a newline becomes "Acm". A NUL ends the text early, so "Ac" loses
// its c. Numbers too large for 32 bits give 0xffffffff, and unreadable ones give 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbDevice,
    testing::Values(
	device_case{"ManufacturerOf30CutTo21", {"1-1", "0001\n", "0002\n", "100mA\n", s30 + "\n", std::nullopt},
		    {1, 1, 2, 100, s30.substr(0, 21), ""}},
	device_case{"ManufacturerOf21KeptWhole", {"1-1", "0001\n", "0002\n", "100mA\n", s21 + "\n", std::nullopt},
		    {1, 1, 2, 100, s21, ""}},
	device_case{"ManufacturerWithoutNewlineLosesItsLastCharacter", {"1-1", std::nullopt, std::nullopt, std::nullopt, "Acme", std::nullopt},
		    {1, 0, 0, 0, "Acm", ""}},
	device_case{"ProductOf50CutTo45", {"1-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, s50 + "\n"},
		    {1, 0, 0, 0, "", s50.substr(0, 45)}},
	device_case{"OnlyTheFirstLineOfAString", {"1-1", std::nullopt, std::nullopt, std::nullopt, "Acme\nSecond\n", "\n"},
		    {1, 0, 0, 0, "Acme", ""}},
	device_case{"NoAttributes", {"2-1.4", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
		    {2, 0, 0, 0, "", ""}},
	device_case{"EmptyAttributes", {"12-3", "", "", "", "", ""}, {12, 0, 0, 0, "", ""}},
	device_case{"GarbageNumbers", {"4-1", "zz\n", "-\n", "mA\n", std::nullopt, std::nullopt}, {4, 0, 0, 0, "", ""}},
	device_case{"LargeNumbersSaturate", {"4-1", "123456789\n", "ffff\n", "99999999999mA\n", std::nullopt, std::nullopt},
		    {4, 0xffffffffu, 0xffff, 4294967295u, "", ""}},
	device_case{"NulInAString", {"4-1", std::nullopt, std::nullopt, std::nullopt, std::string("Ac\0me\n", 6), std::nullopt},
		    {4, 0, 0, 0, "A", ""}}),
    [](const testing::TestParamInfo<device_case> &i) { return std::string(i.param.name); });

TEST(CollectPwrUsb, GrowsAndRereadsTheDirectory)
{
	fixture_root r;
	std::vector<usb_fields> expected;
	for (int bus = 1; bus <= 5; ++bus) {
		// Decimal digits that the collector reads as hex: "1001" becomes 0x1001, which is why the
		// expected value below starts from 0x1000.
		std::string vendor = std::to_string(1000 + bus);
		write_device(r, {std::to_string(bus) + "-1", vendor + "\n", std::nullopt, "2mA\n",
				 std::nullopt, "P" + std::to_string(bus) + "\n"});
		expected.push_back({static_cast<uint64_t>(bus), 0x1000u + bus, 0, 2, "",
				    "P" + std::to_string(bus)});
	}
	EXPECT_EQ(count_usb_devices(nullptr), 5);
	activity_desc &a = activity(A_PWR_USB);
	give_selected_buffer(a, 1);
	collect_pwr_usb(&a);
	// Doubling from one item passes 2 and 4 before five devices fit.
	EXPECT_EQ(a.items_allocated, 8);
	// Directory order is the file system's: compare as sets.
	std::vector<usb_fields> got = collected(a);
	// Each device has its own bus number, so sorting by it gives exactly the order in which
	// expected was built.
	auto by_bus = [](const usb_fields &x, const usb_fields &y) { return x.bus < y.bus; };
	std::sort(got.begin(), got.end(), by_bus);
	EXPECT_EQ(got, expected);
	// The first item after the five devices lies in the room added by growth and must be zero.
	EXPECT_EQ(fields_of(item_at(a, 5)), (usb_fields{0, 0, 0, 0, "", ""}));
}

TEST(CollectPwrUsb, NoDirectory)
{
	fixture_root r;
	EXPECT_EQ(count_usb_devices(nullptr), 0);
	activity_desc &a = activity(A_PWR_USB);
	give_selected_buffer(a, 2);
	// A stale count from before, so the final check proves that the collector resets it when there
	// is no directory.
	a.items = 7;
	collect_pwr_usb(&a);
	EXPECT_EQ(a.items, 0);
}

} // namespace
