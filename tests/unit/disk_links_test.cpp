// Several /dev/disk/by-id links to one disk, as udev makes them for one
// drive (ata-, nvme-eui., scsi-, wwn- names side by side): only a wwn-0x
// link names the disk's WWN, and a link to its partition or to another
// disk never does.
#include "collectors/storage_power/disk.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace {

struct link {
	const char *name;
	const char *target;
};

TEST(GetDeviceWwn, SeveralLinksToOneDisk)
{
	const struct {
		const char *what;
		std::vector<link> links;
		const char *device;
		int ret;
		uint64_t wwn0, wwn1;
		uint32_t partition;
	} cases[] = {
		{"an ATA drive: ata-, wwn- and the partition's links",
		 {{"ata-WDC_WD40EFRX-68N32N0_WD-WCC7K1234567", "../../sda"},
		  {"ata-WDC_WD40EFRX-68N32N0_WD-WCC7K1234567-part1", "../../sda1"},
		  {"wwn-0x50014ee2b5c6d7e8", "../../sda"},
		  {"wwn-0x50014ee2b5c6d7e8-part1", "../../sda1"}},
		 "sda", 0, 0x50014ee2b5c6d7e8, 0, 0},
		{"the partition of that drive",
		 {{"ata-WDC_WD40EFRX-68N32N0_WD-WCC7K1234567", "../../sda"},
		  {"wwn-0x50014ee2b5c6d7e8", "../../sda"},
		  {"wwn-0x50014ee2b5c6d7e8-part1", "../../sda1"},
		  {"ata-WDC_WD40EFRX-68N32N0_WD-WCC7K1234567-part1", "../../sda1"}},
		 "sda1", 0, 0x50014ee2b5c6d7e8, 0, 1},
		{"an NVMe drive: nvme-eui., nvme- and a 32-digit wwn-",
		 {{"nvme-eui.002538b581b2c3d4", "../../nvme0n1"},
		  {"nvme-Samsung_SSD_970_EVO_1TB_S467NX0M123456", "../../nvme0n1"},
		  {"nvme-Samsung_SSD_970_EVO_1TB_S467NX0M123456_1", "../../nvme0n1"},
		  {"wwn-0x6002538b581b2c3d4e5f60718293a4b5", "../../nvme0n1"}},
		 "nvme0n1", 0, 0x6002538b581b2c3d, 0x4e5f60718293a4b5, 0},
		{"only names without a WWN",
		 {{"nvme-eui.002538b581b2c3d4", "../../nvme0n1"},
		  {"nvme-Samsung_SSD_970_EVO_1TB_S467NX0M123456", "../../nvme0n1"},
		  {"scsi-0QEMU_QEMU_HARDDISK_drive-scsi0", "../../nvme0n1"}},
		 "nvme0n1", -1, 0, 0, 0},
		{"two drives: each gets its own WWN, not the other's",
		 {{"wwn-0x5000c500a1b2c3d4", "../../sdb"},
		  {"ata-ST4000DM004-2CV104_ZFN0ABCD", "../../sdb"},
		  {"wwn-0x50014ee2b5c6d7e8", "../../sda"},
		  {"ata-WDC_WD40EFRX-68N32N0_WD-WCC7K1234567", "../../sda"}},
		 "sda", 0, 0x50014ee2b5c6d7e8, 0, 0},
		{"wwn- links that are not WWNs beside one that is",
		 {{"wwn-0xzzzzzzzzzzzzzzzz", "../../sda"},
		  {"ata-WDC_WD40EFRX-68N32N0_WD-WCC7K1234567", "../../sda"},
		  {"wwn-0x50014ee2b5c6d7e8", "../../sda"}},
		 "sda", 0, 0x50014ee2b5c6d7e8, 0, 0},
		{"the disk's only wwn- link is its partition's",
		 {{"ata-WDC_WD40EFRX-68N32N0_WD-WCC7K1234567", "../../sda"},
		  {"wwn-0x50014ee2b5c6d7e8-part1", "../../sda1"}},
		 "sda", -1, 0, 0, 0},
	};
	// The links are made in both orders: the directory order decides
	// which of them a scan meets first, and the choice must not depend
	// on it.
	for (const auto &c : cases) {
		for (bool reversed : {false, true}) {
			SCOPED_TRACE(std::string(c.what) + (reversed ? ", links made in reverse" : ""));
			fixture_root r;
			r.mkdir("/dev/disk/by-id");
			std::vector<link> links = c.links;
			if (reversed)
				std::reverse(links.begin(), links.end());
			for (const link &l : links)
				r.symlink(l.target, std::string("/dev/disk/by-id/") + l.name);
			uint64_t wwn[2] = {~0ull, ~0ull};
			uint32_t partition = ~0u;
			ASSERT_EQ(get_device_wwn(c.device, wwn, &partition), c.ret);
			if (c.ret == 0) {
				EXPECT_EQ(wwn[0], c.wwn0);
				EXPECT_EQ(wwn[1], c.wwn1);
				EXPECT_EQ(partition, c.partition);
			}
		}
	}
}

