// The activity table and the count functions.
#include "registry/activity.h"

#include <cstdlib>

#include "base/fatal.h"

namespace {

// The count functions under the indexes their collectors' headers give
// them, and which indexes were given.
struct count_table {
	std::array<count_function, NR_COUNT_FUNCTIONS> functions{};
	std::array<int, NR_COUNT_FUNCTIONS> uses{};

	constexpr void put(int32_t index, count_function f)
	{
		functions[index] = f;
		++uses[index];
	}
};

constexpr count_table count_functions()
{
	count_table t;
	t.put(COUNT_CPUS, count_cpus);
	t.put(COUNT_IRQS, count_irqs);
	t.put(COUNT_SERIAL_LINES, count_serial_lines);
	t.put(COUNT_DISKS, count_disks);
	t.put(COUNT_NET_INTERFACES, count_net_interfaces);
	t.put(COUNT_FAN_SENSORS, count_fan_sensors);
	t.put(COUNT_TEMP_SENSORS, count_temp_sensors);
	t.put(COUNT_IN_SENSORS, count_in_sensors);
	t.put(COUNT_USB_DEVICES, count_usb_devices);
	t.put(COUNT_FILESYSTEMS, count_filesystems);
	t.put(COUNT_FC_HOSTS, count_fc_hosts);
	t.put(PROBE_PRESSURE, probe_pressure);
	t.put(COUNT_CPU_FREQUENCIES, count_cpu_frequencies);
	return t;
}

// Every index has exactly one function (two constants with one value
// would leave a hole).
constexpr bool count_table_is_full()
{
	for (int n : count_functions().uses)
		if (n != 1)
			return false;
	return true;
}
static_assert(count_table_is_full());

// Each descriptor agrees with its record's layout and with the rules of
// the counting pass, and its collector counts what its description says:
// items when they are counted, sub-items when there are any.
constexpr bool table_is_consistent()
{
	for (const activity_desc &a : activity_runtime_descriptions) {
		// (Pointers are not compared with nullptr: with the sanitizers
		// the compiler does not fold that at compile time.  A missing
		// layout or name fails to compile here.)
		if (a.name[0] != 'A' || a.name[1] != '_')
			return false;
		const record_layout &l = *a.layout;
		if (!layout_is_consistent(l) || l.size != a.item_size || a.item_mem_size != a.item_size)
			return false;
		if (a.item_size < 8 * (a.type_counts[0] + a.type_counts[1]) + 4 * a.type_counts[2])
			return false;
		if ((a.options & (ACT_COUNTED | ACT_ALWAYS_COUNTED | ACT_PROBED)) && a.count_index < 0)
			return false;
		if (a.count_index >= NR_COUNT_FUNCTIONS || a.count2_index >= NR_COUNT_FUNCTIONS)
			return false;
		if (a.items_initial == -1 && !(a.options & ACT_COUNTED))
			return false;
		if ((a.count2_index >= 0) != a.description->sub_items)
			return false;
	}
	return true;
}
static_assert(table_is_consistent());

} // namespace

const std::array<count_function, NR_COUNT_FUNCTIONS> count_function_table = count_functions().functions;

std::array<activity_desc, NR_ACT> activity_table = activity_runtime_descriptions;

int get_activity_position(uint32_t id, bool must_exist)
{
	for (int i = 0; i < NR_ACT; ++i)
		if (activity_table[i].id == id)
			return i;
	if (must_exist)
		fatal(1, "vantrel: %s[%d]: Internal error...\n", "get_activity_position",
		      static_cast<int>(id));
	return -1;
}

activity_desc &activity(uint32_t id)
{
	return activity_table[get_activity_position(id, true)];
}

void reset_activity_table()
{
	for (activity_desc &a : activity_table)
		std::free(a.buffer);
	activity_table = activity_runtime_descriptions;
}
