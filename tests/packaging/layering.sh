#!/bin/sh
# Dependencies point down: the data-file code, the registry, the collectors
# and the tools never include the driver, and the collectors never include
# the registry.
# usage: layering.sh SOURCE_DIR
cd "$1" || exit 1
up=$(grep -rn '#include "driver/' datafile tools collectors registry base; grep -rn '#include "registry/' collectors base; grep -rn '#include "\(datafile\|collectors\)/' base)
if [ -n "$up" ]; then
	echo "includes that point up:" >&2
	echo "$up" >&2
	exit 1
fi
