#include "collectors/storage_power/usb.h"

void collect_pwr_usb(activity_desc *)
{
}

int32_t count_usb_devices(activity_desc *)
{
	return 0;
}
