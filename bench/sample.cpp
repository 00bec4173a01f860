/*
 * Forwards to the driver's own calls; prepare_run allocates the activity buffers, so it comes
 * before sampling or clearing.
 */
#include "bench/sample.h"

#include <cstring>
#include <ctime>

#include "datafile/datafile.h"
#include "driver/options.h"
#include "driver/run.h"
#include "registry/activity.h"
#include "registry/buffers.h"

void prepare_run()
{
	allocate_activity_buffers();
}

void clear_buffers()
{
	clear_sample_buffers();
}

void lorv_sample(int fd)
{
	collect_sample(REC_SAMPLE);
	write_sample(fd, lock_policy::none);
}
