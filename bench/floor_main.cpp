// lorv_floor: the floor of one default sample as a process of its own, for
// whole-process comparisons (CPU time, system calls) with lorv.
//
//   lorv_floor [-v stdio|raw] [-n samples] [-i interval_ms] FILE
//
// Counts items and sizes the buffers like lorv's start-up, then takes the
// floor samples back to back (or paced), each record appended to FILE.
// Prints cpu_us per sample on standard output.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bench/floor.h"
#include "registry/buffers.h"

int main(int argc, char **argv)
{
	floor_variant v = floor_variant::stdio;
	long samples = 1000, interval_ms = 0;
	int opt;
	while ((opt = getopt(argc, argv, "v:n:i:")) != -1) {
		if (opt == 'v' && !std::strcmp(optarg, "raw"))
			v = floor_variant::raw;
		else if (opt == 'v' && !std::strcmp(optarg, "stdio"))
			v = floor_variant::stdio;
		else if (opt == 'n')
			samples = std::atol(optarg);
		else if (opt == 'i')
			interval_ms = std::atol(optarg);
		else {
			std::fprintf(stderr, "usage: %s [-v stdio|raw] [-n samples] [-i ms] FILE\n", argv[0]);
			return 1;
		}
	}
	if (optind + 1 != argc) {
		std::fprintf(stderr, "usage: %s [-v stdio|raw] [-n samples] [-i ms] FILE\n", argv[0]);
		return 1;
	}
	allocate_activity_buffers();
	floor_prepare();
	int fd = open(argv[optind], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
	if (fd < 0) {
		std::perror(argv[optind]);
		return 2;
	}
	timespec t0, t1;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
	for (long i = 0; i < samples; ++i) {
		floor_sample(v, fd);
		if (interval_ms > 0 && i + 1 < samples) {
			timespec d = {interval_ms / 1000, (interval_ms % 1000) * 1000000};
			nanosleep(&d, nullptr);
		}
	}
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
	close(fd);
	double us = (static_cast<double>(t1.tv_sec - t0.tv_sec) * 1e6 +
		     static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e3) /
		    static_cast<double>(samples > 0 ? samples : 1);
	struct rusage ru;
	getrusage(RUSAGE_SELF, &ru);
	std::printf("variant=%s samples=%ld cpu_us=%.2f maxrss_kb=%ld\n", floor_variant_name(v), samples,
		    us, ru.ru_maxrss);
	free_activity_buffers();
	return 0;
}
