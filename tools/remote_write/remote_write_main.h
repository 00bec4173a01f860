// lorvdump --remote-write: the records of a file or stream sent to a
// Prometheus-compatible store as remote-write 1.0 requests, or the daily
// files of a directory followed (--follow).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/lorvdump/dump.h"
#include "tools/remote_write/rw_sender.h"
#include "tools/remote_write/ship.h"

// What the command line asks of --remote-write, as given; remote_write_main
// checks what goes together.
struct remote_write_command {
	rw_options o;    // the endpoint (url) and how requests are sent
	ship_options so; // --follow and its options
	std::string path; // the file, or - (none with --follow)
	std::string token_file, basic_file;
	std::vector<std::string> labels; // name=value, as given
	size_t batch_samples = 2000;
	bool batch_given = false;
	bool summary = false;
	selection sel;       // -a, --since, --until and their zone
	bool chosen = false; // any of -a, --since and --until was given
};

// Runs the remote write; returns the exit status: 0 everything sent,
// 1 the input is damaged or not a system activity file (what came before
// was sent), 2 usage errors, an input that cannot be read, credentials
// that cannot be read, an endpoint that refused requests or could not be
// reached.
int remote_write_main(remote_write_command &c);
