// Write faults injected into real runs: every write, ftruncate and
// fdatasync call of a short run (head and three samples), one at a time,
// made to fail with ENOSPC or EIO, to return short or 0, or to be
// interrupted (EINTR).  After each fault: the exit status and message, a
// file that decodes whole up to its last record, and a next run that
// appends to it cleanly.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/reliability/runner.h"
#include "tests/support/fixture.h"

namespace {

const std::vector<std::string> fault_kinds{"enospc", "eio", "short", "zero", "eintr"};

std::vector<std::string> read_lines(const std::string &path)
{
	std::vector<std::string> out;
	std::string all = read_file(path), cur;
	for (char c : all) {
		if (c == '\n') {
			out.push_back(cur);
			cur.clear();
		} else {
			cur.push_back(c);
		}
	}
	return out;
}

std::string strerror_of(const std::string &kind)
{
	return kind == "enospc" ? "No space left on device" : kind == "eintr" ? "Interrupted system call"
								    : "Input/output error";
}

// The calls a run makes, without a fault.
std::vector<std::string> baseline_calls(const temp_dir &dir, const std::vector<std::string> &args,
					const std::string &stdout_path)
{
	std::string log = dir.file("calls");
	lorv_run r = run_lorv(args, {.env = fault_env(0, "eio", log), .stdout_path = stdout_path});
	EXPECT_EQ(r.status, 0) << r.err;
	return read_lines(log);
}

struct outcome {
	int status;
	std::string message; // start of standard error
};

// What a fault of this kind in this call must lead to.
outcome expected_outcome(const std::string &call, const std::string &kind, const std::string &file)
{
	if (call == "write") {
		if (kind == "short" || kind == "eintr")
			return {0, ""};
		std::string why = kind == "zero" ? "" : strerror_of(kind);
		return {2, "Cannot write data to system activity file: " + why};
	}
	std::string why = kind == "enospc" || kind == "eintr" ? strerror_of(kind) : "Input/output error";
	if (call == "ftruncate")
		return {2, "Cannot open " + file + ": " + why};
	return {4, "fdatasync: " + why};
}

} // namespace

TEST(WriteFaults, EveryCallOfARunToAFile)
{
	if (LORV_SANITIZED)
		GTEST_SKIP() << "covered by the plain build: under the sanitizers each run takes too long for "
				"the exhaustive sweep";
	temp_dir base;
	std::string ref = base.file("ref");
	std::vector<std::string> calls = baseline_calls(base, {"-f", "1", "3", ref}, "");
	ASSERT_FALSE(calls.empty());
	ASSERT_EQ(count_records(decode_file(ref), "sample"), 3u);

	std::mutex report;
	int faults = 0;
	parallel_for(calls.size() * fault_kinds.size(), [&](size_t i) {
		size_t n = i / fault_kinds.size() + 1;
		const std::string &kind = fault_kinds[i % fault_kinds.size()];
		const std::string &call = calls[n - 1];
		temp_dir dir;
		std::string file = dir.file("sa");
		lorv_run r = run_lorv({"-f", "1", "3", file}, {.env = fault_env(static_cast<int>(n), kind)});
		outcome want = expected_outcome(call, kind, file);
		// Samples whole in the file: those whose fdatasync came before.
		size_t whole = 0;
		for (size_t k = 0; k < n; ++k)
			whole += calls[k] == "fdatasync";
		if (want.status == 0)
			whole = 3;

		std::string why;
		nlohmann::ordered_json j = decode_file(file, &why);
		std::string after = read_file(file);

		lorv_run next = run_lorv({"1", "1", file});
		std::string why2;
		nlohmann::ordered_json j2 = decode_file(file, &why2);

		std::lock_guard<std::mutex> lock(report);
		++faults;
		SCOPED_TRACE("fault in call " + std::to_string(n) + " (" + call + ", " + kind + ")");
		EXPECT_EQ(r.status, want.status) << r.err;
		EXPECT_EQ(r.err.rfind(want.message, 0), 0u) << r.err;
		if (!after.empty()) {
			ASSERT_TRUE(j.is_object()) << why;
			EXPECT_TRUE(j["complete"].get<bool>()) << why;
			EXPECT_EQ(count_records(j, "sample"), whole);
		}
		EXPECT_EQ(next.status, 0) << next.err;
		ASSERT_TRUE(j2.is_object()) << why2;
		EXPECT_TRUE(j2["complete"].get<bool>()) << why2;
		EXPECT_EQ(count_records(j2, "sample"), whole + 1);
	});
	RecordProperty("faults_injected", faults);
}

TEST(WriteFaults, EveryWriteOfARunToStandardOutput)
{
	if (LORV_SANITIZED)
		GTEST_SKIP() << "covered by the plain build: under the sanitizers each run takes too long for "
				"the exhaustive sweep";
	temp_dir base;
	std::string ref = base.file("ref");
	std::vector<std::string> calls = baseline_calls(base, {"1", "3"}, ref);
	nlohmann::ordered_json jr = decode_file(ref);
	ASSERT_TRUE(jr.is_object());
	ASSERT_EQ(count_records(jr, "sample"), 3u);
	size_t head = 2 + jr["activities"].size();
	ASSERT_EQ((calls.size() - head) % 3, 0u);
	size_t per_sample = (calls.size() - head) / 3;

	std::mutex report;
	parallel_for(calls.size() * fault_kinds.size(), [&](size_t i) {
		size_t n = i / fault_kinds.size() + 1;
		const std::string &kind = fault_kinds[i % fault_kinds.size()];
		temp_dir dir;
		std::string out = dir.file("stream");
		lorv_run r = run_lorv({"1", "3"}, {.env = fault_env(static_cast<int>(n), kind), .stdout_path = out});
		outcome want = expected_outcome("write", kind, "");
		size_t whole = want.status == 0 ? 3 : n - 1 < head ? 0 : (n - 1 - head) / per_sample;
		std::string why;
		nlohmann::ordered_json j = decode_file(out, &why);

		std::lock_guard<std::mutex> lock(report);
		SCOPED_TRACE("fault in write " + std::to_string(n) + " (" + kind + ")");
		EXPECT_EQ(r.status, want.status) << r.err;
		EXPECT_EQ(r.err.rfind(want.message, 0), 0u) << r.err;
		if (n > head || want.status == 0) {
			ASSERT_TRUE(j.is_object()) << why;
			EXPECT_EQ(count_records(j, "sample"), whole);
			// A stream cannot be cut back: what precedes the fault
			// decodes, the record it tore is reported as cut short.
			EXPECT_EQ(j["complete"].get<bool>(), want.status == 0 || (n - 1 - head) % per_sample == 0);
		}
	});
}
