#!/bin/sh
# The system calls of one default sample must not exceed those of the
# floor (the same opens, reads and closes made through stdio, and the same
# record writes) nor the budget of 125 (each source read once a sample),
# and the sample path makes no fstat, lseek or memory mapping call.  Both are counted the same way: strace -f -c over two runs
# of different lengths, the difference divided by the difference in
# samples, so that start-up and exit cancel out.
#
# usage: bench_syscalls.sh BUILD_DIR
# Exit status 77 (skipped) when strace is missing or tracing is refused.
set -u
build=${1:?usage: bench_syscalls.sh BUILD_DIR}
lorv=$build/lorv
floor=$build/lorv_floor
short=1
long=3
budget=125

if ! command -v strace >/dev/null 2>&1; then
	echo "SKIPPED: strace is not installed; the system calls per sample cannot be counted"
	exit 77
fi
if ! strace -f -o /dev/null true >/dev/null 2>&1; then
	echo "SKIPPED: strace cannot trace here (ptrace is not permitted)"
	exit 77
fi
for p in "$lorv" "$floor"; do
	if [ ! -x "$p" ]; then
		echo "missing $p: build the benchmarks (-DLORV_BENCH=ON)" >&2
		exit 1
	fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# count NAME SYSCALL... -- COMMAND...: the calls of each named system call
# (or "total") that COMMAND makes, one number a line, in the order asked.
count() {
	tag=$1
	shift
	names=""
	while [ "$1" != "--" ]; do
		names="$names $1"
		shift
	done
	shift
	rm -f "$tmp/out.dat"
	if ! strace -f -c -U name,calls -o "$tmp/$tag" "$@" >"$tmp/$tag.out" 2>&1; then
		echo "failed: $*" >&2
		cat "$tmp/$tag.out" >&2
		exit 1
	fi
	for n in $names; do
		awk -v n="$n" '$1 == n { c = $2 } END { print c + 0 }' "$tmp/$tag"
	done
}

watched="total newfstatat fstat lseek mmap munmap brk"

per_sample() {
	# $1: counts of the short run, $2: counts of the long run
	paste -d' ' "$1" "$2" | awk -v d=$((long - short)) '{ print ($2 - $1) / d }'
}

count lorv_short $watched -- "$lorv" 1 $short "$tmp/out.dat" >"$tmp/ls"
count lorv_long $watched -- "$lorv" 1 $long "$tmp/out.dat" >"$tmp/ll"
count floor_short $watched -- "$floor" -v stdio -i 100 -n $short "$tmp/out.dat" >"$tmp/fs"
count floor_long $watched -- "$floor" -v stdio -i 100 -n $long "$tmp/out.dat" >"$tmp/fl"
count raw_short total -- "$floor" -v raw -i 100 -n $short "$tmp/out.dat" >"$tmp/rs"
count raw_long total -- "$floor" -v raw -i 100 -n $long "$tmp/out.dat" >"$tmp/rl"

per_sample "$tmp/ls" "$tmp/ll" >"$tmp/lorv"
per_sample "$tmp/fs" "$tmp/fl" >"$tmp/floor"
per_sample "$tmp/rs" "$tmp/rl" >"$tmp/raw"

echo "system calls per default sample (strace -f -c, runs of $short and $long samples):"
printf '  %-12s %8s %8s\n' call lorv floor
echo "$watched" | tr ' ' '\n' | paste -d' ' - "$tmp/lorv" "$tmp/floor" |
	awk '{ printf "  %-12s %8s %8s\n", $1, $2, $3 }'
echo "  raw floor total: $(cat "$tmp/raw")"

fail=0
lorv_total=$(sed -n 1p "$tmp/lorv")
floor_total=$(sed -n 1p "$tmp/floor")
if awk -v a="$lorv_total" -v b="$floor_total" 'BEGIN { exit !(a > b) }'; then
	echo "FAIL: a sample makes $lorv_total system calls, the floor $floor_total"
	fail=1
fi
if awk -v a="$lorv_total" -v b="$budget" 'BEGIN { exit !(a > b) }'; then
	echo "FAIL: a sample makes $lorv_total system calls, more than the budget of $budget"
	fail=1
fi
echo "$watched" | tr ' ' '\n' | paste -d' ' - "$tmp/lorv" | while read -r name calls; do
	[ "$name" = total ] && continue
	if awk -v c="$calls" 'BEGIN { exit !(c != 0) }'; then
		echo "FAIL: $name is called $calls times a sample"
		echo x >>"$tmp/bad"
	fi
done
[ -s "$tmp/bad" ] && fail=1
[ $fail -eq 0 ] && echo "ok: $lorv_total system calls a sample, floor $floor_total, budget $budget"
exit $fail
