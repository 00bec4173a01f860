#!/bin/sh
# Builds lorv and runs every test twice: a normal build with warnings as
# errors, then a build of the tests under AddressSanitizer and
# UndefinedBehaviorSanitizer; in between, a short run of the fuzz targets.
# LORV_JOBS sets the number of build and test jobs (default: every core).
#
# Nothing a test can run here may skip: what the tests need is installed
# first (tools/install-deps.sh --tests), and the run fails naming every
# skipped test but the few of the sanitizer build listed below with their
# reason.
#
# The whole run happens in private mount and PID namespaces with a /tmp
# and a /dev/shm of their own; at the end both must be empty, the mounts
# as they were, no process left, and no new file in the worktree beside
# the build directories.  So a test that leaves something behind fails
# the run, and nothing is left on the machine either way.
set -e
cd "$(dirname "$0")/.."
jobs=${LORV_JOBS:-$(nproc 2>/dev/null || echo 2)}
export LORV_JOBS="$jobs"

if [ -z "$LORV_CHECK_INSIDE" ]; then
	if ! LORV_CHECK_INSIDE=1 exec unshare --mount --pid --fork --mount-proc sh "$0" "$@"; then
		echo "check.sh: needs private mount and PID namespaces (unshare, as root)" >&2
		exit 1
	fi
