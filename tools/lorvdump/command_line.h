// lorvdump's command line, read in one place for its three modes: the
// decoding of files (the default), --remote-write and --serve.  The mode
// is the one whose option is given anywhere on the line (--remote-write
// before --serve); each mode has its options, its help and its exit
// statuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/lorvdump/dump.h"
#include "tools/lorvdump/serve.h"
#include "tools/remote_write/remote_write_main.h"

enum class lorvdump_mode : uint8_t { dump, remote_write, serve };

// What the default mode is asked.
struct dump_command {
	const renderer *render = &text_renderer;
	selection sel;
	std::vector<std::string> operands; // files, directories and -
};

struct lorvdump_command {
	lorvdump_mode mode = lorvdump_mode::dump;
	std::string help; // --help: this text on standard output, status 0
	dump_command dump;
	remote_write_command remote_write;
	serve_command serve;
};

// Reads argv into c.  A status when the program ends here, with the
// message for standard error in message (a usage error; for the default
// mode followed by the usage line).
std::optional<int> parse_command_line(int argc, const char *const *argv, lorvdump_command &c,
				      std::string &message);
