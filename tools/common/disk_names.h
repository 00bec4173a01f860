// Names of block devices in reports.
//
// A disk record holds only the device numbers.  On the machine that wrote
// the file the kernel's name is found through /sys/dev/block/MAJOR:MINOR,
// a link into the device tree whose last component is the name (sda,
// nvme0n1); a file from another host gets devMAJOR-MINOR, since the same
// numbers may name another device there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The kernel's name of the device on this machine (through the path
// doorway, so tests can give a root); empty when it has none.
std::string local_block_device_name(uint32_t major, uint32_t minor);

// "devMAJOR-MINOR".
std::string numbered_device_name(uint32_t major, uint32_t minor);

// The name a report shows: the local name when the file was written on
// this host (and the device is known here), else the numbered name.
std::string disk_display_name(uint32_t major, uint32_t minor, bool this_host);

// Whether a file's host name is this machine's node name.
bool is_this_host(std::string_view nodename);