fi
mount --make-rprivate /
# The private /tmp is a directory of the same filesystem as the build, as
# the machine's /tmp is a disk's directory (some tests see the order in
# which a directory lists its entries); /dev/shm is a tmpfs as usual.
rm -rf build/check-tmp
mkdir -p build/check-tmp
chmod 1777 build/check-tmp
# A tree that lies under /tmp (a clone in a mktemp directory) is shown again
# at its own path inside the private /tmp: bound there before /tmp is
# covered, and carried along by the recursive bind.
tree_in_tmp=""
case $(pwd -P) in
/tmp/*)
	tree_in_tmp=$(pwd -P)
	mkdir -p "build/check-tmp${tree_in_tmp#/tmp}"
	mount --bind "$tree_in_tmp" "build/check-tmp${tree_in_tmp#/tmp}"
	;;
esac
mount --rbind build/check-tmp /tmp
mount -t tmpfs -o mode=1777 lorv-check-shm /dev/shm
# The mount points of this namespace with their filesystem types, sorted.
mount_list() {
	awk '{ for (i = 7; i <= NF && $i != "-"; ++i) {}; print $5, $(i + 1) }' /proc/self/mountinfo | LC_ALL=C sort
}
mounts_before=$(mount_list)
beside_before=$(ls -A | grep -v '^build')

# What the tests need beyond the packages (the browser driver, the locale).
sh tools/install-deps.sh --tests

# Tests of the sanitizer build that skip on purpose, "name: reason".
sanitizer_skips="WriteFaults.EveryCallOfARunToAFile: each run takes too long under the sanitizers for the exhaustive sweep; the plain build runs it
WriteFaults.EveryWriteOfARunToStandardOutput: each run takes too long under the sanitizers for the exhaustive sweep; the plain build runs it
LorvdumpStream.MemoryThatCannotBeHadExitsWith2: address-space limits do not apply under the sanitizers; the plain build runs it
BothReaders.MemoryThatCannotBeHadIsOutOfMemory: address-space limits do not apply under the sanitizers; the plain build runs it"

# The names of the tests of a JUnit report of ctest that did not run or
# that printed a skip of GoogleTest, one a line.
skipped_tests() {
	awk '
		/<testcase / {
			match($0, /name="[^"]*"/)
			name = substr($0, RSTART + 6, RLENGTH - 7)
			if ($0 ~ /status="(notrun|disabled)"/)
				print name
		}
		/<skipped/ && name != "" { print name }
		/\[  SKIPPED \] [A-Za-z_0-9\/.]+ \(/ && name != "" { print name }
	' "$1" | sort -u
}

# ctest in build directory $1 with timeout $2; fails on a skipped test
# that is not in the list $3.
run_ctest() {
	report=$PWD/$1/ctest-junit.xml
	rm -f "$report"
	status=0
	(cd "$1" && ctest --output-on-failure -j"$jobs" --timeout "$2" --output-junit "$report") || status=$?
	skipped=$(skipped_tests "$report")
	unexpected=""
	for t in $skipped; do
		if printf '%s\n' "$3" | grep -q "^$t: "; then
			echo "check.sh: $t skipped as intended: $(printf '%s\n' "$3" | sed -n "s/^$t: //p")"
		else
			unexpected="$unexpected $t"
		fi
	done
	if [ -n "$unexpected" ]; then
		echo "check.sh: tests skipped in $1 that this machine can run:" >&2
		for t in $unexpected; do
			echo "  $t" >&2
		done
		exit 1
	fi
	[ "$status" -eq 0 ] || exit "$status"
}

cmake -S . -B build -DLORV_WERROR=ON -DLORV_TESTS=ON -DLORV_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
run_ctest build 600 ""

# The fuzz targets, built with clang, for a fixed number of inputs each.
bash tests/fuzz/run.sh

cmake -S . -B build-san -DLORV_WERROR=ON -DLORV_TESTS=ON -DLORV_SANITIZE=ON \
	-DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-san -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	run_ctest build-san 900 "$sanitizer_skips"

# Nothing left behind.
left=""
tree_top=$(printf '%s\n' "${tree_in_tmp#/tmp/}" | cut -d/ -f1)
for d in /tmp /dev/shm; do
	for f in $(ls -A "$d"); do
		[ "$d" = /tmp ] && [ -n "$tree_in_tmp" ] && [ "$f" = "$tree_top" ] && continue
		left="$left
  $d/$f"
	done
done
# A mount left behind is one more line (a mount point and its type) than
# at the start; comm counts repeated lines, as a mount over a mount is.
mounts_after=$(mount_list)
added=$(printf '%s\n' "$mounts_before" >build/check-mounts-before
	printf '%s\n' "$mounts_after" | comm -13 build/check-mounts-before -)
gone=$(printf '%s\n' "$mounts_after" | comm -23 build/check-mounts-before -)
rm -f build/check-mounts-before
if [ -n "$gone" ]; then
	echo "check.sh: mounts gone during the run (not left behind): $(printf '%s\n' "$gone" | tr '\n' ' ')"
fi
if [ -n "$added" ]; then
	left="$left
  mounts: $(printf '%s\n' "$added" | tr '\n' ' ')"
fi
# Every process but this shell (the namespace's first), its subshells and
# the command that reads the list.
self=$(tr '\0' ' ' </proc/1/cmdline)
for p in /proc/[0-9]*; do
	pid=${p#/proc/}
	[ "$pid" = 1 ] && continue
	cmd=$(tr '\0' ' ' <"$p/cmdline" 2>/dev/null) || continue
	case "$cmd" in
	"" | "$self" | "tr "*) continue ;;
	esac
	left="$left
  process $pid: $cmd"
done
beside_after=$(ls -A | grep -v '^build')
if [ "$beside_after" != "$beside_before" ]; then
	left="$left
  new in the worktree: $(printf '%s\n' "$beside_after" | grep -vxF "$beside_before" | tr '\n' ' ')"
fi
if [ -n "$left" ]; then
	echo "check.sh: the tests left behind:$left" >&2
	exit 1
fi
umount -R /tmp
[ -z "$tree_in_tmp" ] || umount -l "build/check-tmp${tree_in_tmp#/tmp}"
# The directory goes only once nothing is mounted below it (a bind of the
# tree is on the same filesystem, so rm could not tell it apart).
if ! grep -q " $(pwd -P)/build/check-tmp" /proc/self/mountinfo; then
	rm -rf build/check-tmp
fi
echo "check.sh: all tests passed, none skipped but the intended ones, nothing left behind"
