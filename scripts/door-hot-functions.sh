#!/usr/bin/env bash
# Writes door/hot-functions.txt: every function runs of the door call, the
# commonest run's first, for the linker to lay out one after another (see
# CMakeLists.txt). A run of the door on a small list is mostly
# its start: the kernel maps each part of the program it touches, and a
# start that touches code spread over the whole program maps most of it.
#
# Run again after a change that moves what a run calls (valgrind's
# callgrind counts what is called); a list that has fallen behind costs a
# little speed, never a wrong program.
#   scripts/door-hot-functions.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh valgrind >/dev/null
scripts/build.sh >/dev/null
tallyon="$PWD/build/tallyon"
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
mkdir -p "$board/door" "$board/node" "$board/misc" "$board/web"
printf '%s\r\n' "Hot BBS" "Sysop" "$board/door" "$board/node" "$board/misc/CALLERS.BBS" \
  >"$board/door/TALLYON.CFG"
printf '%s\r\n' COM1: 38400 8 1 57600 Y Y Y Y "HOT CALLER" "SOMEWHERE, ST" >"$board/node/DOOR.SYS"

list=$(mktemp)
trap 'rm -rf "$board" "$list"' EXIT
# The runs a board makes, the commonest first: a caller added to a list,
# the day's first caller (no list yet), a caller added with every export.
runs=("--quiet" "--quiet" "--quiet --export ansi:$board/web/a.ans --export plain:$board/web/a.asc
  --export text:$board/web/a.txt --export html:$board/web/a.html --export json:$board/web/a.json")
cd "$board/door"
"$tallyon" --quiet  # a list to add to
for i in "${!runs[@]}"; do
  [ "$i" -eq 1 ] && rm -f "$board/misc/CALLERS.BBS"
  # shellcheck disable=SC2086 # the options are words
  valgrind --tool=callgrind --demangle=no --compress-strings=no --callgrind-out-file="$board/out.$i" \
    "$tallyon" ${runs[$i]} >/dev/null 2>&1
  # Each run's functions not called by a run before it, sorted, so that the
  # list changes only where the program does. (A recursion's deeper calls
  # are named with a mark of their own.)
  awk '/^fn=/ { name = substr($0, 4); sub(/'"'"'[0-9]+$/, "", name); if (name !~ /^0x/ && name !~ / /) print name }' \
    "$board/out.$i" | sort -u | grep -vxF -f "$list" >"$board/new.$i" || true
  cat "$board/new.$i" >>"$list"
done
cd - >/dev/null
{
  echo "# The functions runs of the door call: a caller added, then what the day's"
  echo "# first caller adds, then what a run with every export adds (written by"
  echo "# scripts/door-hot-functions.sh; the linker lays them out in this order)."
  cat "$list"
} >door/hot-functions.txt
echo "door/hot-functions.txt: $(grep -vc '^#' door/hot-functions.txt) functions"
