// The reporter's interval model on arbitrary bytes, through the streaming
// decoder: every section, every processor, buckets or not, rows and
// averages rendered as text, JSON Lines and CSV.  No value may be NaN or
// infinite, nor negative outside the gauges that are signed by nature (the
// sensors' doubles).
#include <cmath>
#include <cstring>
#include <string>

#include "registry/activity.h"
#include "tests/fuzz/harness.h"
#include "tools/common/input.h"
#include "tools/pym/feed.h"
#include "tools/pym/model.h"
#include "tools/pym/render.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	quiet_program_output();
	return 0;
}

namespace {

struct bytes_ctx {
	const uint8_t *data;
	size_t size, at, step;
};

ssize_t read_bytes(input_source &src, void *buf, size_t n)
{
	auto *c = static_cast<bytes_ctx *>(src.ctx);
	size_t k = std::min({n, c->size - c->at, c->step});
	std::memcpy(buf, c->data + c->at, k);
	c->at += k;
	return static_cast<ssize_t>(k);
}

const input_ops bytes_ops = {read_bytes, nullptr};

bool signed_section(const pym::section_info &s)
{
	return s.activity_id == A_PWR_FAN || s.activity_id == A_PWR_TEMP || s.activity_id == A_PWR_IN;
}

void check_values(const pym::section_info &s, pym::value_list v)
{
	for (const std::optional<double> &x : v) {
		if (!x)
			continue;
		FUZZ_CHECK(std::isfinite(*x));
		FUZZ_CHECK(*x >= 0 || signed_section(s));
	}
}

// Reports the input; returns a hash of everything rendered.
uint64_t run(const uint8_t *data, size_t size, pym::out_format format, uint32_t every, size_t step,
	     bool batched = false)
{
	uint64_t hash = 1469598103934665603u; // FNV-1a of the output
	auto take = [&](pym::output &out) {
		for (char c : out.buf)
			hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
		out.buf.clear();
	};
	pym::model_options o;
	o.batch = batched;
	std::string bad;
	FUZZ_CHECK(pym::resolve_sections("all", o.sections, bad));
	o.all_cpus = true;
	o.every = every;
	pym::output out;
	pym::render_options ro;
	ro.format = format;
	pym::renderer r = format == pym::out_format::json  ? pym::make_json_renderer(ro, out)
			  : format == pym::out_format::csv ? pym::make_csv_renderer(ro, out)
							   : pym::make_text_renderer(ro, out);
	pym::report_sink sink = r.sink;
	sink.row = [&](const pym::interval_row &row) {
		check_values(*row.section, row.values);
		FUZZ_CHECK(std::isfinite(row.seconds) && row.seconds >= 0);
		if (r.sink.row)
			r.sink.row(row);
		take(out);
	};
	sink.average = [&](const pym::average_row &row) {
		check_values(*row.section, row.values);
		check_values(*row.section, row.min);
		check_values(*row.section, row.max);
		if (r.sink.average)
			r.sink.average(row);
		take(out);
	};
	pym::model_ptr m = pym::model_create(o, sink);
	bytes_ctx ctx{data, size, 0, step};
	input_source src;
	src.ops = &bytes_ops;
	src.ctx = &ctx;
	src.name = "fuzz";
	pym::feed_hooks hooks;
	hooks.batched = batched;
	int status = pym::feed_input(*m, src, hooks);
	FUZZ_CHECK(status == pym::EXIT_OK || status == pym::EXIT_DAMAGED);
	pym::model_finish(*m);
	take(out);
	return hash ^ static_cast<uint64_t>(status);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// A file is computed in batches, a stream record by record: the same
	// report.
	uint64_t by_record = run(data, size, pym::out_format::text, 0, SIZE_MAX);
	reset_activity_table();
	FUZZ_CHECK(run(data, size, pym::out_format::text, 0, SIZE_MAX, true) == by_record);
	run(data, size, pym::out_format::json, 0, 1 + size % 13);
	// CSV keeps a temporary file per section: one input in four.
	if (size % 4 == 0)
		run(data, size, pym::out_format::csv, static_cast<uint32_t>(1 + size % 5), SIZE_MAX);
	reset_activity_table();
	return 0;
}
