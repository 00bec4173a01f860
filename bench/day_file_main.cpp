// lorv_day_file: writes a file of the default activities holding N records
// (86,400 by default: a day at one-second steps).  Every record is a real
// sample of this machine, taken back to back, whose time stamp is set to
// the start plus its index, so that the readers see a day of distinct
// seconds with the counters of a live system.
//
// usage: lorv_day_file FILE [N]
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bench/sample.h"
#include "datafile/datafile.h"
#include "driver/options.h"
#include "driver/run.h"
#include "registry/activity.h"

namespace {

constexpr int EXIT_USAGE = 2;
// Ten days at one-second steps: far more than any benchmark reads, and a
// file that still fits a scratch directory.
constexpr long MOST_RECORDS = 864000;

// "" when t is a number of records from 1 to MOST_RECORDS, else why not.
std::string records_check(const std::string &t)
{
	long v = 0;
	auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
	if (ec == std::errc() && end == t.data() + t.size() && v >= 1 && v <= MOST_RECORDS)
		return "";
	return "a whole number of records from 1 to " + std::to_string(MOST_RECORDS) + ", not \"" + t + "\"";
}

} // namespace

int main(int argc, char **argv)
{
	CLI::App app{
		"Writes FILE (replacing it) with N records of the default activities, real samples of "
		"this machine stamped one second apart and ending now.  Exit status: 0 written; 1 another "
		"writer holds the file; 2 usage error, or the file cannot be written.",
		"lorv_day_file"};
	std::string file;
	long n = 86400;
	app.add_option("file", file, "the file to write")->required();
	app.add_option("n", n, "the number of records (default 86400, a day)")
		->check(CLI::Validator(records_check, ""));
	try {
		app.parse(argc, argv);
		if (file.empty())
			throw CLI::ValidationError("file", "the file name is empty");
	} catch (const CLI::CallForHelp &) {
		std::fputs(app.help().c_str(), stdout);
		return 0;
	} catch (const CLI::ParseError &e) {
		std::fprintf(stderr, "lorv_day_file: %s\nusage: lorv_day_file FILE [N] (--help tells more)\n",
			     e.what());
		return EXIT_USAGE;
	}
	start_up();
	unlink(file.c_str());
	prepare_run();
	int fd = open_output_file(file.c_str(), run_output_options(), run_head_facts());
	if (fd < 0) {
		std::perror(file.c_str());
		return 1;
	}
	const int64_t start = static_cast<int64_t>(std::time(nullptr)) - n;
	for (long i = 0; i < n; ++i) {
		collect_sample(REC_SAMPLE);
		current_sample_header.timestamp = start + i;
		write_sample(fd, lock_policy::none);
	}
	close(fd);
	return 0;
}
