// Placeholder: this activity group is not collected yet; its buffers stay zero.
#pragma once

#include <cstdint>

#include "collectors/common/layout.h"
#include "registry/activity.h"

struct psi_cpu_record {
	uint8_t raw[32];
};
static_assert(sizeof(psi_cpu_record) == 32);
inline constexpr record_layout psi_cpu_layout{"psi_cpu_record", sizeof(psi_cpu_record), {}};

struct psi_io_record {
	uint8_t raw[64];
};
static_assert(sizeof(psi_io_record) == 64);
inline constexpr record_layout psi_io_layout{"psi_io_record", sizeof(psi_io_record), {}};

struct psi_mem_record {
	uint8_t raw[64];
};
static_assert(sizeof(psi_mem_record) == 64);
inline constexpr record_layout psi_mem_layout{"psi_mem_record", sizeof(psi_mem_record), {}};

void collect_psi_cpu(activity_desc *a);
void collect_psi_io(activity_desc *a);
void collect_psi_mem(activity_desc *a);
int32_t probe_pressure(activity_desc *a);
