// Placeholder until the sampling loop lands: counts and checks the selection.
#include "driver/run.h"

#include <cstdio>

#include "collectors/common/fatal.h"
#include "registry/activity.h"
#include "registry/buffers.h"

int run_collection()
{
	allocate_activity_buffers();
	int selected = 0;
	for (const activity_desc &a : activity_table)
		selected += (a.options & ACT_SELECTED) != 0;
	if (!selected)
		fatal(1, "%s", _("Requested activities not available\n"));
	free_activity_buffers();
	return 0;
}
