#!/usr/bin/env bash
# Counts the path lookups of one door run, as strace sees them: every open,
# stat, access and readlink that names a path (a stat of an open descriptor,
# AT_EMPTY_PATH, names none), less the dynamic loader's own (for the static
# door, the C library's start-up reading /proc/self/exe). The board is at
# /srv/bbs, as the README's set-up has it (in a mount namespace of its own
# with a scratch /srv, when run as root; else under a scratch directory,
# which adds the scratch directory's depth to every walk): a configuration
# named by --config, a drop file by --drop-file, a bulletin of 10 callers.
#   bench/lookups.sh [TALLYON]
set -euo pipefail
cd "$(dirname "$0")/.."
door=$(realpath "${1:-build/tallyon}")
if [ "$(id -u)" = 0 ] && [ -z "${TALLYON_LOOKUPS_NAMESPACE:-}" ]; then
  exec unshare --mount env TALLYON_LOOKUPS_NAMESPACE=1 "$0" "$door"
fi
scripts/deps.sh strace >/dev/null
if [ -n "${TALLYON_LOOKUPS_NAMESPACE:-}" ]; then
  mount --make-rprivate /
  mount -t tmpfs tallyon-lookups /srv
  root=/srv
else
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
fi
bbs=$root/bbs
mkdir -p "$bbs/doors/tally" "$bbs/node1" "$bbs/misc"
printf '%s\r\n' "Bench BBS" "Sysop" "$bbs/doors/tally" "$bbs/node1" "$bbs/misc/CALLERS.BBS" \
  >"$bbs/doors/tally/TALLYON.CFG"
printf '%s\r\n' COM1: 38400 8 1 57600 Y Y Y Y "BENCH CALLER" "SOMEWHERE, ST" >"$bbs/node1/DOOR.SYS"
run() { "$door" --config "$bbs/doors/tally/TALLYON.CFG" --drop-file "$bbs/node1" --quiet "$@"; }
for _ in $(seq 10); do run; done
trace=$(mktemp)
strace -f -qq -o "$trace" \
  -e trace=open,openat,openat2,stat,lstat,newfstatat,statx,access,faccessat,faccessat2,readlink,readlinkat \
  "$door" --config "$bbs/doors/tally/TALLYON.CFG" --drop-file "$bbs/node1" --quiet
own=$(grep -vE '"(/etc/ld\.so\.[a-z]+|[^"]*\.so(\.[0-9]+)*|/proc/self/exe)"' "$trace")
lookups=$(grep -vc 'AT_EMPTY_PATH' <<<"$own" || true)
by_descriptor=$(grep -c 'AT_EMPTY_PATH' <<<"$own" || true)
loader=$(($(wc -l <"$trace") - $(wc -l <<<"$own")))
echo "board at $bbs, 10 callers: $lookups path lookups (and $by_descriptor stats of open descriptors; the loader: $loader)"
if [ -n "${TALLYON_LOOKUPS_VERBOSE:-}" ]; then grep -v 'AT_EMPTY_PATH' <<<"$own"; fi
rm -f "$trace"
