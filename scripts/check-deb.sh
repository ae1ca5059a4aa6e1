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
module=$(find "$unpacked"/usr/lib -name tallyon-terminal.so)
[ -n "$module" ] || { echo "$package holds no terminal module" >&2; exit 1; }
hardening-check --nocfprotection --quiet "$unpacked"/usr/bin/tallyon "$unpacked"/usr/bin/tallyset \
  "$unpacked"/usr/bin/tallyview "$module" 2>/dev/null
echo "$(basename "$package"): lintian and hardening-check find nothing"
