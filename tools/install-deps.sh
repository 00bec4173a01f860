#!/bin/sh
# Installs what building and testing lorv needs on a Debian machine (run as root).
#   sh tools/install-deps.sh           # the packages, the locale, the browser driver
#   sh tools/install-deps.sh --tests   # the locale and the browser driver only
set -e
packages="cmake g++ make pkg-config libsensors-dev lm-sensors googletest libgtest-dev libgmock-dev
 libbenchmark-dev libfmt-dev nlohmann-json3-dev faketime gettext util-linux strace mandoc systemd locales e2fsprogs zstd libzstd-dev
 prometheus clang libclang-rt-14-dev
 libprotobuf-dev protobuf-compiler libsnappy-dev libcurl4-openssl-dev libcli11-dev openssl
 chromium nodejs stress-ng"
missing=""
for p in $packages; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ] && [ "$1" != --tests ]; then
	export DEBIAN_FRONTEND=noninteractive
	apt-get update -qq
	apt-get install -y -qq --no-install-recommends $missing
fi

# The German locale, for the test of the translated messages.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
	if [ -f /etc/locale.gen ] && grep -q 'de_DE.UTF-8 UTF-8' /etc/locale.gen; then
		sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
	else
		echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
	fi
	locale-gen >/dev/null
fi

# The driver of the browser tests (Playwright for Node at the version pinned
# in tests/browser/package-lock.json); it drives the system's chromium and
# downloads no browser of its own.
if command -v npm >/dev/null 2>&1; then
	(cd "$(dirname "$0")/../tests/browser" && npm ci --no-audit --no-fund --loglevel=error)
fi
