#include "tools/common/disk_names.h"

#include <sys/utsname.h>

#include <fmt/format.h>

#include <cstring>

#include "collectors/common/paths.h"

std::string local_block_device_name(uint32_t major, uint32_t minor)
{
	std::string link = fmt::format("{}/{}:{}", SYS_DEV_BLOCK, major, minor);
	char target[4096];
	ssize_t n = src_readlink(link.c_str(), target, sizeof target - 1);
	if (n <= 0)
		return {};
	// The returned length bounds the view, so no terminating NUL is needed; a target ending in
	// "block/sda" yields "sda".
	std::string_view t(target, static_cast<size_t>(n));
	while (!t.empty() && t.back() == '/')
		t.remove_suffix(1);
	size_t slash = t.rfind('/');
	if (slash != std::string_view::npos)
		t.remove_prefix(slash + 1);
	return std::string(t);
}

std::string numbered_device_name(uint32_t major, uint32_t minor)
{
	return fmt::format("dev{}-{}", major, minor);
}

std::string disk_display_name(uint32_t major, uint32_t minor, bool this_host)
{
	if (this_host) {
		std::string n = local_block_device_name(major, minor);
		// A failed lookup falls back to the numbers: 8 and 0 give "dev8-0".
		if (!n.empty())
			return n;
	}
	return numbered_device_name(major, minor);
}

bool is_this_host(std::string_view nodename)
{
	struct utsname u {};
	if (uname(&u) != 0)
		return false;
	return nodename == std::string_view(u.nodename, strnlen(u.nodename, sizeof u.nodename));
}
