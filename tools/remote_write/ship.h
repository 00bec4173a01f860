// lorvdump --remote-write URL --follow DIR: the shipper.  It follows the
// daily files of a directory as their write-ahead log and sends every
// record once it is whole, by remote write, from a saved position.
//
// The files are the queue: nothing is held in memory beyond the request
// being sent, so an outage of any length up to the files' retention loses
// nothing.  Requests are sent one at a time and each is sent until the
// server acknowledges it (or refuses it for good); only then is the
// position after its last record written to the state file.  After a kill
// the shipper resumes there, so that only the records of the one
// unacknowledged request are sent twice, as identical samples that the
// server accepts again.
//
// Older days are read plain or compressed (.zst) from the file after the
// one of the position; the newest file is followed as it grows, until a
// newer one appears and the old one has stopped growing.
//
// The server's clock is read from the Date header of every reply: a
// record stamped more than max_ahead_s after it is held back (with a
// message a minute and a count in the shipper's own series) and sent when
// the server's time reaches it, so that one host's clock cannot move the
// store's head block ahead.  A record stamped before the newest sent (a
// clock stepped back) goes in requests of its own: what the server
// refuses of them is counted and told at once.
//
// Every request carries the shipper's own series: lorv_shipper_info,
// lorv_last_record_timestamp_seconds, lorv_shipper_held_records and
// lorv_shipper_refused_records_total.  When the collector writes nothing
// for three of its intervals, the series of the host get staleness markers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/remote_write/rw_sender.h"

struct ship_options {
	rw_options rw;                // max_attempts is not used: a request is sent until it is answered
	std::string dir;              // the daily files
	std::string state_path;       // the position
	size_t batch_samples = 10000; // most samples in one request
	double max_samples_per_second = 100000;
	int64_t max_ahead_s = 300;     // records later than the server's time plus this are held
	uint32_t max_delay_ms = 30000; // a record waits at most this long for others to share its request
	uint32_t poll_ms = 200;        // how often a file that does not grow is looked at
	uint32_t report_every_s = 60;  // the messages of an outage and of held records
	bool once = false;             // end once the newest file is sent
	bool summary = false;          // at the end, the samples, requests, bytes and CPU
	// name=value labels: they replace the shipper's labels of that name
	// (host included); instance is the host's name unless given here.
	std::vector<std::pair<std::string, std::string>> labels;
	std::string version; // in lorv_shipper_info
};

// Runs the shipper; returns the exit status (0 after --once or SIGTERM,
// which sends what waits first; 2 when the
// state cannot be written, the directory cannot be read or the endpoint
// can never be reached).
int ship_follow(const ship_options &o);
