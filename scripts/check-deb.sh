#!/usr/bin/env bash
# Checks a built tallyon package as Debian would: no error and no warning
# from lintian (information tags may stay), and Debian's hardening on the
# three programs, by hardening-check; the door is one static program.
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
hardening-check --nocfprotection --quiet "$unpacked"/usr/bin/tallyset "$unpacked"/usr/bin/tallyview \
  2>/dev/null
# The door is built with the same flags, and linked static and
# position-independent. hardening-check tells the stack protector and the
# fortified calls from the calls a program makes into the shared C library,
# which a static program has none of; read-only relocations and immediate
# binding it tells.
file -b "$unpacked"/usr/bin/tallyon | grep -q "static-pie linked" ||
  { echo "$package: tallyon is not one static position-independent program" >&2; exit 1; }
hardening-check --nocfprotection --nostackprotector --nofortify --quiet \
  "$unpacked"/usr/bin/tallyon 2>/dev/null
echo "$(basename "$package"): lintian and hardening-check find nothing"
