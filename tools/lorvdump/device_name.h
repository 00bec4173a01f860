// The name of a block device for the exports: the kernel's name of the
// device numbers (/sys/dev/block/MAJOR:MINOR links to .../block/sda) when
// the file was recorded on this host, else "devMAJOR-MINOR".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Whether a file's node name is this host's.
bool is_this_host(std::string_view nodename);

std::string block_device_name(uint32_t major, uint32_t minor, bool this_host);
