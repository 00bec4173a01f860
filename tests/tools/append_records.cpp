// lorv_append_records: appends COUNT real samples of this machine to FILE
// (made when missing), the i-th stamped START + i, SPACING_MS apart in
// real time, so that a test writes minutes of one-second records in
// seconds while a reader follows the file.  With HOST the head names that
// host (the records are written in a UTS namespace of their own).
//
// usage: lorv_append_records FILE START COUNT [SPACING_MS [HOST]]
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datafile/datafile.h"
#include "driver/options.h"
#include "driver/run.h"
#include "registry/activity.h"
#include "registry/buffers.h"

int main(int argc, char **argv)
{
	if (argc < 4) {
		std::fprintf(stderr, "usage: %s FILE START COUNT [SPACING_MS [HOST]]\n", argv[0]);
		return 2;
	}
	const long long start = std::strtoll(argv[2], nullptr, 10);
	const long count = std::strtol(argv[3], nullptr, 10);
	const long spacing_ms = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 0;
	if (argc > 5) {
		if (unshare(CLONE_NEWUTS) != 0 || sethostname(argv[5], std::strlen(argv[5])) != 0) {
			std::perror("unshare/sethostname");
			return 2;
		}
	}
	start_up();
	allocate_activity_buffers();
	int fd = open_output_file(argv[1], run_output_options(), run_head_facts());
	if (fd < 0) {
		std::perror(argv[1]);
		return 2;
	}
	for (long i = 0; i < count; ++i) {
		if (i > 0 && spacing_ms > 0)
			usleep(static_cast<useconds_t>(spacing_ms) * 1000);
		collect_sample(REC_SAMPLE);
		current_sample_header.timestamp = static_cast<int64_t>(start + i);
		write_sample(fd, lock_policy::none);
	}
	close(fd);
	return 0;
}
