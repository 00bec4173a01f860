#include "collectors/kernel/memory.h"

void collect_swap(activity_desc *)
{
}

void collect_page(activity_desc *)
{
}

void collect_memory(activity_desc *)
{
}

void collect_huge(activity_desc *)
{
}
