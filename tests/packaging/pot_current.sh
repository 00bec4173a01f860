#!/bin/sh
# The committed message template matches the sources.
# usage: pot_current.sh SOURCE_DIR BINARY_DIR
set -e
src=$1 bin=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
args=$(sed -n 1p "$bin/po-xgettext.txt")
files=$(sed -n 2p "$bin/po-xgettext.txt")
cd "$src"
# shellcheck disable=SC2086
xgettext $args -o "$tmp/new.pot" $files
grep -v '^"POT-Creation-Date:' "$tmp/new.pot" > "$tmp/new"
grep -v '^"POT-Creation-Date:' po/vantrel.pot > "$tmp/old"
if ! diff -u "$tmp/old" "$tmp/new"; then
	echo "po/vantrel.pot is stale: run 'cmake --build build --target pot' and commit it" >&2
	exit 1
fi
for po in po/*.po; do
	msgfmt --check -o /dev/null "$po"
	# Every message of the template is in the translation.
	if msgcmp "$po" po/vantrel.pot 2>"$tmp/cmp"; then :; else
		cat "$tmp/cmp" >&2
		echo "$po lacks messages of the template: msgmerge it" >&2
		exit 1
	fi
done