// Two links that are both WWNs of one disk (an NAA 5 and an NAA 6 name):
// the first in directory order, as readdir gives it, names the disk.
TEST(GetDeviceWwn, TwoWwnLinksToOneDiskTheFirstInDirectoryOrder)
{
	const struct {
		const char *name;
		uint64_t wwn0, wwn1;
	} both[] = {{"wwn-0x5000c500a1b2c3d4", 0x5000c500a1b2c3d4, 0},
		    {"wwn-0x6001405abcdef0123456789abcdef012", 0x6001405abcdef012, 0x3456789abcdef012}};
	for (bool reversed : {false, true}) {
		SCOPED_TRACE(reversed ? "links made in reverse" : "links made in order");
		fixture_root r;
		r.mkdir("/dev/disk/by-id");
		for (int i = 0; i < 2; ++i)
			r.symlink("../../sdb", std::string("/dev/disk/by-id/") + both[reversed ? 1 - i : i].name);
		// The directory order, read here.
		int first = -1;
		DIR *d = opendir((r.dir() + "/dev/disk/by-id").c_str());
		ASSERT_NE(d, nullptr);
		while (const dirent *e = readdir(d)) {
			for (int i = 0; i < 2 && first < 0; ++i)
				if (std::string(e->d_name) == both[i].name)
					first = i;
		}
		closedir(d);
		ASSERT_GE(first, 0);
		uint64_t wwn[2] = {~0ull, ~0ull};
		uint32_t partition = ~0u;
		ASSERT_EQ(get_device_wwn("sdb", wwn, &partition), 0);
		EXPECT_EQ(wwn[0], both[first].wwn0) << "expected " << both[first].name;
		EXPECT_EQ(wwn[1], both[first].wwn1);
		EXPECT_EQ(partition, 0u);
	}
}

// The names of a directory in the order readdir gives them.
std::vector<std::string> directory_order(const std::string &dir)
{
	std::vector<std::string> names;
	DIR *d = opendir(dir.c_str());
	if (!d)
		return names;
	while (const dirent *e = readdir(d))
		names.emplace_back(e->d_name);
	closedir(d);
	return names;
}

// A wwn- link whose digits are not a WWN, met before the one that is:
// the scan goes on to it.  The directory's order is its own (a hash on
// many filesystems), so of a few WWNs the first that the directory lists
// after the other link is taken.
TEST(GetDeviceWwn, ALinkThatIsNotAWwnComesFirst)
{
	// 17 and 31 digits: not WWNs.
	const char *bad_names[] = {"wwn-0x50014ee2b5c6d7e8e", "wwn-0x5000c500a1b2c3d4f", "wwn-0x0a1b2c3d4e5f60718",
				   "wwn-0x6001405abcdef0123456789abcdef01", "wwn-0x9f8e7d6c5b4a39281"};
	const struct {
		const char *name;
		uint64_t wwn0;
	} candidates[] = {
		{"wwn-0x50014ee2b5c6d7e8", 0x50014ee2b5c6d7e8}, {"wwn-0x5000c500a1b2c3d4", 0x5000c500a1b2c3d4},
		{"wwn-0x5002538e40a1b2c3", 0x5002538e40a1b2c3}, {"wwn-0x500a0751e1f2a3b4", 0x500a0751e1f2a3b4},
		{"wwn-0x5001b448b1c2d3e4", 0x5001b448b1c2d3e4}, {"wwn-0x55cd2e404c1d2e3f", 0x55cd2e404c1d2e3f},
		{"wwn-0x5000cca264a1b2c3", 0x5000cca264a1b2c3}, {"wwn-0x58ce38ee2a1b2c3d", 0x58ce38ee2a1b2c3d},
	};
	bool tried = false;
	size_t tries = 2 * std::size(bad_names) * std::size(candidates);
	for (size_t k = 0; k < tries && !tried; ++k) {
		const char *bad = bad_names[k / 2 / std::size(candidates)];
		const auto &c = candidates[k / 2 % std::size(candidates)];
		fixture_root r;
		r.mkdir("/dev/disk/by-id");
		// Made in both orders: some filesystems list the newest first.
		const char *first = k % 2 ? c.name : bad, *second = k % 2 ? bad : c.name;
		r.symlink("../../sda", std::string("/dev/disk/by-id/") + first);
		r.symlink("../../sda", std::string("/dev/disk/by-id/") + second);
		std::vector<std::string> order = directory_order(r.dir() + "/dev/disk/by-id");
		if (std::find(order.begin(), order.end(), bad) > std::find(order.begin(), order.end(), c.name))
			continue;
		SCOPED_TRACE(std::string(bad) + " before " + c.name);
		tried = true;
		uint64_t wwn[2] = {~0ull, ~0ull};
		uint32_t partition = ~0u;
		ASSERT_EQ(get_device_wwn("sda", wwn, &partition), 0);
		EXPECT_EQ(wwn[0], c.wwn0);
		EXPECT_EQ(wwn[1], 0u);
		EXPECT_EQ(partition, 0u);
	}
	EXPECT_TRUE(tried) << "the directory listed every WWN before the other link";
}

} // namespace
