#!/bin/sh
# The readers carry nothing of the collector: neither the sensors library
# nor a collect or count function is in pym, lorvdump or lorv-compress.
# lorv itself shows both, which proves that the symbols are there to see.
# usage: readers_link.sh BUILD_DIR
cd "$1" || exit 1
status=0
collector_symbols() {
	nm -C "$1" | grep -E ' [TtWw] (collect|count)_[a-z0-9_]*\('
}
if ! ldd ./lorv | grep -q 'libsensors\.so' || [ -z "$(collector_symbols ./lorv)" ]; then
	echo "lorv shows no libsensors or no collect function: the check sees nothing" >&2
	exit 1
fi
for b in pym lorvdump lorv-compress; do
	if ldd "./$b" | grep 'libsensors'; then
		echo "$b links the sensors library" >&2
		status=1
	fi
	found=$(collector_symbols "./$b")
	if [ -n "$found" ]; then
		echo "$b holds collector functions:" >&2
		echo "$found" >&2
		status=1
	fi
done
exit $status
