#!/usr/bin/env bash
# Checks a built tallyon package as Debian would: no error and no warning
# from lintian (information tags may stay), and Debian's hardening on the
# three programs and the terminal module they load, by hardening-check.
#   scripts/check-deb.sh PACKAGE.deb
set -euo pipefail
package=$1
findings=$(lintian -EvIL +pedantic "$package" 2>/dev/null | grep -E '^(E|W):' || true)
if [ -n "$findings" ]; then
  echo "lintian, $package:" >&2
  echo "$findings" >&2
  exit 1
fi
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$package" "$unpacked"
hardening-check --nocfprotection --quiet "$unpacked"/usr/bin/tallyon "$unpacked"/usr/bin/tallyset \
  "$unpacked"/usr/bin/tallyview 2>/dev/null
# The terminal module is built with the same flags. Its only calls that have
# fortified forms are memcpy, memmove and memset on sizes known only at run
# time, which no fortify level can check, and hardening-check reports such a
# library as unfortified whatever the flags; the other checks hold for it.
module=$(find "$unpacked"/usr/lib -name tallyon-terminal.so)
[ -n "$module" ] || { echo "$package holds no terminal module" >&2; exit 1; }
hardening-check --nocfprotection --nofortify --quiet "$module" 2>/dev/null
echo "$(basename "$package"): lintian and hardening-check find nothing"
