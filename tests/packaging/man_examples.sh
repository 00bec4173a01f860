#!/bin/sh
# Every example of the manual pages runs as written after cmake --install
# (the default prefix, /usr): in a private mount namespace the installed
# tree is laid over /usr, /var/log is an empty tmpfs, /etc takes its changes
# (a user made) in a layer of its own, and the example lines
# (.Dl) of lorv(8), which records the days, then of every other page, run
# one after the other in a scratch directory.
# usage: man_examples.sh SOURCE_DIR BINARY_DIR
set -eu
src=$1 bin=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
DESTDIR="$tmp/dest" cmake --install "$bin" --prefix /usr >/dev/null
mkdir "$tmp/work"
for page in man/lorv.8 $(cd "$src" && ls man/*.[1-8] | grep -vx man/lorv.8); do
	sed -n 's/^\.Dl //p' "$src/$page"
done >"$tmp/examples"
[ -s "$tmp/examples" ] || { echo "no examples found" >&2; exit 1; }
unshare -m sh -c '
	set -e
	mount --make-rprivate /
	mount -t overlay -o lowerdir="$1/dest/usr:/usr" lorv-usr /usr
	mount -t tmpfs lorv-log /var/log
	mkdir "$1/etc-upper" "$1/etc-work"
	mount -t overlay -o lowerdir=/etc,upperdir="$1/etc-upper",workdir="$1/etc-work" lorv-etc /etc
	cd "$1/work"
	while IFS= read -r example; do
		if ! sh -c "$example" >"$1/out" 2>&1; then
			echo "example failed: $example" >&2
			cat "$1/out" >&2
			exit 1
		fi
	done <"$1/examples"
' sh "$tmp"
