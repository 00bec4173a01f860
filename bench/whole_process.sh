#!/bin/sh
# Whole-process costs of lorv against the floor executable, paced at 1 s:
#
#   CPU per sample     wait4 rusage (user + system) of `lorv 1 N FILE` for
#                      two values of N, the difference divided by the
#                      difference in samples; lorv_floor paced the same way
#                      runs beside it, at the same time, so both see the
#                      same machine, and so do the naive and raw variants
#                      of the shared floor (build/shared_floor, from
#                      ../shared/bench/floor.c) when it was built; the
#                      budget is lorv at most 0.75x the naive and 0.85x
#                      the raw shared floor;
#   syscalls/sample    strace -f -c over the same two run lengths (budget:
#                      at most 125 for lorv);
#   peak RSS           ru_maxrss of `lorv 1 5` (budget: under 3 MiB).
#
# usage: bench/whole_process.sh [BUILD_DIR [SHORT LONG]]
# (defaults: build, 2 and 12 samples; the long run takes LONG seconds).
set -eu
build=${1:-build}
short=${2:-2}
long=${3:-12}
lorv=$build/lorv
floor=$build/lorv_floor
run=$build/lorv_rusage
shared=$build/shared_floor
[ -x "$shared" ] || shared=""
for p in "$lorv" "$floor" "$run"; do
	[ -x "$p" ] || { echo "missing $p: build with -DLORV_BENCH=ON" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p" "$2"; }

# Runs lorv and both floors side by side for N samples; leaves their
# rusage lines in $tmp/{lorv,stdio,raw}.N
# The starts are 0.2 s apart: paced at 1 s, the runs would otherwise all
# wake in the same instant and contend for the same kernel locks.
side_by_side() {
	n=$1
	"$run" "$lorv" 1 "$n" "$tmp/l$n.dat" 2>"$tmp/lorv.$n" &
	sleep 0.2
	"$run" "$floor" -v stdio -i 1000 -n "$n" "$tmp/s$n.dat" >/dev/null 2>"$tmp/stdio.$n" &
	sleep 0.2
	"$run" "$floor" -v raw -i 1000 -n "$n" "$tmp/r$n.dat" >/dev/null 2>"$tmp/raw.$n" &
	if [ -n "$shared" ]; then
		sleep 0.2
		"$run" "$shared" -v naive -i 1000 -n "$n" -o "$tmp/n$n.dat" >/dev/null 2>"$tmp/snaive.$n" &
		sleep 0.2
		"$run" "$shared" -v raw -i 1000 -n "$n" -o "$tmp/w$n.dat" >/dev/null 2>"$tmp/sraw.$n" &
	fi
	wait
}

side_by_side "$short"
side_by_side "$long"

per_sample() {
	a=$(field "$2" "$tmp/$1.$short")
	b=$(field "$2" "$tmp/$1.$long")
	awk -v a="$a" -v b="$b" -v d=$((long - short)) 'BEGIN { printf "%.1f", (b - a) / d }'
}

calls() {
	tag=$1
	shift
	strace -f -c -U name,calls -o "$tmp/$tag.calls" "$@" >/dev/null 2>&1
	awk '$1 == "total" { print $2 }' "$tmp/$tag.calls"
}

syscalls_per_sample() {
	tag=$1
	shift
	a=$(calls "${tag}s" "$@" "$short" "$tmp/x.dat")
	b=$(calls "${tag}l" "$@" "$long" "$tmp/x.dat")
	awk -v a="$a" -v b="$b" -v d=$((long - short)) 'BEGIN { printf "%.1f", (b - a) / d }'
}

l=$(per_sample lorv cpu_us)
s=$(per_sample stdio cpu_us)
r=$(per_sample raw cpu_us)
echo "CPU per sample at 1 s (us, wait4, runs of $short and $long side by side):"
echo "  lorv $l   stdio floor $s   raw floor $r"
awk -v l="$l" -v s="$s" -v r="$r" 'BEGIN { printf "  lorv / stdio floor %.3f   lorv / raw floor %.3f\n", l / s, l / r }'
echo "  user/sys split of lorv: $(per_sample lorv user_us) / $(per_sample lorv sys_us)"
if [ -n "$shared" ]; then
	sn=$(per_sample snaive cpu_us)
	sw=$(per_sample sraw cpu_us)
	echo "  shared floor: naive $sn   raw $sw"
	awk -v l="$l" -v n="$sn" -v w="$sw" 'BEGIN {
		printf "  lorv / shared naive floor %.3f (budget 0.75: %s)   lorv / shared raw floor %.3f (budget 0.85: %s)\n",
			l / n, l / n <= 0.75 ? "within" : "OVER", l / w, l / w <= 0.85 ? "within" : "OVER" }'
fi

if command -v strace >/dev/null 2>&1 && strace -f -o /dev/null true >/dev/null 2>&1; then
	sl=$(syscalls_per_sample lorv "$lorv" 1)
	ss=$(syscalls_per_sample stdio "$floor" -v stdio -i 100 -n)
	sr=$(syscalls_per_sample raw "$floor" -v raw -i 100 -n)
	echo "system calls per sample: lorv $sl   stdio floor $ss   raw floor $sr"
	if [ -n "$shared" ]; then
		qn=$(syscalls_per_sample snaive "$shared" -v naive -i 100 -o "$tmp/y.dat" -n)
		qw=$(syscalls_per_sample sraw "$shared" -v raw -i 100 -o "$tmp/y.dat" -n)
		echo "  shared floor: naive $qn   raw $qw"
	fi
	awk -v l="$sl" 'BEGIN { printf "  lorv: budget 125: %s\n", l <= 125 ? "within" : "OVER" }'
else
	echo "system calls per sample: not counted (strace missing or tracing refused)"
fi

"$run" "$lorv" 1 5 "$tmp/rss.dat" 2>"$tmp/rss"
rss=$(field maxrss_kb "$tmp/rss")
echo "peak RSS of lorv 1 5: $rss KiB (budget under 3072: $([ "$rss" -lt 3072 ] && echo within || echo OVER))"
