/*
 * Tells whether a file comes from this machine and, if so, names its block devices through sysfs
 * links.
 */
#include "device_name.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fmt/format.h>

bool is_this_host(std::string_view nodename)
{
	struct utsname u {};
	return uname(&u) == 0 && nodename == u.nodename;
}

std::string block_device_name(uint32_t major, uint32_t minor, bool this_host)
{
	if (this_host) {
		std::string link = fmt::format("/sys/dev/block/{}:{}", major, minor);
		char target[4096];
		ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
		if (n > 0) {
			// readlink writes no terminator, so n bounds the view; without a slash, rfind + 1
			// wraps to 0.
			std::string_view t(target, static_cast<size_t>(n));
			std::string_view base = t.substr(t.rfind('/') + 1);
			if (!base.empty())
				return std::string(base);
		}
	}
	return fmt::format("dev{}-{}", major, minor);
}
