#!/usr/bin/env bash
# Makes sure the Debian packages a build needs are installed: installs the
# missing ones when run as root, otherwise names them and stops.
#   scripts/deps.sh [extra-package...]
set -euo pipefail

# make is only a Recommends of cmake, which apt here does not install: the
# build names its tools itself.
packages=(make g++ lld cmake pkg-config libgtest-dev libncurses-dev tmux python3-html5lib python3-jsonschema
  python3-fusepy libnss-extrausers chromium fonts-liberation fonts-dejavu-core "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them first: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
