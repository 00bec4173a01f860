// The collector's activity table: one descriptor for each kind of
// statistics, its description (registry/descriptions.h) with what its
// collector adds.
//
// Everything that differs from one activity to another is a value in its
// descriptor: how it is counted, which function collects it, how large its
// records are.  The driver, the registry and the writer loop over the table
// and call through those values; there are no types per activity.  The
// table's order and length are those of the descriptions.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "base/activity.h"
#include "collectors/kernel/cpu.h"
#include "collectors/kernel/irq.h"
#include "collectors/kernel/ktables.h"
#include "collectors/kernel/memory.h"
#include "collectors/kernel/pressure.h"
#include "collectors/kernel/softnet.h"
#include "collectors/net/fc_host.h"
#include "collectors/net/net_dev.h"
#include "collectors/net/nfs.h"
#include "collectors/net/snmp.h"
#include "collectors/net/snmp6.h"
#include "collectors/net/sockets.h"
#include "collectors/storage_power/cpufreq.h"
#include "collectors/storage_power/disk.h"
#include "collectors/storage_power/fs.h"
#include "collectors/storage_power/sensors.h"
#include "collectors/storage_power/usb.h"
#include "registry/descriptions.h"

// Each description of the table joined with its collector's part.
template <size_t... I>
constexpr std::array<activity_desc, sizeof...(I)> collector_descriptions(std::index_sequence<I...>)
{
	return {describe_activity(activity_descriptions[I],
				  collector_of<activity_descriptions[I].id>::part)...};
}
inline constexpr std::array<activity_desc, NR_ACT> activity_runtime_descriptions =
	collector_descriptions(std::make_index_sequence<NR_ACT>{});

// The table: the descriptions with their run-time state.
extern std::array<activity_desc, NR_ACT> activity_table;

// Index of the count functions, as named by count_index and count2_index
// (the constants beside each count function).
inline constexpr int NR_COUNT_FUNCTIONS = 13;
extern const std::array<count_function, NR_COUNT_FUNCTIONS> count_function_table;

// Position of the first activity with this id; -1 when there is none, or,
// with must_exist, the internal-error exit.
int get_activity_position(uint32_t id, bool must_exist);

// The descriptor of an activity that is known to be in the table.
activity_desc &activity(uint32_t id);

// Puts the table back as it was at start-up (selection, counts), freeing
// every buffer.  For tests.
void reset_activity_table();
