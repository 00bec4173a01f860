#!/bin/sh
# Installs what building and testing lorv needs on a Debian machine (run as root).
set -e
packages="cmake g++ make pkg-config libsensors-dev lm-sensors googletest libgtest-dev libgmock-dev
 libbenchmark-dev libfmt-dev nlohmann-json3-dev faketime gettext util-linux strace mandoc systemd"
missing=""
for p in $packages; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
	export DEBIAN_FRONTEND=noninteractive
	apt-get update -qq
	apt-get install -y -qq --no-install-recommends $missing
fi
