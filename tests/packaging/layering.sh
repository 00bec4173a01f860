#!/bin/sh
# Dependencies point down: the data-file code, the registry, the collectors
# and the tools never include the driver, and the collectors never include
# the registry.  The readers' side stays apart from the collector's: a
# record header (collectors/*/*_record.h) includes base/ and other record
# headers only, the descriptions' table and the framer include no collector
# header, and the tools include no collector but through the descriptions
# (the path doorway aside).
# usage: layering.sh SOURCE_DIR
cd "$1" || exit 1
up=$(grep -rn '#include "driver/' datafile tools collectors registry base; grep -rn '#include "registry/' collectors base; grep -rn '#include "\(datafile\|collectors\)/' base)
records=$(grep -n '#include "' collectors/*/*_record.h registry/descriptions.h registry/descriptions.cpp |
	grep -v '#include "base/\|#include "collectors/[a-z_]*/[a-z0-9_]*_record\.h"\|#include "registry/descriptions\.h"')
framer=$(grep -n '#include "\(registry/activity\|registry/buffers\|collectors/\)' datafile/frame.h datafile/frame.cpp datafile/format.h)
readers=$(grep -rn '#include "\(registry/activity\|registry/buffers\|collectors/\)' tools |
	grep -v '#include "collectors/common/paths\.h"')
if [ -n "$up$records$framer$readers" ]; then
	echo "includes that point up or into the collector:" >&2
	for l in "$up" "$records" "$framer" "$readers"; do [ -n "$l" ] && echo "$l" >&2; done
	exit 1
fi
exit 0
