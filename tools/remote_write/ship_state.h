// The shipper's position in the daily files, kept in a state file.
//
// The position names a daily file by its identity (its name, device and
// inode, and the creation time of its head, which survives compression
// where the inode does not) and the offset, in the file's plain bytes,
// just after the last record the server acknowledged.  The file is
// written after every acknowledged request, atomically: a temporary file
// beside it, fsync, rename over the old one, fsync of the directory.  A
// kill at any moment leaves the old position or the new one, never a
// mixture, so that at most the one unacknowledged request is sent again.
//
// The form is text, one "name value" line each:
//
//	lorv-ship 1
//	file kx20261231
//	device 2049
//	inode 1311
//	created 1798675200
//	offset 123456
//	liveness_ms 1798700000000
#pragma once

#include <cstdint>
#include <string>

struct ship_position {
	std::string file;    // the daily file's name in its directory
	uint64_t device = 0; // st_dev of the file when it was read
	uint64_t inode = 0;  // st_ino
	int64_t created = 0; // creation_time of its head
	uint64_t offset = 0; // after the last acknowledged record
	// The time stamp of the shipper's own series in the last acknowledged
	// request: the next ones must come after it.
	int64_t liveness_ms = 0;
};

enum class ship_state_read_result : uint8_t { found, missing, malformed, unreadable };

// Reads the position.  why: the fault, for malformed and unreadable.
ship_state_read_result ship_state_read(const std::string &path, ship_position &pos, std::string &why);

// Writes the position atomically; false with why (the failing call and
// its error) when it could not.
bool ship_state_write(const std::string &path, const ship_position &pos, std::string &why);
