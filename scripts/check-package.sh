#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian and hardening-check,
# installs it, and runs the installed programs on a scratch board: what CI
# checks of the package. Needs root for dpkg.
set -euo pipefail
cd "$(dirname "$0")/.."
stage_name=package
. scripts/stage.sh
needs_root "dpkg installs the package"
# build-essential is what dpkg-buildpackage checks for (only a Recommends of dpkg-dev).
scripts/deps.sh build-essential lintian devscripts dpkg-dev debhelper systemd logrotate util-linux
package=$(scripts/build-deb.sh)

scripts/check-deb.sh "$package"

install_for_the_check "$package"

/usr/bin/tallyon --version
. scripts/installed-door.sh
run_installed_door "Package BBS" "PACKAGE TEST" "DPKG, DEB" DOOR.SYS '\r\n'
# One entry for every node: the options, and a failure that is never lost.
mkdir -p "$board/node2"
printf '%s\n' COM1: 9600 8 1 9600 Y Y Y Y "NODE TWO" "LF, ONLY" >"$board/node2/door.sys"
options=(--config "$board/door/TALLYON.CFG" --quiet --log "$board/tallyon.log")
(cd / && TALLYON_DRIVE_C="$board" /usr/bin/tallyon "${options[@]}" --drop-file "$board/node2" 2)
status=0
(cd / && TALLYON_DRIVE_C="$board" /usr/bin/tallyon "${options[@]}" --drop-file "$board/none") ||
  status=$?
test "$status" -eq 53
/usr/bin/tallyview "$board/CALLERS.BBS" | grep -q "NODE TWO"
grep -q 'added "NODE TWO", "LF; ONLY", "9600"' "$board/tallyon.log"
grep -q 'Error 53 at pgm-ctr: 16 (.*none: no such file)' "$board/tallyon.log"
headless=$(cd "$board/door" && TERM=dumb TALLYON_DRIVE_C="$board" /usr/bin/tallyon --drop-file "$board/none" 2>&1 || true)
case "$headless" in *"tallyon: Error 53 at pgm-ctr: 16"*) ;; *) echo "no report on standard error: $headless" >&2; exit 1 ;; esac
TALLYON_DRIVE_C="$board" /usr/bin/tallyon --reset --config "$board/door/TALLYON.CFG"
test ! -e "$board/CALLERS.BBS"
# The setup form draws on a terminal, and Ctrl-C leaves it.
status=0
(sleep 1; printf '\003'; sleep 1) | (cd "$board" && TERM=xterm script -qefc /usr/bin/tallyset /dev/null) \
  >/dev/null || status=$?
test "$status" -eq 130 || { echo "tallyset on a terminal ended with $status, not 130" >&2; exit 1; }
man -w tallyon >/dev/null 2>&1 || test -f /usr/share/man/man1/tallyon.1
rm -rf "$board"

# The nightly reset: one instance of the timer and its service for a
# configuration, as a sysop enables it; systemd's own checker on both.
instance=$(systemd-escape --path /srv/bbs/doors/tally/TALLYON.CFG)
systemd-analyze verify "tallyon-reset@$instance.timer" "tallyon-reset@$instance.service"
if systemctl is-enabled "tallyon-reset@$instance.timer" >/dev/null 2>&1; then
  echo "the reset timer is enabled on install; it must wait for the sysop" >&2
  exit 1
fi
logrotate -d /etc/logrotate.d/tallyon 2>&1 | grep -q 'rotating pattern: /var/log/tallyon/\*.log'
grep -qx 'EnvironmentFile=-/etc/tallyon/reset.env' /usr/lib/systemd/system/tallyon-reset@.service
test -f /etc/tallyon/reset.env
test -d /var/log/tallyon
# The example configuration, as installed, runs the installed door and the
# reset the timer starts, on a board at its paths (a scratch /srv of a mount
# namespace of its own, so the machine's /srv is not touched).
example=/usr/share/doc/tallyon/examples/TALLYON.CFG
unshare --mount bash -euc '
  mount -t tmpfs tallyon-example /srv
  mkdir -p /srv/bbs/doors/tally /srv/bbs/node1 /srv/bbs/misc
  printf "%s\r\n" COM1: 9600 8 1 9600 Y Y Y Y "EXAMPLE CALLER" "USR, SHARE" >/srv/bbs/node1/DOOR.SYS
  cd / && TERM=dumb /usr/bin/tallyon --config "$1" --quiet --log /var/log/tallyon/example.log
  /usr/bin/tallyview --format text /srv/bbs/misc/callers.bbs | grep -q "EXAMPLE CALLER"
  /usr/bin/tallyon --reset --quiet --config "$1"
  test ! -e /srv/bbs/misc/callers.bbs
' example "$example"
grep -q 'added "EXAMPLE CALLER"' /var/log/tallyon/example.log
rm -f /var/log/tallyon/example.log
# The README's set-up: the board and /var/log/tallyon belong to the BBS's
# user (here nobody), the board's directories group-writable. Root tries
# the door, the reset runs as the unit runs it (as root), and the board's
# user then runs the door: root's runs made nothing the user cannot use.
unshare --mount bash -euc '
  mount -t tmpfs tallyon-owned /srv
  mount -t tmpfs tallyon-log /var/log/tallyon
  mkdir -p /srv/bbs/doors/tally /srv/bbs/node1 /srv/bbs/misc
  printf "%s\r\n" COM1: 9600 8 1 9600 Y Y Y Y "OWNED CALLER" "NOBODY, HOME" >/srv/bbs/node1/DOOR.SYS
  chown -R nobody:nogroup /srv/bbs /var/log/tallyon
  find /srv/bbs -type d -exec chmod g+w {} +
  log=/var/log/tallyon/reset.log
  cd / && TERM=dumb /usr/bin/tallyon --config "$1" --quiet --log $log
  /usr/bin/tallyon --reset --quiet --config "$1" --log $log
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    /usr/bin/tallyon --config "$1" --quiet --log $log
  test "$(stat -c %U /srv/bbs/misc/callers.bbs /srv/bbs/misc/callers.bbs.LCK $log | sort -u)" = nobody
  test "$(grep -c "added \"OWNED CALLER\"" $log)" = 2
  grep -q "reset: removed /srv/bbs/misc/callers.bbs" $log
' owned "$example"
# Purged after a sysop enabled a reset timer and the door logged: nothing
# is left, neither the timer's link (which would fail at every boot) nor
# the log directory.
systemctl enable "tallyon-reset@$instance.timer" >/dev/null 2>&1
links=(/etc/systemd/system/*.wants/tallyon-reset@*.timer)
[ -L "${links[0]}" ] || fail "systemctl enable made no link for the timer"
echo "a line" >/var/log/tallyon/tallyon.log
dpkg -P tallyon >/dev/null
for left in /etc/systemd/system/*.wants/tallyon-reset@*.timer /var/log/tallyon /etc/logrotate.d/tallyon \
  /etc/tallyon; do
  [ ! -e "$left" ] && [ ! -L "$left" ] || fail "$left is left after the purge"
done
echo "package: installed, ran the door (also as one entry for every node, quiet, logged, reset, from the example configuration, and by root on a board the BBS's user owns), showed its bulletin; the reset timer and service verified, disabled; the log rotation read; purged after a timer was enabled, nothing left"
