// The decoder on arbitrary bytes, in both output modes: JSON and text.
#include <string>

#include "tests/fuzz/harness.h"
#include "tools/lorvdump/decode.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	quiet_program_output();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	decode_result r = decode_activity_file(data, size);
	if (r.status != decode_status::ok) {
		FUZZ_CHECK(!r.message.empty());
		return 0;
	}
	std::string json = r.json.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
	std::string text = render_text(r.json);
	FUZZ_CHECK(!json.empty() && !text.empty());
	FUZZ_CHECK(r.json["complete"].get<bool>() || !r.message.empty());
	return 0;
}
