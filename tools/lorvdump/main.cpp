// lorvdump: decodes a system activity file, or the stream lorv writes on
// its standard output ("-"), as readable text or as JSON (--json).
//
// Exit status: 0 decoded (also when the last record is cut short: what is
// whole is printed and the JSON says "complete": false), 1 usage, 2 input
// that cannot be read or is not a system activity file with a sound head.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "decode.h"

namespace {

bool read_input(int fd, std::vector<unsigned char> &buf)
{
	unsigned char chunk[1 << 16];
	for (;;) {
		ssize_t n = read(fd, chunk, sizeof chunk);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		if (n == 0)
			return true;
		buf.insert(buf.end(), chunk, chunk + n);
	}
}

void write_out(const std::string &s)
{
	size_t done = 0;
	while (done < s.size()) {
		ssize_t n = write(STDOUT_FILENO, s.data() + done, s.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return;
		done += static_cast<size_t>(n);
	}
}

int usage()
{
	std::fputs("usage: lorvdump [--json] FILE   (FILE \"-\": standard input)\n", stderr);
	return 1;
}

} // namespace

int main(int argc, char **argv)
{
	bool as_json = false;
	const char *path = nullptr;
	for (int i = 1; i < argc; ++i) {
		std::string_view a = argv[i];
		if (a == "--json")
			as_json = true;
		else if (!path && (a == "-" || a.empty() || a[0] != '-'))
			path = argv[i];
		else
			return usage();
	}
	if (!path)
		return usage();

	std::vector<unsigned char> buf;
	bool from_stdin = std::string_view(path) == "-";
	int fd = from_stdin ? STDIN_FILENO : open(path, O_RDONLY);
	if (fd < 0 || !read_input(fd, buf)) {
		fmt::print(stderr, "lorvdump: {}: {}\n", path, std::strerror(errno));
		return 2;
	}
	if (!from_stdin)
		close(fd);

	decode_result r = decode_activity_file(buf.data(), buf.size());
	if (r.status != decode_status::ok) {
		if (r.status == decode_status::not_lorv)
			fmt::print(stderr, "lorvdump: {}: not a system activity file ({})\n", path, r.message);
		else
			fmt::print(stderr, "lorvdump: {}: corrupt head: {}\n", path, r.message);
		return 2;
	}
	if (!r.json["complete"].get<bool>())
		fmt::print(stderr, "lorvdump: {}: {}\n", path, r.message);
	if (as_json)
		write_out(r.json.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
	else
		write_out(render_text(r.json));
	return 0;
}
