// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct fs_record {
	uint8_t raw[296];
};
static_assert(sizeof(fs_record) == 296);
inline constexpr record_layout fs_layout{"fs_record", sizeof(fs_record), {}};

void collect_fs(activity_desc *a);
int32_t count_filesystems(activity_desc *a);
