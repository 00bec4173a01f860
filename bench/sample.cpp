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
	for (activity_desc &a : activity_table) {
		if (a.items > 0 && a.buffer) {
			int64_t bytes = activity_buffer_bytes(a, a.items_allocated);
			if (bytes > 0)
				std::memset(a.buffer, 0, static_cast<size_t>(bytes));
		}
	}
}

void lorv_sample(int fd)
{
	clear_buffers();
	std::memset(&current_sample_header, 0, sizeof current_sample_header);
	struct tm tm;
	current_sample_header.timestamp = get_sample_time(&tm);
	current_sample_header.hour = static_cast<uint8_t>(tm.tm_hour);
	current_sample_header.minute = static_cast<uint8_t>(tm.tm_min);
	current_sample_header.second = static_cast<uint8_t>(tm.tm_sec);
	current_sample_header.record_type = REC_SAMPLE;
	current_sample_header.uptime_cs = read_uptime_cs();
	for (activity_desc &a : activity_table)
		if (a.options & ACT_SELECTED)
			a.collect(&a);
	write_sample(fd);
}
