#!/bin/sh
# The cost of one network interface, lorv against the shared floor: two
# network namespaces, one with the loopback interface only and one with
# PAIRS veth pairs as well (2 x PAIRS more interfaces, all up), and
# `lorv_bench --benchmark_filter=interfaces` measuring lorv and the naive
# and raw shared floors back to back in each, in turn, in one run (see
# bench/README.md).  Needs root (ip netns) and build/shared_floor.
#
# usage: bench/interfaces.sh [BUILD_DIR [PAIRS]]   (defaults: build, 128)
set -eu
build=${1:-build}
pairs=${2:-128}
[ -x "$build/lorv_bench" ] || { echo "missing $build/lorv_bench: build with -DLORV_BENCH=ON" >&2; exit 1; }
few=lorv-bench-if-few.$$
many=lorv-bench-if-many.$$
trap 'ip netns del "$few" 2>/dev/null || :; ip netns del "$many" 2>/dev/null || :' EXIT INT TERM
ip netns add "$few"
ip netns add "$many"
ip -n "$few" link set lo up
ip -n "$many" link set lo up
i=0
while [ "$i" -lt "$pairs" ]; do
	echo "link add va$i type veth peer name vb$i"
	i=$((i + 1))
done | ip -n "$many" -batch -
i=0
while [ "$i" -lt "$pairs" ]; do
	echo "link set va$i up"
	echo "link set vb$i up"
	i=$((i + 1))
done | ip -n "$many" -batch -
LORV_BENCH_NETNS="/run/netns/$few:/run/netns/$many" \
	"$build/lorv_bench" --benchmark_filter='^interfaces/'
