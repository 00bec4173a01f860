// lorvdump --serve ADDR:PORT DIR: the newest record of today's daily file
// in DIR as a scrape target (/metrics), read from the file at each scrape;
// nothing is collected here.  The parts a test drives apart from the
// server are declared here: the listening address, the choice of the
// exposition by Accept, and the following of a growing file up to its
// last whole sample record.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/format.h"

// Exit statuses of --serve: 0 stopped by SIGTERM or SIGINT; 2 a usage
// error, an address that is not one, a directory that cannot be read, the
// server library failing to start; 3 the address cannot be bound (the
// port is taken, or not permitted).
inline constexpr int EXIT_SERVE_STOPPED = 0;
inline constexpr int EXIT_SERVE_USAGE = 2;
inline constexpr int EXIT_SERVE_BIND = 3;

// What the command line asks of --serve.
struct serve_command {
	std::string where; // ADDR:PORT, as given
	std::string dir;   // of the daily files
	// The connections are shared out among the threads (each takes its
	// part of the limit), hence a limit well above what one scraper or a
	// few need.
	unsigned threads = 4;
	unsigned connections = 256;
	unsigned per_client = 16;
	unsigned timeout_s = 10; // of an idle connection
};

// Serves until SIGTERM or SIGINT; returns the exit status.
int serve_main(const serve_command &c);

// ADDR:PORT, [ADDR6]:PORT, :PORT or PORT (the address then 127.0.0.1).
// The address is numeric; the port 1 to 65535.
struct listen_address {
	std::string host;
	uint16_t port = 0;
};
std::optional<listen_address> parse_listen_address(std::string_view s);

// The exposition a scraper's Accept header asks for: OpenMetrics when it
// weighs application/openmetrics-text at least as high as the classic
// text/plain (and above zero), else the classic text format.
enum class exposition : uint8_t { classic, openmetrics };
exposition choose_exposition(std::string_view accept);

// Where a daily file stands: its identity, how far it has been framed,
// and the newest whole sample record found so far, with the head that
// frames it.  A file is framed from where the last scrape left it, in
// bounded reads, so a scrape reads only what the collector appended
// since, and memory is bounded by one record.
struct file_tail {
	dev_t dev = 0;
	ino_t ino = 0;
	int64_t created = 0;
	uint64_t scanned = 0;                 // offset after the last whole frame
	std::vector<unsigned char> head;      // the head framing records at scanned
	std::vector<activity_entry> list;     // its activity list
	std::vector<uint32_t> bounds;         // frame_bounds of the list
	std::vector<unsigned char> last_head; // the head framing the newest sample
	uint64_t last_at = 0, last_size = 0;  // the newest sample record, when last_size
	std::string damage;                   // why framing stopped short of the end
};

// Frames fd (a regular file) on from tail.scanned, starting again from
// the top when the file is another one (device, inode, creation time of
// its head) or shorter than what was framed.  A record cut short at the
// end is one being written: framing stops before it.  False, with
// tail.damage set, when the file is not a system activity file, or holds
// a record that cannot be framed (what came before stays framed); also
// when a read fails.
bool follow_tail(int fd, file_tail &tail);

// The newest sample record with its head, as one input the decoder
// reads (empty when the file has no sample yet).
std::vector<unsigned char> newest_sample(int fd, const file_tail &tail);
