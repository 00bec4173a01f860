#!/bin/bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each for a
# fixed number of inputs from its committed seed corpus.  Bounded: the
# whole run takes well under two minutes on a 2-core machine.
#   bash tests/fuzz/run.sh            # every target, a fixed number of inputs each
#   FUZZ_RUNS=200000 bash tests/fuzz/run.sh torn_tail
# Exit status 0 when no target found a fault; the log of a failed target
# is printed, and its crashing input is kept in build-fuzz/fuzz-logs/.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
out=$src/build-fuzz
# Inputs per target: the slower targets (a file per input, a JSON
# document per input) get fewer, so that the whole run stays short.
declare -A default_runs=([open_output]=8000 [lorvdump]=8000 [torn_tail]=15000 [collectors]=15000
	[octal]=50000 [cmdline]=50000 [pym]=3000 [zstd_input]=4000)
jobs=${LORV_JOBS:-$(nproc 2>/dev/null || echo 2)}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(open_output torn_tail lorvdump collectors octal cmdline pym zstd_input)

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"
cmake -S "$src" -B "$out" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
	-DLORV_TESTS=ON -DLORV_FUZZ=ON >/dev/null
cmake --build "$out" -j"$jobs" --target $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

logs=$out/fuzz-logs
mkdir -p "$logs"
failed=0
for t in "${targets[@]}"; do
	work=$(mktemp -d)
	cp -r "$src/tests/fuzz/corpus/$t/." "$work/"
	runs=${FUZZ_RUNS:-${default_runs[$t]:-10000}}
	opts=(-runs="$runs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$logs/$t-")
	[ -f "$src/tests/fuzz/$t.dict" ] && opts+=(-dict="$src/tests/fuzz/$t.dict")
	start=$(date +%s)
	if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
		"$out/fuzz_$t" "${opts[@]}" "$work" >"$logs/$t.log" 2>&1; then
		execs=$(grep -o 'Done [0-9]* runs' "$logs/$t.log" | grep -o '[0-9]*' || echo "?")
		echo "fuzz $t: $execs inputs, $(( $(date +%s) - start )) s, no fault"
	else
		echo "fuzz $t: FAULT (log $logs/$t.log)"
		tail -n 60 "$logs/$t.log"
		failed=1
	fi
	rm -rf "$work"
done
exit $failed
