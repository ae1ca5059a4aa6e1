#!/usr/bin/env bash
# Builds the Debian package, installs it, and runs the installed door on a
# scratch board: what CI checks of the package. Needs root for dpkg.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
(cd build && cpack -G DEB >/dev/null)
package=$(ls build/tallyon_*.deb)
dpkg -i "$package" >/dev/null
trap 'dpkg -r tallyon >/dev/null' EXIT

/usr/bin/tallyon --version
board=$(mktemp -d)
mkdir -p "$board/door" "$board/node"
printf '%s\r\n' "Package BBS" Sysop 'C:\DOOR' 'C:\NODE' 'C:\CALLERS.BBS' >"$board/door/TALLYON.CFG"
printf '%s\r\n' COM1: 9600 8 1 9600 Y Y Y Y "PACKAGE TEST" "DPKG, DEB" >"$board/node/DOOR.SYS"
(cd "$board/door" && TERM=dumb TALLYON_DRIVE_C="$board" /usr/bin/tallyon)
/usr/bin/tallyview "$board/CALLERS.BBS" | grep -q "PACKAGE TEST"
man -w tallyon >/dev/null 2>&1 || test -f /usr/share/man/man1/tallyon.1
rm -rf "$board"
echo "package: installed, ran the door, showed its bulletin"
