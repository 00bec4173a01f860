// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct io_record {
	uint8_t raw[56];
};
static_assert(sizeof(io_record) == 56);
inline constexpr record_layout io_layout{"io_record", sizeof(io_record), {}};

struct disk_record {
	uint8_t raw[80];
};
static_assert(sizeof(disk_record) == 80);
inline constexpr record_layout disk_layout{"disk_record", sizeof(disk_record), {}};

void collect_io(activity_desc *a);
void collect_disk(activity_desc *a);
int32_t count_disks(activity_desc *a);
