#!/usr/bin/env bash
# Lays out a demonstration BBS in a scratch folder and runs the door there for
# three callers in turn, as a BBS would, then shows the bulletin.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh >&2
scripts/build.sh >/dev/null

board=$(mktemp -d "${TMPDIR:-/tmp}/tallyon-demo-XXXXXX")
door_dir="$board/doors/tally"
node_dir="$board/bbs/node1"
mkdir -p "$door_dir" "$node_dir" "$board/bbs/misc"
tallyon="$PWD/build/tallyon"

# The configuration as the setup program writes it: five CR LF lines, with
# DOS-style paths on drive C:, which the door maps to the demonstration board.
printf '%s\r\n' "Vellmoor BBS" "The Sysop" 'C:\DOORS\TALLY' 'C:\BBS\NODE1' \
  'C:\BBS\MISC\CALLERS.BBS' >"$door_dir/TALLYON.CFG"
export TALLYON_DRIVE_C="$board"

# One caller: the 52-line DOOR.SYS a BBS writes, then a run of the door.
call() {
  local speed=$1 name=$2 from=$3
  printf '%s\r\n' COM1: "$speed" 8 1 57600 Y Y Y Y "$name" "$from" 555-0100 555-0100 \
    PASSWORD 20 31 12/22/26 3600 60 GR 25 N 1,2,5 Z 12/31/99 4 0 0 0 0 1000 01/01/70 \
    'C:\BBS\MAIN' 'C:\BBS\GEN' Sysop "${name%% *}" 00:00 Y N Y 3 0 12/21/26 19:30 \
    19:00 999 0 4 150 "Thanks for calling" 0 2 >"$node_dir/DOOR.SYS"
  status=0
  (cd "$door_dir" && TERM=dumb "$tallyon" </dev/null) || status=$?
  runs+=("tallyon for $name: exit status $status")
}
runs=()
call 38400 "GREY HERON" "MILL POND, OR"
call 2400 "NIGHT OWL" "LAKE CITY, ST"

# A third caller on node 2, as a Linux board starts the door: one door entry
# for every node, started from the BBS's own directory, the node's drop file
# (LF line ends, a UTF-8 name) on the command line, a log of every run.
node2_dir="$board/bbs/node2"
mkdir -p "$node2_dir"
printf '%s\n' COM1: 28800 8 2 57600 Y Y Y Y "Zoë Ångström" "HILLTOP" 555-0100 555-0100 \
  PASSWORD 20 31 12/22/26 3600 60 GR 25 N 1,2,5 Z 12/31/99 4 0 0 0 0 1000 01/01/70 \
  /srv/bbs/main/ /srv/bbs/gen/ Sysop Zoe 00:00 Y N Y 3 0 12/21/26 19:30 \
  19:00 999 0 4 150 "Thanks for calling" 0 2 >"$node2_dir/door.sys"
status=0
(cd "$board/bbs" && "$tallyon" --config "$door_dir/TALLYON.CFG" --drop-file "$node2_dir" \
  --quiet --log "$board/tallyon.log" 2 </dev/null) || status=$?
runs+=("tallyon --drop-file $node2_dir for Zoë Ångström: exit status $status")

bulletin="$board/bbs/misc/CALLERS.BBS"
echo
if [ -f "$bulletin" ]; then
  echo "The bulletin, $bulletin, as callers see it:"
  [ -t 1 ] && echo "(it ends with a pause: press a key, as a caller would)"
  build/tallyview "$bulletin"
  echo
else
  echo "No bulletin was written."
fi
echo
# (After the bulletin, which starts by clearing the screen.)
printf '%s\n' "${runs[@]}"
echo "The demonstration board is in $board:"
echo "  door directory   $door_dir (TALLYON.CFG; tallyon ran here)"
echo "  drop files       $node_dir/DOOR.SYS, $node2_dir/door.sys"
echo "  door's log       $board/tallyon.log:"
sed 's/^/                   /' "$board/tallyon.log"
echo "  bulletin         $bulletin"
echo "Drive C: stands for $board (TALLYON_DRIVE_C)."
