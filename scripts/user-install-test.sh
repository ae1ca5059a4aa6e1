#!/usr/bin/env bash
# `cmake --install` into a user's own prefix, as that user: everything goes
# under the prefix (nothing into /etc or /var), and the nightly service names
# the programs and the log where they went. Run as root, it installs as
# nobody; otherwise as whoever runs it.
#   scripts/user-install-test.sh BUILD-DIRECTORY
set -euo pipefail
build=$(cd "$1" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
as=()
if [ "$(id -u)" -eq 0 ]; then
  if runuser -u nobody -- test -r "$build/cmake_install.cmake"; then
    chown nobody "$prefix"
    # The manifest is written into the build directory, which is root's here.
    touch "$build/install_manifest.txt" && chmod 666 "$build/install_manifest.txt"
    as=(runuser -u nobody --)
  else
    # A checkout in a directory only root may enter: another user cannot
    # read the build, so the install is tried as root, into the same prefix.
    echo "user install: the build directory is closed to other users; installing as root"
  fi
fi
(cd "$prefix" && "${as[@]}" cmake --install "$build" --prefix "$prefix/.local" >/dev/null)

fail() { echo "user install: $*" >&2; exit 1; }
while read -r file; do
  case "$file" in "$prefix/.local/"*) ;; *) fail "$file is outside the prefix" ;; esac
done <"$build/install_manifest.txt"
for file in bin/tallyon bin/tallyset bin/tallyview etc/logrotate.d/tallyon etc/tallyon/reset.env \
  lib/systemd/system/tallyon-reset@.service lib/systemd/system/tallyon-reset@.timer; do
  [ -f "$prefix/.local/$file" ] || fail "no $file"
done
[ -d "$prefix/.local/var/log/tallyon" ] || fail "no var/log/tallyon"
grep -qx "ExecStart=$prefix/.local/bin/tallyon --reset --quiet --config %f --log $prefix/.local/var/log/tallyon/reset.log" \
  "$prefix/.local/lib/systemd/system/tallyon-reset@.service" || fail "the service runs another tallyon"
grep -qx "EnvironmentFile=-$prefix/.local/etc/tallyon/reset.env" \
  "$prefix/.local/lib/systemd/system/tallyon-reset@.service" || fail "the service reads another reset.env"
grep -q "^$prefix/.local/var/log/tallyon/\*.log {" "$prefix/.local/etc/logrotate.d/tallyon" ||
  fail "the rotation names another log directory"
"${as[@]}" "$prefix/.local/bin/tallyon" --version >/dev/null || fail "the installed door does not run"
echo "user install: everything under the prefix, the service names its programs"
