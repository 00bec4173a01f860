// One whole sample in process, composed from the driver's public pieces in
// the loop's order: clear the buffers, stamp the header, read the uptime,
// run every selected collector, write the record.
#pragma once

// Counts items and sizes the buffers for the current selection (the
// start-up pass of a run).
void prepare_run();

// One sample written to fd with write_sample.
void lorv_sample(int fd);

// Clears every used sample buffer, as the loop does before collecting.
void clear_buffers();
