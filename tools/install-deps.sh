#!/bin/sh
# Installs what lorv needs on a Debian machine (run as root).
#   install-deps.sh          what building and running the programs needs
#   install-deps.sh --tests  that and what the tests need as well
set -e
tests=no
case "${1:-}" in
"") ;;
--tests) tests=yes ;;
*)
	echo "usage: install-deps.sh [--tests]" >&2
	exit 2
	;;
esac

# The compiler, CMake, gettext for the message catalogue and the libraries
# the programs link.
packages="cmake g++ make pkg-config gettext libsensors-dev libfmt-dev nlohmann-json3-dev libcli11-dev
 libzstd-dev libprotobuf-dev protobuf-compiler libsnappy-dev libcurl4-openssl-dev libmicrohttpd-dev libncurses-dev"
# The test frameworks and the real programs the tests run beside lorv.
test_packages="googletest libgtest-dev libgmock-dev libbenchmark-dev lm-sensors faketime
 util-linux strace mandoc systemd locales e2fsprogs zstd prometheus prometheus-node-exporter clang libclang-rt-14-dev openssl
 chromium nodejs tmux stress-ng"
[ "$tests" = yes ] && packages="$packages $test_packages"
# Debian's nodejs comes without npm; a Node.js that brings its own (and
# conflicts with Debian's npm) is kept as it is.
[ "$tests" = yes ] && ! command -v npm >/dev/null 2>&1 && packages="$packages npm"

missing=""
for p in $packages; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
	export DEBIAN_FRONTEND=noninteractive
	apt-get update -qq
	apt-get install -y -qq --no-install-recommends $missing
fi
[ "$tests" = yes ] || exit 0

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
(cd "$(dirname "$0")/../tests/browser" && npm ci --no-audit --no-fund --loglevel=error)
