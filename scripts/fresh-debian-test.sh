#!/usr/bin/env bash
# A machine with nothing but Debian 12: a fresh root made with mmdebstrap
# from this machine's own apt sources, holding git and nothing of the
# project's, entered as root (a private mount namespace, the root bound on
# itself with /proc, /sys and /dev, chroot). The checkout is cloned into it
# and the README's two commands, the package check and the README's set-up
# steps run there, as a newcomer runs them. What passes here passes on a
# new machine.
#   scripts/fresh-debian-test.sh
# The base root is kept between runs as a tarball under
# ${TALLYON_FRESH_ROOT_CACHE:-/var/cache/tallyon-ci}, one per set of apt
# sources, and made again once it is a week old.
set -euo pipefail
cd "$(dirname "$0")/.."
stage_name=fresh-debian
. scripts/stage.sh
needs_root "it makes a root file system and enters it with chroot"
scripts/deps.sh mmdebstrap util-linux git

# The sources as this machine has them, read from /etc/apt: nothing of
# them is written into the project.
sources=()
[ -s /etc/apt/sources.list ] && grep -q '^[[:space:]]*deb' /etc/apt/sources.list &&
  sources+=(/etc/apt/sources.list)
for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || fail "no apt sources in /etc/apt to make the root from"

cache=${TALLYON_FRESH_ROOT_CACHE:-/var/cache/tallyon-ci}
key=$(cat "${sources[@]}" | sha256sum | cut -c1-16)
base="$cache/bookworm-$key.tar"
mkdir -p "$cache"
if [ -f "$base" ] && [ -z "$(find "$base" -mtime +7)" ]; then
  echo "fresh-debian: the base root from $(date -r "$base" '+%F %T')"
else
  echo "fresh-debian: making a base root with mmdebstrap from ${sources[*]}"
  # (mmdebstrap takes the format from the name's ending.)
  rm -rf "$cache/making.tar"
  mmdebstrap --quiet --include=git,ca-certificates bookworm "$cache/making.tar" "${sources[@]}"
  mv "$cache/making.tar" "$base"
fi

# The root goes on a disk, not in memory: the build and its tests take a
# few gigabytes.
root=$(mktemp -d /var/tmp/tallyon-fresh-XXXXXX)
cleanup() {
  # Whatever the runs left going in the root (a terminal server, say) goes
  # first, then the root; its mounts went with the namespace.
  local pid
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "${pid#/proc/}" 2>/dev/null
  done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
tar -xf "$base" -C "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
git clone --quiet --no-local "$PWD" "$root/root/tallyon"

start=$(date +%s)
status=0
unshare --mount --propagation private bash -euc '
  root=$1
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  # As a newcomer: the README says to run these two, then the package check
  # (CI runs it) builds, installs and purges the package.
  # Then the set-up steps of the README, taken from it, as a new sysop runs them.
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 CI="${CI:-}" TALLYON_THROWAWAY_ROOT=yes \
    bash -euc "cd /root/tallyon && ./demo.sh >/dev/null && ./test.sh && scripts/check-package.sh &&
      scripts/readme-steps-test.sh"
' fresh "$root" || status=$?
seconds=$(($(date +%s) - start))
[ "$status" -eq 0 ] || fail "on a fresh Debian 12 root, the README's commands, the package check or its steps failed (status $status, ${seconds}s)"
echo "fresh-debian: ./demo.sh, ./test.sh, scripts/check-package.sh and the README's steps passed on a fresh Debian 12 root in ${seconds}s"
