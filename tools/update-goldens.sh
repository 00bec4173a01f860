#!/bin/sh
# Rewrites the committed golden outputs (tests/fixtures/golden) and damaged
# files (tests/fixtures/corrupt) from the current build.  Review the diff by
# hand before committing it: the texts must show the fixture's values.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$src/build}
if [ ! -x "$build/lorv_e2e_tests" ]; then
	cmake -S "$src" -B "$build" -DLORV_TESTS=ON
fi
cmake --build "$build" -j"$(nproc)" --target lorv lorvdump lorv_e2e_tests lorv_make_corrupt_files
LORV_UPDATE_GOLDEN=1 "$build/lorv_e2e_tests" --gtest_filter='GoldenEndToEnd*'
"$build/lorv_make_corrupt_files"
git -C "$src" status --short -- tests/fixtures/golden tests/fixtures/corrupt
