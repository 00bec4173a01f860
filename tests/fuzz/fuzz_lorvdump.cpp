// The decoder on arbitrary bytes, through the renderers of lorvdump: the
// text, the JSON document (which must stay one well-formed document) and
// the tables, each from the same streaming decoder.
#include <nlohmann/json.hpp>
#include <string>

#include "tests/fuzz/harness.h"
#include "tools/lorvdump/decode.h"
#include "tools/lorvdump/dump.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	quiet_program_output();
	return 0;
}

namespace {

int render(const uint8_t *data, size_t size, const renderer &r, std::string &out, size_t step = SIZE_MAX)
{
	input_source src = memory_input(data, size, "fuzz", step);
	dump d;
	d.render = &r;
	d.out.capture = &out;
	int status = dump_input(d, src);
	close_input(src);
	return status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	decode_result r = decode_activity_file(data, size);
	if (r.status != decode_status::ok)
		FUZZ_CHECK(!r.message.empty());
	else
		FUZZ_CHECK(r.json["complete"].get<bool>() || !r.message.empty());

	std::string json, text, csv, om;
	int js = render(data, size, json_renderer, json);
	int ts = render(data, size, text_renderer, text);
	FUZZ_CHECK(js == ts && (js == 0 || js == 1));
	FUZZ_CHECK(nlohmann::json::parse(json, nullptr, false).is_object());
	FUZZ_CHECK(r.status != decode_status::ok || !text.empty());
	// The same text however the bytes arrive (a pipe gives what is there).
	std::string trickled;
	FUZZ_CHECK(render(data, size, text_renderer, trickled, 1 + size % 13) == ts && trickled == text);
	render(data, size, csv_renderer, csv);
	render(data, size, openmetrics_renderer, om);
	FUZZ_CHECK(om.size() >= 6 && om.compare(om.size() - 6, 6, "# EOF\n") == 0);
	return 0;
}
