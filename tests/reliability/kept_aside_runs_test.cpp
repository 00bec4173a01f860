// -F over successive runs, from a directory that holds no kept file yet:
// each run keeps the file it cannot append to under the next free name
// (NAME.damaged, NAME.damaged.1, NAME.damaged.2), and never replaces a
// file kept by an earlier run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/reliability/runner.h"
#include "tests/support/e2e.h"
#include "tests/support/fixture.h"

namespace {

void put(const std::string &path, const std::string &text)
{
	FILE *f = std::fopen(path.c_str(), "w");
	ASSERT_NE(f, nullptr);
	std::fputs(text.c_str(), f);
	std::fclose(f);
}

TEST(KeptAside, ThreeRunsFromAnEmptyStart)
{
	temp_dir dir;
	const std::string file = dir.file("kx14");
	const struct {
		const char *content; // what the run finds at the path
		const char *kept_as; // the name it is to take
	} runs[] = {
		{"not an activity file: the first\n", ".damaged"},
		{"not an activity file: the second\n", ".damaged.1"},
		{"not an activity file: the third\n", ".damaged.2"},
	};
	std::vector<std::string> kept;
	for (const auto &r : runs) {
		SCOPED_TRACE(r.kept_as);
		put(file, r.content);
		lorv_run run = run_lorv({"-F", "1", "1", file});
		ASSERT_EQ(run.status, 0) << run.err;
		EXPECT_EQ(run.err, file + " cannot be appended to: kept as " + file + r.kept_as +
					   ", a new file is started\n");
		kept.push_back(r.content);
		// Every file kept so far, unchanged, and nothing else beside the
		// new file.
		size_t entries = 0;
		for (const auto &e : std::filesystem::directory_iterator(dir.path()))
			entries += e.is_regular_file();
		EXPECT_EQ(entries, kept.size() + 1);
		for (size_t i = 0; i < kept.size(); ++i)
			EXPECT_EQ(read_file(file + runs[i].kept_as), kept[i]) << runs[i].kept_as;
		std::string why;
		nlohmann::ordered_json j = decode_file(file, &why);
		ASSERT_TRUE(j.is_object()) << why;
		EXPECT_EQ(count_records(j, "sample"), 1u);
	}
}

} // namespace
