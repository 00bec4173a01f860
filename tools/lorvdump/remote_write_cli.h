// lorvdump --remote-write: the records of a file or stream sent to a
// Prometheus-compatible store as remote-write 1.0 requests.
#pragma once

// Whether the command line asks for remote write (then it is parsed by
// remote_write_main, which has options of its own).
bool remote_write_requested(int argc, char **argv);

// Runs the remote write; returns the exit status: 0 everything sent,
// 1 the input is damaged or not a system activity file (what came before
// was sent), 2 usage errors, an input that cannot be read, credentials
// that cannot be read, an endpoint that refused requests or could not be
// reached.
int remote_write_main(int argc, char **argv);
