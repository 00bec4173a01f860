// lorvdump: decodes a system activity file, or the stream lorv writes on
// its standard output ("-"), as readable text, as JSON, as CSV tables or
// as an OpenMetrics exposition.
//
// Exit status, the same in every mode: 0 the input was read to its end;
// 1 it is not a system activity file, its head is damaged, or it ends in
// a partial record or one that cannot be decoded (what comes before the
// fault is printed, and the output stays well-formed); 2 usage errors and
// input that cannot be opened or read.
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
#include "export.h"
#include "remote_write_cli.h"

namespace {

constexpr int EXIT_READ_TO_END = 0;
constexpr int EXIT_DAMAGED = 1;
constexpr int EXIT_USAGE = 2;

const char help_text[] =
	"usage: lorvdump [--json|--csv|--openmetrics] [-a activities] [--since time] [--until time] file\n"
	"\n"
	"Decodes a system activity file (file \"-\": the stream on standard input).\n"
	"\n"
	"  (no format)     readable text: the head, then every record field by field\n"
	"  --json          one JSON document {\"file\", \"activities\", \"records\", \"complete\"}\n"
	"  --csv           RFC 4180 tables, lines ended by CR LF.  Each activity is one\n"
	"                  block: a header row, then one row per item (and sub-item) per\n"
	"                  record.  Every row, header rows included, begins with the\n"
	"                  column \"activity\"; then come timestamp (seconds since the\n"
	"                  Epoch), time (ISO 8601 UTC), host (the node name of the\n"
	"                  file's head), the item's key columns (cpu: \"all\" or the\n"
	"                  processor number; item: the item's index; or the record's\n"
	"                  own key fields such as device numbers or mount point, with\n"
	"                  feature or instance numbering the items that share them,\n"
	"                  such as the fans of one chip), and the record's fields.\n"
	"  --openmetrics   OpenMetrics text with explicit time stamps: one metric family\n"
	"                  per field, named lorv_<activity>_<field> with its unit, _total\n"
	"                  on counters; key fields and host are labels; text fields that\n"
	"                  name nothing are left out; within a series a time stamp that\n"
	"                  does not move forward is left out.  Ends with \"# EOF\".\n"
	"  -a list         only these activities, separated by commas (A_CPU,A_NET_DEV)\n"
	"  --since time    only records from this time on\n"
	"  --until time    only records up to this time\n"
	"                  time: seconds since the Epoch, or ISO 8601 such as\n"
	"                  2026-12-22T10:00:00Z (an offset such as +01:00 may stand for\n"
	"                  the Z; without either the time is UTC)\n"
	"\n"
	"Exit status: 0 the file was read to its end; 1 it is not a system activity\n"
	"file, its head is damaged, or it ends in a partial or undecodable record (all\n"
	"that comes before is printed); 2 usage error, or the file cannot be opened.\n";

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

int usage(const std::string &why = "")
{
	if (!why.empty())
		fmt::print(stderr, "lorvdump: {}\n", why);
	std::fputs("usage: lorvdump [--json|--csv|--openmetrics] [-a activities] [--since time] [--until time] "
		   "file\n",
		   stderr);
	return EXIT_USAGE;
}

enum class mode { text, json, csv, openmetrics };

} // namespace

