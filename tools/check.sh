#!/bin/sh
# Builds lorv and runs every test twice: a normal build with warnings as
# errors, then a build of the tests under AddressSanitizer and
# UndefinedBehaviorSanitizer; in between, a short run of the fuzz targets.
# LORV_JOBS sets the number of build and test jobs (default: every core).
set -e
cd "$(dirname "$0")/.."
jobs=${LORV_JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake -S . -B build -DLORV_WERROR=ON -DLORV_TESTS=ON -DLORV_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)

# The fuzz targets, built with clang, for a fixed number of inputs each.
bash tests/fuzz/run.sh

cmake -S . -B build-san -DLORV_WERROR=ON -DLORV_TESTS=ON -DLORV_SANITIZE=ON \
	-DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-san -j"$jobs"
(cd build-san && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --output-on-failure -j"$jobs" --timeout 900)
