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
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bench/floor.h"
#include "registry/buffers.h"

namespace {

long interval_ms = 0;

void arm()
{
	struct itimerval t = {};
	t.it_value.tv_sec = interval_ms / 1000;
	t.it_value.tv_usec = (interval_ms % 1000) * 1000;
	setitimer(ITIMER_REAL, &t, nullptr);
}

// Paced like lorv: a one-shot timer re-armed by its handler, and pause()
// between samples.
void on_timer(int)
{
	arm();
}

} // namespace

int main(int argc, char **argv)
{
	floor_variant v = floor_variant::stdio;
	long samples = 1000;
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
	if (interval_ms > 0) {
		struct sigaction sa = {};
		sa.sa_handler = on_timer;
		sigemptyset(&sa.sa_mask);
		sigaction(SIGALRM, &sa, nullptr);
		arm();
	}
	timespec t0, t1;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
	for (long i = 0; i < samples; ++i) {
		floor_sample(v, fd);
		if (interval_ms > 0 && i + 1 < samples)
			pause();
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
