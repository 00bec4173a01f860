#!/bin/sh
# The README's first command, as it stands, in a fresh clone: it installs
# what is missing (nothing, on a machine that runs the tests), builds only
# what it runs, records and ends by showing the report.  Prints the time it
# took.
# usage: first_command.sh SOURCE_DIR
set -eu
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The first line of the first sh block.
cmd=$(awk '/^```sh$/ { getline; print; exit }' "$src/README.md")
if [ -z "$cmd" ]; then
	echo "README.md has no sh block" >&2
	exit 1
fi
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
	git clone -q "$src" "$tmp/clone"
else
	# A source tree that is no checkout: its files without the builds.
	mkdir "$tmp/clone"
	tar -C "$src" --exclude='./build*' -cf - . | tar -C "$tmp/clone" -xf -
fi
start=$(date +%s%N)
if ! (cd "$tmp/clone" && sh -c "$cmd") >"$tmp/out" 2>"$tmp/err"; then
	echo "the first command failed: $cmd" >&2
	tail -n 30 "$tmp/err" >&2
	exit 1
fi
end=$(date +%s%N)
echo "README first command: $(( (end - start) / 1000000 )) ms in a fresh clone"
# It built what it ran and no test.
if ls "$tmp/clone/build" | grep -q '_tests$'; then
	echo "the first command built the tests" >&2
	exit 1
fi
[ -s "$tmp/clone/today.kx" ] || { echo "no today.kx recorded" >&2; exit 1; }
# It ends by showing the report of the three samples: the reporter's two
# intervals of the processors ("all") and their average (in the text form of
# the reader the command ends with: when that changes, so does this).
if [ "$(grep -c '^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]  all ' "$tmp/out")" != 2 ] ||
	! grep -q '^Average:  all ' "$tmp/out"; then
	echo "the report does not show the two intervals and their average:" >&2
	head -n 20 "$tmp/out" >&2
	exit 1
fi
