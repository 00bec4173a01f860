// Runs of the real lorv for the reliability tests, fast and many at once.
//
// run_lorv() starts build/lorv with its standard output going to a file
// (or /dev/null) and its standard error collected, and, once the program
// has installed its SIGALRM handler, sends it SIGALRM every few
// milliseconds: the sampling loop then takes its samples back to back
// instead of one a second.  A signal before the handler is installed would
// end the program, so the handler's presence is read from
// /proc/PID/status first.  Optionally it kills the program with SIGKILL
// after a delay.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct lorv_run {
	int status = -1;       // exit status, 128+signal when killed
	std::string err;       // standard error
	bool killed = false;   // ended by our SIGKILL
};

struct lorv_run_options {
	std::vector<std::string> env{};  // added to a minimal C-locale environment
	std::string stdout_path{};       // "" = /dev/null
	int kill_after_us = -1;          // SIGKILL this long after the start
	bool fast_alarms = true;         // drive the loop with SIGALRM
	int timeout_seconds = 60;
};

lorv_run run_lorv(const std::vector<std::string> &args, const lorv_run_options &opt = {});

// Path of the write-fault shim, and the environment that preloads it (with
// the sanitizer runtime's link-order check relaxed in the sanitizer build).
std::vector<std::string> fault_env(int call, const std::string &kind, const std::string &log = "",
				   const std::string &only = "");

// The file decoded by the decoder of lorvdump: {"file", "activities",
// "records", "complete"}; null when it is not a file with a sound head,
// with why in *why.
nlohmann::ordered_json decode_file(const std::string &path, std::string *why = nullptr);

// Number of records of a decoded file that are of the given type.
size_t count_records(const nlohmann::ordered_json &j, const std::string &type);

// Runs fn(i) for i in [0, n) on a few threads.
void parallel_for(size_t n, const std::function<void(size_t)> &fn);
