// lorv_day_file: writes a file of the default activities holding N records
// (86,400 by default: a day at one-second steps).  Every record is a real
// sample of this machine, taken back to back, whose time stamp is set to
// the start plus its index, so that the readers see a day of distinct
// seconds with the counters of a live system.
//
// usage: lorv_day_file FILE [N]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "bench/sample.h"
#include "datafile/datafile.h"
#include "driver/options.h"
#include "driver/run.h"
#include "registry/activity.h"

int main(int argc, char **argv)
{
	if (argc < 2) {
		std::fprintf(stderr, "usage: %s FILE [N]\n", argv[0]);
		return 1;
	}
	long n = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 86400;
	start_up();
	unlink(argv[1]);
	prepare_run();
	int fd = open_output_file(argv[1], run_output_options(), run_head_facts());
	if (fd < 0) {
		std::perror(argv[1]);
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
