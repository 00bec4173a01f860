// USB devices from /sys/bus/usb/devices.
//
//   /sys/bus/usb/devices/1-1 -> ../../../devices/pci0000:00/.../usb1/1-1
//   1-1/idVendor      "046d\n"
//   1-1/idProduct     "c52b\n"
//   1-1/bMaxPower     "98mA\n"
//   1-1/manufacturer  "Logitech\n"     (optional)
//   1-1/product       "USB Receiver\n" (optional)
//
// The directory also lists root hubs (usb1, usb2, ...) and interfaces
// (1-1:1.0); neither is a device here.
#include "collectors/storage_power/usb.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/activity.h"
#include "collectors/common/paths.h"
#include "collectors/common/reader.h"
#include "collectors/common/scan.h"
#include "base/text.h"

namespace {

constexpr int32_t MAX_USB_DEVICES = 65536;
// Limit of the attribute paths the collector builds.
constexpr size_t USB_PATH = 1024;
// A numeric attribute is read once, this much of it.
constexpr size_t USB_NUMBER = 64;
// fgets sizes of the strings: 22 and 46 characters read, the last one of
// which (normally the newline) is dropped.
constexpr size_t USB_MANUFACTURER_READ = 23;
constexpr size_t USB_PRODUCT_READ = 47;

// Device directories begin with a digit and name no interface.
bool is_usb_device(const char *name)
{
	return name[0] >= '0' && name[0] <= '9' && std::strchr(name, ':') == nullptr;
}

bool attribute_path(char (&path)[USB_PATH], const char *name, const char *attr)
{
	int len = std::snprintf(path, sizeof path, "%s/%s/%s", SYS_USB_DEVICES, name, attr);
	return len >= 0 && static_cast<size_t>(len) < sizeof path;
}

// A numeric attribute scanned with fmt ("%x" or "%u"); 0 when the file is
// missing or nothing converts.
uint32_t read_number(const char *name, const char *attr, const char *fmt)
{
	char path[USB_PATH];
	if (!attribute_path(path, name, attr))
		return 0;
	char buf[USB_NUMBER];
	std::string_view text = read_file_start(path, buf);
	text = text.substr(0, text.find('\0'));
	uint32_t v = 0;
	if (scan(text, fmt, &v) != 1)
		v = 0;
	return v;
}

// The first line of a string attribute, read as fgets(field, size) would,
// with its last character (the newline of an ordinary attribute) dropped.
template <size_t N>
void read_string(char (&field)[N], const char *name, const char *attr, size_t size)
{
	static_assert(N >= 2);
	char path[USB_PATH];
	if (!attribute_path(path, name, attr))
		return;
	line_reader in(path);
	if (!in.ok())
		return;
	std::string_view line;
	if (!in.next(size, line) || line.empty())
		return;
	copy_text_field(field, line.substr(0, line.size() - 1));
}

} // namespace

void read_usb_device(usb_record *record, const char *name)
{
	uint32_t bus = 0;
	if (scan(std::string_view(name), "%u", &bus) == 1)
		record->bus_number = bus;
	record->idVendor = read_number(name, "idVendor", "%x");
	record->idProduct = read_number(name, "idProduct", "%x");
	record->bMaxPower = read_number(name, "bMaxPower", "%u");
	read_string(record->manufacturer, name, "manufacturer", USB_MANUFACTURER_READ);
	read_string(record->product, name, "product", USB_PRODUCT_READ);
}

int32_t count_usb_devices(activity_desc *)
{
	unique_dir dir(src_opendir(SYS_USB_DEVICES));
	if (!dir)
		return 0;
	int32_t n = 0;
	while (const dirent *e = readdir(dir.get()))
		if (is_usb_device(e->d_name) && n < MAX_USB_DEVICES)
			++n;
	return n;
}

// Fills the records from the device directories, in directory order: the
// number filled, 0 without the directory, -1 when one more device was
// found than capacity records.
static int read_usb_devices(usb_record *records, int capacity)
{
	unique_dir dir(src_opendir(SYS_USB_DEVICES));
	if (!dir)
		return 0;
	int filled = 0;
	while (const dirent *e = readdir(dir.get())) {
		if (!is_usb_device(e->d_name))
			continue;
		if (filled >= capacity)
			return -1;
		read_usb_device(&records[filled++], e->d_name);
	}
	return filled;
}

void collect_pwr_usb(activity_desc *a)
{
	fill_item_buffer<usb_record>(a, read_usb_devices);
}
