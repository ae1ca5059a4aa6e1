#!/usr/bin/env bash
# Builds the Debian package from debian/ with dpkg-buildpackage, in a copy of
# the tree (dpkg-buildpackage writes beside the source and leaves its work in
# debian/), and prints the package's path, under build-deb/ARCH.
#   scripts/build-deb.sh [ARCH]   (this machine's by default; arm64 cross-builds)
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-$(dpkg --print-architecture)}
out=build-deb/$arch
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tallyon" "$out"
tar --exclude=./.git --exclude=./build --exclude='./build-*' --exclude='./obj-*' -cf - . |
  tar -xf - -C "$scratch/tallyon"
options=(-b -uc -us)
# A cross build takes the target's build dependencies as installed (the
# arm64 stage installs them); its tests run in the arm64 stage, under qemu.
[ "$arch" = "$(dpkg --print-architecture)" ] || options+=(-a "$arch" -d)
if ! (cd "$scratch/tallyon" && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage "${options[@]}" \
  >"$scratch/log" 2>&1); then
  tail -n 30 "$scratch/log" >&2
  exit 1
fi
rm -f "$out"/tallyon_*.deb
mv "$scratch"/tallyon_*_"$arch".deb "$out"/
ls "$out"/tallyon_*_"$arch".deb