int main(int argc, char **argv)
{
	if (remote_write_requested(argc, argv))
		return remote_write_main(argc, argv);
	mode m = mode::text;
	bool mode_given = false;
	export_filter filter;
	const char *path = nullptr;

	// The value of an option given as "--opt value", "--opt=value" or, for
	// -a, "-avalue".
	auto value_of = [&](int &i, std::string_view a, std::string_view opt, std::string_view &val) {
		if (a == opt) {
			if (i + 1 >= argc)
				return false;
			val = argv[++i];
			return true;
		}
		if (opt.size() > 2 && a.substr(0, opt.size() + 1) == std::string(opt) + "=") {
			val = a.substr(opt.size() + 1);
			return true;
		}
		if (opt.size() == 2 && a.size() > 2 && a.substr(0, 2) == opt) {
			val = a.substr(2);
			return true;
		}
		return false;
	};

	for (int i = 1; i < argc; ++i) {
		std::string_view a = argv[i];
		std::string_view val;
		mode chosen = m;
		bool is_mode = true;
		if (a == "--json")
			chosen = mode::json;
		else if (a == "--csv")
			chosen = mode::csv;
		else if (a == "--openmetrics")
			chosen = mode::openmetrics;
		else
			is_mode = false;
		if (is_mode) {
			if (mode_given && chosen != m)
				return usage("choose one of --json, --csv and --openmetrics");
			m = chosen;
			mode_given = true;
		} else if (a == "--help" || a == "-h") {
			std::fputs(help_text, stdout);
			return EXIT_READ_TO_END;
		} else if (a == "-a" || (a.size() > 2 && a.substr(0, 2) == "-a")) {
			if (!value_of(i, a, "-a", val))
				return usage("-a needs a list of activities");
			size_t start = 0;
			for (;;) {
				size_t comma = val.find(',', start);
				std::string_view name = val.substr(start, comma == std::string_view::npos
									  ? std::string_view::npos
									  : comma - start);
				std::optional<std::string> n = activity_name(name);
				if (name.empty() || !n)
					return usage(fmt::format("unknown activity \"{}\"", name));
				filter.activities.push_back(*n);
				if (comma == std::string_view::npos)
					break;
				start = comma + 1;
			}
		} else if (a.rfind("--since", 0) == 0 || a.rfind("--until", 0) == 0) {
			bool since = a.rfind("--since", 0) == 0;
			if (!value_of(i, a, since ? "--since" : "--until", val))
				return usage(fmt::format("{} needs a time", since ? "--since" : "--until"));
			std::optional<int64_t> t = parse_time(val);
			if (!t)
				return usage(fmt::format("bad time \"{}\": seconds since the Epoch or ISO 8601 "
							 "(2026-12-22T10:00:00Z)",
							 val));
			(since ? filter.since : filter.until) = *t;
		} else if (!path && (a == "-" || a.empty() || a[0] != '-')) {
			path = argv[i];
		} else {
			return usage(fmt::format("unexpected argument \"{}\"", a));
		}
	}
	if (!path)
		return usage();

	std::vector<unsigned char> buf;
	bool from_stdin = std::string_view(path) == "-";
	int fd = from_stdin ? STDIN_FILENO : open(path, O_RDONLY);
	if (fd < 0 || !read_input(fd, buf)) {
		fmt::print(stderr, "lorvdump: {}: {}\n", path, std::strerror(errno));
		return EXIT_USAGE;
	}
	if (!from_stdin)
		close(fd);

	decode_result r = decode_activity_file(buf.data(), buf.size());
	int status = EXIT_READ_TO_END;
	if (r.status != decode_status::ok) {
		if (r.status == decode_status::not_lorv)
			fmt::print(stderr, "lorvdump: {}: not a system activity file ({})\n", path, r.message);
		else
			fmt::print(stderr, "lorvdump: {}: corrupt head: {}\n", path, r.message);
		// Nothing could be read: the output of the mode with no record.
		r.json = nlohmann::ordered_json::object();
		r.json["file"] = nlohmann::ordered_json::object();
		r.json["activities"] = nlohmann::ordered_json::array();
		r.json["records"] = nlohmann::ordered_json::array();
		r.json["complete"] = false;
		status = EXIT_DAMAGED;
	} else if (!r.json["complete"].get<bool>()) {
		fmt::print(stderr, "lorvdump: {}: {}\n", path, r.message);
		status = EXIT_DAMAGED;
	}
	apply_filter(r.json, filter);

	std::string notes;
	switch (m) {
	case mode::json:
		write_out(r.json.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
		break;
	case mode::csv:
		write_out(render_csv(r.json, notes));
		break;
	case mode::openmetrics:
		write_out(render_openmetrics(r.json, notes));
		break;
	case mode::text:
		if (r.status == decode_status::ok)
			write_out(render_text(r.json));
		break;
	}
	for (size_t at = 0; at < notes.size();) {
		size_t nl = notes.find('\n', at);
		fmt::print(stderr, "lorvdump: {}: {}\n", path, notes.substr(at, nl - at));
		at = nl == std::string::npos ? notes.size() : nl + 1;
	}
	return status;
}
