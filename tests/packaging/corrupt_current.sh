#!/bin/sh
# The committed damaged files are what their writer makes today: each case
# of tests/support/golden.cpp, on a file lorv writes now.
# usage: corrupt_current.sh SOURCE_DIR BINARY_DIR
set -e
src=$1 bin=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bin/lorv_make_corrupt_files" "$tmp" >/dev/null
if ! diff -r "$src/tests/fixtures/corrupt" "$tmp"; then
	echo "tests/fixtures/corrupt is stale: run tools/update-goldens.sh, review and commit" >&2
	exit 1
fi
