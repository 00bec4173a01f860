#!/bin/sh
# The shipped sysusers.d and tmpfiles.d lines applied to a root tree, as at
# installation and at every boot: the units' user is made, the daily
# directory is its own (0755, written by no one else), and the files left
# by earlier units (root's) become its own with their modes, so that the
# units go on appending to them; a link planted there is not followed.
# usage: users_dirs.sh SOURCE_DIR
set -e
src=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() {
	echo "$*" >&2
	exit 1
}
mkdir -p "$root/etc" "$root/var/log"
systemd-sysusers --root="$root" "$src/packaging/sysusers.d/lorv.conf"
line=$(grep '^lorv:' "$root/etc/passwd") || fail "sysusers made no user lorv"
uid=$(echo "$line" | cut -d: -f3)
gid=$(echo "$line" | cut -d: -f4)
[ "$uid" -gt 0 ] && [ "$uid" -lt 1000 ] || fail "lorv is not a system user: uid $uid"
case $(echo "$line" | cut -d: -f7) in
*/nologin | */false) ;;
*) fail "lorv may log in: $line" ;;
esac

# A host of the earlier units: the directory and its days were root's.
mkdir -m 0755 "$root/var/log/kx"
printf 'day one' > "$root/var/log/kx/kx01"
printf 'day two' > "$root/var/log/kx/kx02.zst"
chmod 0644 "$root/var/log/kx/kx01" "$root/var/log/kx/kx02.zst"
printf 'secret' > "$root/etc/secret"
chmod 0600 "$root/etc/secret"
ln -s ../../../etc/secret "$root/var/log/kx/kx03"
chown -h 0:0 "$root/var/log/kx" "$root/var/log/kx/kx01" "$root/var/log/kx/kx02.zst" \
	"$root/var/log/kx/kx03" "$root/etc/secret"
for pass in first again; do
	systemd-tmpfiles --create --root="$root" "$src/packaging/tmpfiles.d/lorv.conf"
	[ "$(stat -c '%u:%g %a' "$root/var/log/kx")" = "$uid:$gid 755" ] ||
		fail "$pass: /var/log/kx is $(stat -c '%u:%g %a' "$root/var/log/kx"), not $uid:$gid 755"
	for f in kx01 kx02.zst; do
		[ "$(stat -c '%u:%g %a' "$root/var/log/kx/$f")" = "$uid:$gid 644" ] ||
			fail "$pass: $f is $(stat -c '%u:%g %a' "$root/var/log/kx/$f")"
	done
	[ "$(cat "$root/var/log/kx/kx01")" = "day one" ] || fail "$pass: kx01 changed"
	[ "$(stat -c '%u:%g %a' "$root/etc/secret")" = "0:0 600" ] ||
		fail "$pass: the link was followed: $(stat -c '%u:%g %a' "$root/etc/secret")"
done

# A new host: the directory is made.
rm -rf "$root/var/log/kx"
systemd-tmpfiles --create --root="$root" "$src/packaging/tmpfiles.d/lorv.conf"
[ "$(stat -c '%u:%g %a' "$root/var/log/kx")" = "$uid:$gid 755" ] ||
	fail "new host: /var/log/kx is $(stat -c '%u:%g %a' "$root/var/log/kx")"
