# Sourced by the board scripts after scripts/stage.sh: what every board's
# run of the recipe must show, each failing the stage with its reason.

# expect_logons LOG NAME=COUNT...: the door's run log has each caller added
# exactly COUNT times (once per logon).
expect_logons() {
  local log=$1 pair name count
  shift
  for pair in "$@"; do
    name=${pair%=*}
    count=$(grep -c "added \"$name\"" "$log" 2>/dev/null || true)
    [ "$count" = "${pair##*=}" ] || fail "not once per logon: $(cat "$log" 2>/dev/null)"
  done
}

# expect_rows TALLYON BULLETIN COUNT: the bulletin shows COUNT rows of the
# scripts' callers (tallyview beside the door reads it).
expect_rows() {
  local rows
  rows=$("$(dirname "$1")/tallyview" --format text "$2" | grep -cE 'Lovelace; Ada|Grace Hopper|Alan Turing' || true)
  [ "$rows" = "$3" ] || fail "$rows rows for $3 logons"
}

# expect_shown CAPTURE WHO [SAUCE]: the caller's capture shows the list and
# no SAUCE record of it (SAUCE: the pattern that would be the list's,
# SAUCE00 by default).
expect_shown() {
  grep -qa "Calling From" "$1" || fail "$2 was not shown the list"
  ! grep -qaE "${3:-SAUCE00}" "$1" || fail "$2 was shown the list's SAUCE record"
}

# expect_plain_list CAPTURE: the caller without ANSI was shown the plain
# export: the list, and no escape sequence in it.
expect_plain_list() {
  python3 - "$1" <<'PY' || fail "the caller without ANSI was not shown the plain list"
import sys
cap = open(sys.argv[1], "rb").read()
at = cap.rfind(b"Calling From")
title = cap.rfind(b"Log Of Today's Calls", 0, at)
assert at >= 0 and title >= 0, "no list"
assert b"\x1b[" not in cap[title:at + 1500], "escape sequences in the list"
PY
}
