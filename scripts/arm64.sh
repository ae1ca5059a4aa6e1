#!/usr/bin/env bash
# The arm64 build, for the small ARM boards many sysops run: cross-compiled
# with Debian's g++-aarch64-linux-gnu against the arm64 libraries installed
# side by side (multiarch), its whole test suite run under qemu-user, its .deb
# checked like the amd64 one, and the installed arm64 door run once on a
# scratch board. Needs root (packages, binfmt, dpkg).
set -euo pipefail
cd "$(dirname "$0")/.."

stage_name=arm64
. scripts/stage.sh
needs_root "the cross tools, the arm64 libraries, binfmt_misc, dpkg"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
  apt-get update -qq
fi
# Everything an arm64 program of ours loads under qemu comes from Debian's
# arm64 packages: the C library, the C++ runtime, ncursesw for the setup form
# and the viewer (the door holds its own, linked in). The cross compiler's own copies (/usr/aarch64-linux-gnu) are for
# linking only; the emulated loader never looks there.
runtime=(libc6:arm64 libstdc++6:arm64 libgcc-s1:arm64 libncursesw6:arm64 libtinfo6:arm64)
scripts/deps.sh g++-aarch64-linux-gnu qemu-user-static libncurses-dev:arm64 libgtest-dev:arm64 \
  "${runtime[@]}" lintian devscripts dpkg-dev debhelper pkgconf:arm64 ninja-build

# arm64 programs started by the tests (and by tmux, setpriv, the shell) run
# under qemu through the kernel's binfmt_misc.
binfmt=/proc/sys/fs/binfmt_misc
[ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
excluded=()
if [ ! -e "$binfmt/register" ]; then
  # Without binfmt only the test programs themselves run under qemu (through
  # CMake's emulator); the tests that start tallyon, tallyset or tallyview
  # cannot, and are left out, said here.
  echo "arm64: no binfmt_misc in this kernel: the tests that start the programs, and the installed door, are skipped"
  excluded=(-E 'Binary|RealBoard|DoorFault|Terminal|Tallyview|CommandLine|TheDoorRuns')
else
  if [ ! -e "$binfmt/qemu-aarch64" ]; then
    cat /usr/lib/binfmt.d/qemu-aarch64.conf >"$binfmt/register" ||
      fail "could not register qemu-aarch64 with binfmt_misc"
  fi
  grep -qs '^enabled' "$binfmt/qemu-aarch64" || fail "qemu-aarch64 is registered with binfmt_misc but disabled"
fi

[ -f build-arm64/CMakeCache.txt ] ||
  cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-arm64 -j "$(nproc)"
ctest --test-dir build-arm64 --output-on-failure --no-tests=error -j "$(nproc)" "${excluded[@]}"

package=$(scripts/build-deb.sh arm64)
scripts/check-deb.sh "$package"

[ ${#excluded[@]} -eq 0 ] || exit 0
install_for_the_check "$package"
test "$(dpkg-query -W -f='${Architecture}' tallyon)" = arm64
. scripts/installed-door.sh
run_installed_door "Pi BBS" "ARM CALLER" "RASPBERRY, PI" door.sys '\n'
rm -rf "$board"
echo "arm64 package: installed, ran the door under emulation, showed its bulletin"
