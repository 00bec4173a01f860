// Writes the damaged files of tests/fixtures/corrupt again: a small file
// that lorv writes on the fixture machine (in a private mount namespace),
// with its host and clock fields fixed, and one fault of each case of
// tests/support/golden.cpp.  Run by tools/update-goldens.sh; review the
// diff before committing it.
//
// usage: lorv_make_corrupt_files [DIR]
// DIR defaults to tests/fixtures/corrupt of the source tree.  Exit status 0
// when every file was written, 1 otherwise.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/e2e.h"
#include "tests/support/golden.h"

int main(int argc, char **argv)
{
	// The run helpers report their failures through the test framework.
	::testing::InitGoogleTest(&argc, argv);
	if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
		std::fprintf(stderr, "usage: %s [DIR]\n", argv[0]);
		return 1;
	}
	const std::string dir = argc == 2 ? argv[1] : golden::source_path("corrupt");
	std::string why;
	if (!namespaces_available(&why)) {
		std::fprintf(stderr, "mount namespaces unavailable: %s\n", why.c_str());
		return 1;
	}
	golden::machine m;
	if (!m.why_not().empty()) {
		std::fprintf(stderr, "%s\n", m.why_not().c_str());
		return 1;
	}
	const std::string base = golden::make_base_file(m);
	if (base.empty()) {
		std::fprintf(stderr, "lorv wrote no usable base file\n");
		return 1;
	}
	std::filesystem::create_directories(dir);
	for (const golden::corrupt_case &c : golden::corrupt_cases()) {
		std::string f = base;
		c.damage(f);
		const std::string path = dir + "/" + c.name + ".lorv";
		golden::write_bytes(path, f);
		std::printf("damaged file rewritten: %s\n", path.c_str());
	}
	return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed() ? 1 : 0;
}
