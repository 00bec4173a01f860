#!/bin/sh
# lorv_day_file's command line: a bad one gets its reason, the usage line
# and status 2, and writes nothing; --help is help, never a file name; a
# good one writes exactly N records, one second apart, replacing the file.
#
# usage: bench_day_file.sh BUILD_DIR
set -u
build=${1:?usage: bench_day_file.sh BUILD_DIR}
day_file=$build/lorv_day_file
lorvdump=$build/lorvdump
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_day_file.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work" || exit 1
failed=0
fail() {
	echo "FAIL: $*" >&2
	failed=1
}

# bad MESSAGE ARGS...: status 2, MESSAGE and the usage line on standard
# error, nothing on standard output, no file made.
bad() {
	want=$1
	shift
	"$day_file" "$@" >out 2>err
	status=$?
	[ "$status" -eq 2 ] || fail "$*: status $status, not 2"
	grep -qF -- "$want" err || fail "$*: no \"$want\" in: $(cat err)"
	grep -qF "usage: lorv_day_file FILE [N]" err || fail "$*: no usage line in: $(cat err)"
	[ ! -s out ] || fail "$*: printed $(cat out)"
	left=$(ls -A | grep -v '^\(out\|err\)$')
	[ -z "$left" ] || fail "$*: left $left"
	rm -f out err
}
range='a whole number of records from 1 to 864000, not'
bad "file is required"
bad "$range \"abc\"" day abc
bad "$range \"0\"" day 0
bad "$range \"-3\"" day -3
bad "$range \"1.5\"" day 1.5
bad "$range \"864001\"" day 864001
bad "$range \"99999999999999999999\"" day 99999999999999999999
bad "not expected: 3" day 2 3
bad "not expected: --bogus" --bogus day
bad "the file name is empty" ""

"$day_file" --help >out 2>err
status=$?
[ "$status" -eq 0 ] || fail "--help: status $status"
grep -q "^Usage: lorv_day_file" out || fail "--help: no usage in: $(cat out)"
[ ! -e --help ] || fail "--help was taken for a file"
rm -f out err

# samples FILE: the time stamps of its records, one a line.
samples() {
	"$lorvdump" --jsonl "$1" | sed -n 's/^{"type":"sample",.*"timestamp":\([0-9]*\),.*/\1/p'
}
before=$(date +%s)
"$day_file" day 3 2>err || fail "day 3: status $?: $(cat err)"
stamps=$(samples day)
[ "$(echo "$stamps" | wc -l)" -eq 3 ] || fail "day 3: records at $stamps"
first=$(echo "$stamps" | head -n 1)
[ "$stamps" = "$(printf '%s\n%s\n%s' "$first" $((first + 1)) $((first + 2)))" ] ||
	fail "day 3: not one second apart: $stamps"
# Ending now: the first is three seconds before the start of the run at
# the earliest.
[ "$first" -ge $((before - 3)) ] && [ "$first" -le "$(date +%s)" ] || fail "day 3: starts at $first, run at $before"
"$day_file" day 2 2>err || fail "day 2: status $?: $(cat err)"
[ "$(samples day | wc -l)" -eq 2 ] || fail "day 2 did not replace the file: $(samples day)"
[ "$failed" -eq 0 ] && echo "lorv_day_file: every case passed"
exit "$failed"
