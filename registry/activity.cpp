// The activity table and the count functions.
#include "registry/activity.h"

#include <cstdlib>

#include "base/fatal.h"

namespace {

// The count functions under the indexes their collectors' headers give
// them.
constexpr std::array<count_function, NR_COUNT_FUNCTIONS> count_functions()
{
	std::array<count_function, NR_COUNT_FUNCTIONS> t{};
	t[COUNT_CPUS] = count_cpus;
	t[COUNT_IRQS] = count_irqs;
	t[COUNT_SERIAL_LINES] = count_serial_lines;
	t[COUNT_DISKS] = count_disks;
	t[COUNT_NET_INTERFACES] = count_net_interfaces;
	t[COUNT_FAN_SENSORS] = count_fan_sensors;
	t[COUNT_TEMP_SENSORS] = count_temp_sensors;
	t[COUNT_IN_SENSORS] = count_in_sensors;
	t[COUNT_USB_DEVICES] = count_usb_devices;
	t[COUNT_FILESYSTEMS] = count_filesystems;
	t[COUNT_FC_HOSTS] = count_fc_hosts;
	t[PROBE_PRESSURE] = probe_pressure;
	t[COUNT_CPU_FREQUENCIES] = count_cpu_frequencies;
	return t;
}

// Every index has its function (two constants with one value would leave
// a hole).
constexpr bool count_table_is_full()
{
	for (count_function f : count_functions())
		if (!f)
			return false;
	return true;
}
static_assert(count_table_is_full());

// Each description agrees with its record's layout and with the rules of
// the counting pass, and ids are unique.
constexpr bool table_is_consistent()
{
	for (const activity_desc &a : activity_descriptions) {
		if (!a.layout || !a.collect || !a.name)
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
	}
	for (int i = 0; i < NR_ACT; ++i)
		for (int j = i + 1; j < NR_ACT; ++j)
			if (activity_descriptions[i].id == activity_descriptions[j].id)
				return false;
	return true;
}
static_assert(table_is_consistent());

} // namespace

const std::array<count_function, NR_COUNT_FUNCTIONS> count_function_table = count_functions();

std::array<activity_desc, NR_ACT> activity_table = std::to_array(activity_descriptions);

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
	activity_table = std::to_array(activity_descriptions);
}
