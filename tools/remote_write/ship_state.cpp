#include "tools/remote_write/ship_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "base/io.h"

namespace {

constexpr std::string_view MAGIC = "lorv-ship 1";
// A state file is a few lines; anything larger is not one.
constexpr size_t MAX_STATE_BYTES = 4096;

template <typename T>
bool number(std::string_view v, T &out)
{
	if (v.empty())
		return false;
	auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
	return ec == std::errc() && p == v.data() + v.size();
}

std::string directory_of(const std::string &path)
{
	size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return ".";
	return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

ship_state_read_result ship_state_read(const std::string &path, ship_position &pos, std::string &why)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		if (errno == ENOENT)
			return ship_state_read_result::missing;
		why = std::strerror(errno);
		return ship_state_read_result::unreadable;
	}
	char buf[MAX_STATE_BYTES + 1];
	size_t got = 0;
	for (;;) {
		ssize_t n = read(fd, buf + got, sizeof buf - got);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			why = std::strerror(errno);
			close(fd);
			return ship_state_read_result::unreadable;
		}
		if (n == 0 || (got += static_cast<size_t>(n)) == sizeof buf)
			break;
	}
	close(fd);
	if (got > MAX_STATE_BYTES) {
		why = "larger than a state file";
		return ship_state_read_result::malformed;
	}
	std::string_view text(buf, got);
	ship_position p;
	unsigned seen = 0;
	bool first = true;
	while (!text.empty()) {
		size_t nl = text.find('\n');
		if (nl == std::string_view::npos) {
			why = "its last line is cut short";
			return ship_state_read_result::malformed;
		}
		std::string_view line = text.substr(0, nl);
		text.remove_prefix(nl + 1);
		if (first) {
			if (line != MAGIC) {
				why = "it does not begin with \"lorv-ship 1\"";
				return ship_state_read_result::malformed;
			}
			first = false;
			continue;
		}
		size_t sp = line.find(' ');
		std::string_view key = line.substr(0, sp),
				 v = sp == std::string_view::npos ? "" : line.substr(sp + 1);
		bool ok = false;
		if (key == "file") {
			ok = !v.empty() && v.find('/') == std::string_view::npos;
			p.file = std::string(v);
			seen |= 1;
		} else if (key == "device") {
			ok = number(v, p.device);
			seen |= 2;
		} else if (key == "inode") {
			ok = number(v, p.inode);
			seen |= 4;
		} else if (key == "created") {
			ok = number(v, p.created);
			seen |= 8;
		} else if (key == "offset") {
			ok = number(v, p.offset);
			seen |= 16;
		} else if (key == "liveness_ms") {
			ok = number(v, p.liveness_ms);
			seen |= 32;
		}
		if (!ok) {
			why = fmt::format("a line that is not one of its own: \"{}\"", line.substr(0, 80));
			return ship_state_read_result::malformed;
		}
	}
	if (seen != 63) {
		why = "lines are missing";
		return ship_state_read_result::malformed;
	}
	pos = std::move(p);
	return ship_state_read_result::found;
}

bool ship_state_write(const std::string &path, const ship_position &pos, std::string &why)
{
	const std::string tmp = path + ".tmp";
	std::string text =
		fmt::format("{}\nfile {}\ndevice {}\ninode {}\ncreated {}\noffset {}\nliveness_ms {}\n",
			    MAGIC, pos.file, pos.device, pos.inode, pos.created, pos.offset, pos.liveness_ms);
	int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0) {
		why = fmt::format("open {}: {}", tmp, std::strerror(errno));
		return false;
	}
	if (!write_all(fd, text) || fsync(fd) != 0) {
		why = fmt::format("write {}: {}", tmp, std::strerror(errno));
		close(fd);
		unlink(tmp.c_str());
		return false;
	}
	close(fd);
	if (rename(tmp.c_str(), path.c_str()) != 0) {
		why = fmt::format("rename {}: {}", tmp, std::strerror(errno));
		unlink(tmp.c_str());
		return false;
	}
	int dir = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dir >= 0) {
		fsync(dir);
		close(dir);
	}
	return true;
}
