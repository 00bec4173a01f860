#include "tools/common/input_plan.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/fatal.h"
#include "tools/common/daily_files.h"

time_window resolve_window(const window_args &w, const time_refs &refs)
{
	time_window r;
	if (w.since)
		r.since = resolve_time(*w.since, refs);
	if (w.until)
		r.until = resolve_time(*w.until, refs);
	return r;
}

namespace {

enum class operand_kind : uint8_t {
	file,      // a regular file, or a name that is no file (its reading fails later)
	stream,    // "-", a pipe, a device: read once, when its turn comes
	directory, // daily files
};

operand_kind kind_of(const std::string &op)
{
	if (op == "-")
		return operand_kind::stream;
	struct stat st {};
	if (stat(op.c_str(), &st) != 0 || S_ISREG(st.st_mode))
		return operand_kind::file;
	return S_ISDIR(st.st_mode) ? operand_kind::directory : operand_kind::stream;
}

} // namespace

bool plan_inputs(const std::vector<std::string> &operands, const window_args &wa,
		 const input_plan_rules &rules, input_plan &plan)
{
	plan.refs.zone = rules.zone;
	plan.refs.first = rules.now;
	plan.refs.last = rules.now;
	std::vector<operand_kind> kinds(operands.size());
	std::vector<std::vector<daily_file>> dirs(operands.size());
	bool stream = false;
	std::string first_file, last_file;
	for (size_t i = 0; i < operands.size(); ++i) {
		const std::string &op = operands[i];
		kinds[i] = kind_of(op);
		std::string stands_for = op;
		if (kinds[i] == operand_kind::stream) {
			stream = true;
			continue;
		}
		if (kinds[i] == operand_kind::directory) {
			plan.any_dir = true;
			std::vector<std::string> skipped;
			if (!list_daily_files(op, dirs[i], &skipped)) {
				// TRANSLATORS: the first {} is the program (pym, lorvdump), the second the directory.
				fmt::print(stderr, fmt::runtime(_("{}: cannot read directory {}: {}\n")),
					   rules.program, op, std::strerror(errno));
				return false;
			}
			std::sort(skipped.begin(), skipped.end());
			for (const std::string &path : skipped)
				// TRANSLATORS: the first {} is the program (pym, lorvdump), the second a path.
				fmt::print(stderr, fmt::runtime(_("{}: {}: not a regular file, skipped\n")),
					   rules.program, path);
			stands_for = dirs[i].empty() ? "" : dirs[i].back().path;
		}
		if (stands_for.empty())
			continue;
		if (first_file.empty())
			first_file = stands_for;
		last_file = stands_for;
	}
	auto record_time = [&](const std::string &path, bool last) -> std::optional<int64_t> {
		if (path.empty() || !rules.record_time)
			return std::nullopt;
		return rules.record_time(path, last);
	};
	if (wa.needs_last()) {
		bool from_now = rules.back_from_now_after_stream && !operands.empty() &&
				kinds.back() == operand_kind::stream;
		if (!from_now)
			if (std::optional<int64_t> t = record_time(last_file, true))
				plan.refs.last = *t;
	}
	// The window chooses a directory's files: it is resolved before they
	// are read.
	const bool chooses = plan.any_dir && wa.any();
	if (chooses || (rules.resolve_early && wa.needs_first()))
		if (std::optional<int64_t> t = record_time(first_file, false))
			plan.refs.first = *t;
	// A time of day waits for the first record of a stream when no file
	// comes before it.
	plan.resolved =
		chooses || (rules.resolve_early && !(stream && wa.needs_first() && first_file.empty()));
	if (plan.resolved)
		plan.win = resolve_window(wa, plan.refs);

	for (size_t i = 0; i < operands.size(); ++i) {
		const std::string &op = operands[i];
		if (kinds[i] != operand_kind::directory) {
			plan.paths.push_back(op);
			plan.opens.push_back(kinds[i] == operand_kind::stream ? input_open::any
									      : input_open::regular_only);
			continue;
		}
		std::vector<daily_file> chosen =
			wa.any() ? daily_files_in_window(dirs[i], plan.win.since, plan.win.until)
				 : todays_daily_file(dirs[i], rules.now);
		if (chosen.empty()) {
			// TRANSLATORS: the first {} is the program (pym, lorvdump), the second the directory.
			fmt::print(stderr, fmt::runtime(_("{}: {}: no daily file in the window\n")),
				   rules.program, op);
			return false;
		}
		for (const daily_file &f : chosen) {
			plan.paths.push_back(f.path);
			plan.opens.push_back(input_open::regular_only);
		}
	}
	return true;
}
