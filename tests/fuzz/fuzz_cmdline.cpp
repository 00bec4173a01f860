// The command line: the input, split at NUL bytes, is the argument list
// after the program name (at most 24 arguments).  Usage errors end the
// parse through exit, caught here.  When the parse returns, the run
// options are consistent.
#include <cstring>
#include <string>
#include <vector>

#include "driver/options.h"
#include "registry/activity.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	quiet_program_output();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::vector<std::string> args{"lorv"};
	std::string cur;
	for (size_t i = 0; i < size && args.size() < 25; ++i) {
		if (data[i] == 0) {
			args.push_back(cur);
			cur.clear();
		} else {
			cur.push_back(static_cast<char>(data[i]));
		}
	}
	if (!cur.empty() && args.size() < 25)
		args.push_back(cur);
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);

	reset_run_options();
	reset_activity_table();
	int status = run_catching_exit([&] { parse_command_line(static_cast<int>(args.size()), argv.data()); });
	FUZZ_CHECK(status == -1 || status == 0 || status == 1);
	if (status == -1) {
		FUZZ_CHECK(std::memchr(output_path, 0, MAX_PATH_LEN) != nullptr);
		FUZZ_CHECK(std::memchr(output_dir, 0, MAX_PATH_LEN) != nullptr);
		FUZZ_CHECK(interval == -1 || interval >= 1);
		FUZZ_CHECK(sample_count == -1 || sample_count >= 1 || interval == -1);
	}
	reset_activity_table();
	reset_run_options();
	return 0;
}
