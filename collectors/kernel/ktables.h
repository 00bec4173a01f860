// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct ktables_record {
	uint8_t raw[32];
};
static_assert(sizeof(ktables_record) == 32);
inline constexpr record_layout ktables_layout{"ktables_record", sizeof(ktables_record), {}};

struct queue_record {
	uint8_t raw[36];
};
static_assert(sizeof(queue_record) == 36);
inline constexpr record_layout queue_layout{"queue_record", sizeof(queue_record), {}};

struct serial_record {
	uint8_t raw[28];
};
static_assert(sizeof(serial_record) == 28);
inline constexpr record_layout serial_layout{"serial_record", sizeof(serial_record), {}};

void collect_ktables(activity_desc *a);
void collect_queue(activity_desc *a);
void collect_serial(activity_desc *a);
int32_t count_serial_lines(activity_desc *a);
