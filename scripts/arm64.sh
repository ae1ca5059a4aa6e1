#!/usr/bin/env bash
# The arm64 build, for the small ARM boards many sysops run: cross-compiled
# with Debian's g++-aarch64-linux-gnu against the arm64 libraries installed
# side by side (multiarch), its whole test suite run under qemu-user, its .deb
# checked like the amd64 one, and the installed arm64 door run once on a
# scratch board. Needs root (packages, binfmt, dpkg).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "arm64: skipped, needs root to install the cross tools and the arm64 libraries" >&2
  exit 0
fi
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
  apt-get update -qq
fi
scripts/deps.sh g++-aarch64-linux-gnu qemu-user-static libncurses-dev:arm64 libgtest-dev:arm64 \
  lintian devscripts dpkg-dev ninja-build

# arm64 programs started by the tests (and by tmux, setpriv, the shell) run
# under qemu through the kernel's binfmt_misc.
binfmt=/proc/sys/fs/binfmt_misc
[ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
if [ -e "$binfmt/register" ] && [ ! -e "$binfmt/qemu-aarch64" ]; then
  cat /usr/lib/binfmt.d/qemu-aarch64.conf >"$binfmt/register" 2>/dev/null || true
fi
excluded=()
if ! grep -qs '^enabled' "$binfmt/qemu-aarch64"; then
  # Without binfmt only the test programs themselves run under qemu (through
  # CMake's emulator); the tests that start tallyon, tallyset or tallyview
  # cannot, and are left out, said here.
  echo "arm64: no binfmt_misc here, so the tests that start the programs are skipped" >&2
  excluded=(-E 'Binary|RealBoard|DoorFault|Terminal|Tallyview|CommandLine|TheDoorRuns')
fi

[ -f build-arm64/CMakeCache.txt ] ||
  cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-arm64 -j "$(nproc)"
ctest --test-dir build-arm64 --output-on-failure -j "$(nproc)" "${excluded[@]}"

rm -f build-arm64/tallyon_*.deb
(cd build-arm64 && cpack -G DEB >/dev/null)
package=$(ls build-arm64/tallyon_*_arm64.deb)
scripts/check-deb.sh "$package"

if [ ${#excluded[@]} -ne 0 ]; then
  echo "arm64: the installed door is not run, for the same reason" >&2
  exit 0
fi
dpkg -i "$package" >/dev/null
trap 'dpkg -r tallyon >/dev/null' EXIT
test "$(dpkg-query -W -f='${Architecture}' tallyon)" = arm64
board=$(mktemp -d)
mkdir -p "$board/door" "$board/node"
printf '%s\r\n' "Pi BBS" Sysop 'C:\DOOR' 'C:\NODE' 'C:\CALLERS.BBS' >"$board/door/TALLYON.CFG"
printf '%s\n' COM1: 9600 8 1 9600 Y Y Y Y "ARM CALLER" "RASPBERRY, PI" >"$board/node/door.sys"
(cd "$board/door" && TERM=dumb TALLYON_DRIVE_C="$board" /usr/bin/tallyon)
/usr/bin/tallyview "$board/CALLERS.BBS" | grep -q "ARM CALLER"
rm -rf "$board"
echo "arm64 package: installed, ran the door under emulation, showed its bulletin"
