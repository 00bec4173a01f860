// lorv: the system activity data collector.
#include "driver/options.h"
#include "driver/run.h"

int main(int argc, char **argv)
{
	start_up();
	parse_command_line(argc, argv);
	return run_collection();
}
