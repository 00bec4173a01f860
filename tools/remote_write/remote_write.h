// The remote-write renderer: the samples of the metric table, with the
// external labels, into requests of at most batch_samples samples handed
// to the sender.  A file is sent in full requests; a stream (input from a
// pipe) sends what each record made as soon as the record is read.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/lorvdump/dump.h"
#include "tools/remote_write/rw_sender.h"

struct remote_write_state;

// Makes d's renderer the remote-write renderer, sending through a sender
// made from o (started here).
// summary: a line of figures (samples, requests, bytes) among the notes
// at the end.
void remote_write_setup(dump &d, const rw_options &o, size_t batch_samples,
			std::vector<std::pair<std::string, std::string>> external, bool summary);

// After dump_input: sends what is left, waits for the queue, and returns
// what became of the requests.
rw_outcome remote_write_done(dump &d);

extern const renderer remote_write_renderer;
