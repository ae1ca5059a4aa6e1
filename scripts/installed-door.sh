# Sourced by the stages that install a package: the installed door run once
# on a scratch board, and its caller found in the bulletin tallyview shows.
#   . scripts/installed-door.sh
#   run_installed_door BBS CALLER LOCATION DROP_FILE LINE_END
# leaves the board in $board (for more checks; the stage removes it).
# DROP_FILE is the drop file's name as the board spells it (DOOR.SYS,
# door.sys), LINE_END its line ends ('\r\n', or '\n' as Linux boards write).
run_installed_door() {
  board=$(mktemp -d)
  mkdir -p "$board/door" "$board/node"
  printf '%s\r\n' "$1" Sysop 'C:\DOOR' 'C:\NODE' 'C:\CALLERS.BBS' >"$board/door/TALLYON.CFG"
  printf "%s$5" COM1: 9600 8 1 9600 Y Y Y Y "$2" "$3" >"$board/node/$4"
  (cd "$board/door" && TERM=dumb TALLYON_DRIVE_C="$board" /usr/bin/tallyon)
  /usr/bin/tallyview "$board/CALLERS.BBS" | grep -q "$2"
}
