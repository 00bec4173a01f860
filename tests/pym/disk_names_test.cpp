// Disk names through /sys/dev/block, read through the path doorway, and
// the numbered names of other hosts.
#include <sys/utsname.h>

#include "collectors/common/paths.h"
#include "tests/pym/pym_support.h"
#include "tools/common/disk_names.h"

namespace {

TEST(PymDiskNames, LocalNamesFromTheDeviceLinks)
{
	fixture_root root;
	root.mkdir("/sys/devices/pci0000:00/0000:00:04.0/virtio1/block/vda");
	root.mkdir("/sys/dev/block");
	root.symlink("../../devices/pci0000:00/0000:00:04.0/virtio1/block/vda", "/sys/dev/block/253:0");
	root.symlink("../../devices/virtual/block/dm-0/", "/sys/dev/block/252:0");
	set_source_root(root.dir());
	EXPECT_EQ(local_block_device_name(253, 0), "vda");
	EXPECT_EQ(local_block_device_name(252, 0), "dm-0");
	EXPECT_EQ(local_block_device_name(8, 0), "");
	EXPECT_EQ(disk_display_name(253, 0, true), "vda");
	// Unknown here, or from another host: numbered.
	EXPECT_EQ(disk_display_name(8, 0, true), "dev8-0");
	EXPECT_EQ(disk_display_name(253, 0, false), "dev253-0");
	set_source_root("");
}

TEST(PymDiskNames, ThisHost)
{
	utsname u{};
	ASSERT_EQ(uname(&u), 0);
	EXPECT_TRUE(is_this_host(u.nodename));
	EXPECT_FALSE(is_this_host(std::string(u.nodename) + "-other"));
}

} // namespace
