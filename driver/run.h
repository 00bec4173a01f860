// The run sequence and the sampling loop.
#pragma once

// Runs after the command line has been parsed: counts, opens the output,
// samples, and returns the exit status of a normal end.
int run_collection();
