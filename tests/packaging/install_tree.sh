#!/bin/sh
# A DESTDIR install lays down the binaries, pages, units and catalogue, and
# the units pass an offline check.
# usage: install_tree.sh BINARY_DIR
set -e
bin=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$bin" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$bin/CMakeCache.txt")
(cd "$dest" && find . -type f | sort) > "$dest.list"
p=".$prefix"
expected="./etc/default/lorv
$p/bin/lorvdump
$p/bin/pym
$p/lib/systemd/system/lorv-boot.service
$p/lib/systemd/system/lorv-collect.service
$p/lib/systemd/system/lorv-collect.timer
$p/lib/systemd/system/lorv-compress.service
$p/lib/systemd/system/lorv-compress.timer
$p/lib/systemd/system/lorv-daily.service
$p/lib/systemd/system/lorv-remote-write.service
$p/lib/systemd/system/lorv-ship.service
$p/lib/sysusers.d/lorv.conf
$p/lib/tmpfiles.d/lorv.conf
$p/libexec/vantrel/lorv
$p/libexec/vantrel/lorv-compress
$p/share/locale/de/LC_MESSAGES/vantrel.mo
$p/share/lorv/grafana/lorv-hosts.json
$p/share/lorv/prometheus/lorv-alerts.rules.yml
$p/share/lorv/prometheus/lorv-node-names.rules.yml
$p/share/man/man1/lorvdump.1
$p/share/man/man1/pym.1
$p/share/man/man8/lorv.8"
if [ "$(cat "$dest.list")" != "$expected" ]; then
	echo "installed files differ:" >&2
	printf '%s\n' "$expected" | diff -u - "$dest.list" >&2 || true
	rm -f "$dest.list"
	exit 1
fi
rm -f "$dest.list"
units="$dest$prefix/lib/systemd/system"
grep -q "^ExecStart=$prefix/libexec/vantrel/lorv -F -L \$LORV_ACTIVITIES 1 1 -\$" "$units/lorv-collect.service"
grep -q "^ExecStart=$prefix/libexec/vantrel/lorv -L \$LORV_ACTIVITIES -\$" "$units/lorv-boot.service"
grep -q "^ExecStart=/bin/sh -c '.*$prefix/libexec/vantrel/lorv -Z .* | $prefix/bin/lorvdump --remote-write " \
	"$units/lorv-remote-write.service"
grep -q "^ExecStart=$prefix/libexec/vantrel/lorv-compress /var/log/kx\$" "$units/lorv-compress.service"
grep -q "^ExecStart=$prefix/libexec/vantrel/lorv -F -L \$LORV_ACTIVITIES \${LORV_INTERVAL} -\$" "$units/lorv-daily.service"
grep -q "^ExecStart=$prefix/bin/lorvdump --remote-write \${LORV_REMOTE_WRITE_URL} --follow /var/log/kx " "$units/lorv-ship.service"

# A prefix given at install time reaches the units' paths too.
other="$dest.other"
DESTDIR="$other" cmake --install "$bin" --prefix /opt/lorv-elsewhere >/dev/null
ou="$other/opt/lorv-elsewhere/lib/systemd/system"
ok=1
grep -q "^ExecStart=/opt/lorv-elsewhere/libexec/vantrel/lorv -F -L \$LORV_ACTIVITIES 1 1 -\$" "$ou/lorv-collect.service" || ok=0
grep -q "^ExecStart=/opt/lorv-elsewhere/libexec/vantrel/lorv -L \$LORV_ACTIVITIES -\$" "$ou/lorv-boot.service" || ok=0
grep -q "^ExecStart=/opt/lorv-elsewhere/libexec/vantrel/lorv-compress /var/log/kx\$" "$ou/lorv-compress.service" || ok=0
[ -x "$other/opt/lorv-elsewhere/libexec/vantrel/lorv" ] || ok=0
# ... and the paths the manual pages name.
om="$other/opt/lorv-elsewhere/share/man/man8/lorv.8"
grep -q "^\.Dl systemd-tmpfiles --create /opt/lorv-elsewhere/lib/tmpfiles.d/lorv.conf\$" "$om" || ok=0
grep -q "^\.It Pa /opt/lorv-elsewhere/libexec/vantrel/lorv-compress\$" "$om" || ok=0
grep -q "^\.It Pa /opt/lorv-elsewhere/lib/systemd/system/lorv-boot.service\$" "$om" || ok=0
if grep -q '/usr/lib' "$other/opt/lorv-elsewhere/share/man/man"*/*; then ok=0; fi
rm -rf "$other"
if [ $ok = 0 ]; then
	echo "cmake --install --prefix /opt/lorv-elsewhere: the units or pages do not name the programs there" >&2
	exit 1
fi
if command -v systemd-analyze >/dev/null; then
	# Offline check against the installed tree; the targets the units
	# name come from the host's unit directory.
	# The shell that runs the remote-write pipeline, too.
	mkdir -p "$dest/bin" && cp /bin/sh "$dest/bin/sh"
	for t in sysinit basic multi-user timers local-fs shutdown network-online; do
		for d in /usr/lib/systemd/system /lib/systemd/system; do
			[ -f "$d/$t.target" ] && cp "$d/$t.target" "$units/" && break
		done
	done
	out=$(SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no --root="$dest" \
		"$units/lorv-collect.service" "$units/lorv-collect.timer" \
		"$units/lorv-boot.service" "$units/lorv-compress.service" \
		"$units/lorv-compress.timer" "$units/lorv-remote-write.service" \
		"$units/lorv-daily.service" "$units/lorv-ship.service" 2>&1) || { echo "$out" >&2; exit 1; }
	if [ -n "$out" ]; then
		echo "$out" >&2
		exit 1
	fi
else
	echo "systemd-analyze not installed; unit check skipped"
fi
