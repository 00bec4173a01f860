#!/bin/sh
# Compares two pym binaries byte for byte: every output form on every
# file given, standard output, standard error and exit status.
#
# usage: sh bench/compare_outputs.sh OLD_PYM NEW_PYM FILE...
#
# Prints one line per file and form that differs, and at the end the
# count of runs and of differences; exits 1 when any differs.  The
# interactive view (-i) is not compared.
set -u
old=$1
new=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/compare_outputs.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT INT TERM
export TZ=Europe/Berlin

# One form a line: the arguments after the binary; FILE stands for the
# file, and a form that starts with "pipe" reads the file from a pipe.
forms='FILE
--summary FILE
-a all FILE
-a all --summary FILE
--cpus all FILE
--utc --cpus all -a all --summary FILE
--json FILE
-a all --json FILE
--json --summary FILE
--csv FILE
-a all --csv FILE
--csv --summary FILE
--html - FILE
-a all --cpus all --html - FILE
--every 60 FILE
-a all --every 7 FILE
--every 3600 --json FILE
--every 10 --csv FILE
--compare FILE FILE
-a all --compare FILE FILE
--changed 0 --json --compare FILE FILE
pipe -
pipe -a all --summary -
pipe -a all --json -
pipe --csv -'

runs=0
diffs=0
# run BINARY OUT FILE ARGS...: the outputs of one run, the status last.
run()
{
	bin=$1 out=$2 file=$3
	shift 3
	if [ "$1" = pipe ]; then
		shift
		cat "$file" | "$bin" "$@" >"$out.stdout" 2>"$out.stderr"
	else
		"$bin" "$@" >"$out.stdout" 2>"$out.stderr"
	fi
	echo "status $?" >>"$out.stderr"
}
for file in "$@"; do
	echo "$forms" | while IFS= read -r form; do
		# shellcheck disable=SC2086 # the form's words are the arguments
		set -- $form
		args=""
		for a in "$@"; do
			[ "$a" = FILE ] && a=$file
			args="$args $a"
		done
		# shellcheck disable=SC2086
		run "$old" "$work/old" "$file" $args
		# shellcheck disable=SC2086
		run "$new" "$work/new" "$file" $args
		if cmp -s "$work/old.stdout" "$work/new.stdout" && cmp -s "$work/old.stderr" "$work/new.stderr"; then
			echo same >>"$work/tally"
		else
			echo "DIFFERS: $file: $form" >&2
			echo differs >>"$work/tally"
		fi
	done
done
runs=$(wc -l <"$work/tally")
diffs=$(grep -c differs "$work/tally")
echo "$runs runs ($# files), $diffs differ"
[ "$diffs" -eq 0 ]
