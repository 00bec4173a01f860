// Opening an existing output file of arbitrary content: validation,
// adoption of its activity list and the cut of a torn last record.
//
// Input: one flag byte (bit 0: -F, bit 1: daily file, bit 2: -L), then the
// file's bytes.  After each input:
//   - a refusal (status 1 or 3) leaves the file exactly as it was;
//   - a file started anew under -F that may have held records is kept
//     aside whole;
//   - an accepted file ends on a whole record, and after one more sample
//     the decoder reads it whole.
#include <unistd.h>

#include <cstring>
#include <string>

#include "collectors/common/paths.h"
#include "datafile/datafile.h"
#include "driver/options.h"
#include "registry/activity.h"
#include "registry/buffers.h"
#include "tests/fuzz/harness.h"
#include "tools/lorvdump/decode.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	quiet_program_output();
	set_source_root(LORV_SOURCE_DIR "/tests/fixtures/kirq");
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	static const std::string path = scratch_dir() + "/existing";
	uint8_t flags = data[0];
	write_whole_file(path, data + 1, size - 1);
	std::string before(reinterpret_cast<const char *>(data + 1), size - 1);

	reset_run_options();
	reset_activity_table();
	if (flags & 1)
		run_flags |= RUN_FORCE_FILE;
	if (flags & 2)
		run_flags |= RUN_DEFAULT_FILE;
	if (flags & 4)
		run_flags |= RUN_LOCK;
	// As the run does: count and size on a fixed fixture tree first.
	FUZZ_CHECK(run_catching_exit([] { allocate_activity_buffers(); }) == -1);

	static const std::string aside = path + ".damaged";
	unlink(aside.c_str());
	int fd = -1;
	int status = run_catching_exit([&] { fd = open_output_file(path.c_str(), run_output_options(), run_head_facts()); });
	if (access(aside.c_str(), F_OK) == 0) {
		FUZZ_CHECK(flags & 1);
		FUZZ_CHECK(read_whole_file(aside) == before);
		unlink(aside.c_str());
	}
	if (status == 1 || status == 3) {
		FUZZ_CHECK(read_whole_file(path) == before);
	} else if (status == -1) {
		FUZZ_CHECK(fd >= 0);
		std::memset(&current_sample_header, 0, sizeof current_sample_header);
		current_sample_header.record_type = REC_SAMPLE;
		// A sample in the framing of the file: no items for a counted
		// activity, the listed number for the others.
		for (activity_desc &a : activity_table) {
			bool counted = (a.options & ACT_COUNTED) && a.count_index >= 0;
			if (a.options & ACT_SELECTED)
				a.items = counted ? 0 : a.items_initial;
		}
		int wstatus = run_catching_exit([&] { write_sample(fd, file_lock_policy()); });
		FUZZ_CHECK(wstatus == -1);
		std::string after = read_whole_file(path);
		decode_result r =
		    decode_activity_file(reinterpret_cast<const unsigned char *>(after.data()), after.size());
		FUZZ_CHECK(r.status == decode_status::ok);
		// A file holding a record of a type this program does not write
		// to files (unknown, the stream's last sample of a day, or a head
		// in place of a record, sound or not) cannot be framed past it and
		// is left as it is.
		bool foreign = r.message.rfind("unknown record type", 0) == 0 ||
			       r.message.rfind("the head at offset", 0) == 0;
		for (const auto &rec : r.json["records"])
			foreign |= rec["type"] == "last_sample" || rec["type"] == "head";
		if (!foreign && after.compare(0, before.size(), before) == 0)
			FUZZ_CHECK(r.json["complete"].get<bool>());
		close(fd);
	}
	close_stray_fds();
	reset_activity_table();
	reset_run_options();
	return 0;
}
