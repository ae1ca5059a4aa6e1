#!/usr/bin/env bash
# The README's Synchronet recipe on a real Synchronet board: the door entry's
# command line taken from the README (so the two cannot drift), three telnet
# callers at once and one without ANSI, and the list shown from the shell.
# Fails unless each caller is listed once per logon, is shown the list (the
# plain export to the caller without ANSI), never sees a SAUCE byte, and
# reaches the main menu.
#
# The board is not built here: this project builds no board. It takes a
# Synchronet built by the team's recipe (../shared/boards/synchronet, whose
# build.sh makes it from a clone of SynchronetBBS/sbbs), in
# ${SYNCHRONET_BUILD:-/var/cache/tallyon-ci/boards/synchronet}, and that
# recipe's layout.sh and call.sh (kept beside the build once seen, for a
# checkout with no ../shared beside it); where either is not on this
# machine it says so and skips (only Debian and npm can be reached here: no
# install can bring them).
#   scripts/boards/synchronet.sh [TALLYON]    (the door to run; build/tallyon by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
stage_name=synchronet
. scripts/stage.sh
. scripts/boards/checks.sh
needs_root "the board's build needs its packages installed"
tallyon=$(realpath "${1:-build/tallyon}")
build=${SYNCHRONET_BUILD:-/var/cache/tallyon-ci/boards/synchronet}
shared=${TALLYON_SHARED_BOARDS:-$(realpath -m ../shared/boards)}
[ -x "$build/sbbs/src/sbbs3/gcc.linux.x64.exe.release/sbbs" ] ||
  skip "no Synchronet build in $build (made by ../shared/boards/synchronet/build.sh from a clone of SynchronetBBS/sbbs; only Debian and npm can be reached here)"
# The recipe that lays the board out and calls it goes with the build: kept
# beside it once seen, for a checkout that has no ../shared beside it.
recipe=$shared/synchronet
if [ -x "$recipe/layout.sh" ] && [ -x "$recipe/call.sh" ]; then
  rm -rf "$build/recipe.new" && cp -r "$recipe" "$build/recipe.new" && rm -rf "$build/recipe" &&
    mv "$build/recipe.new" "$build/recipe"
elif [ -x "$build/recipe/layout.sh" ]; then
  recipe=$build/recipe
else
  skip "no board recipes in $shared (../shared/boards), nor kept beside the build in $build/recipe"
fi
scripts/deps.sh python3 libarchive13 libnspr4
start=$(date +%s)

# The command line as the README gives it, the door where it is tested
# (a path no longer than /usr/bin/tallyon, so the line still fits).
line=$(python3 - <<'PY'
import re
text = open("README.md", encoding="utf-8").read()
m = re.search(r"<!-- recipe: synchronet command line -->\s*`([^`]+)`", text)
print(m.group(1) if m else "")
PY
)
[ -n "$line" ] || fail "no Synchronet command line in the README"
work=$(mktemp -d /tmp/tbXXXX)
board=$work/board
# The board is stopped by its PID and waited for (it ends within a few
# seconds of SIGTERM); one still there after ten is killed.
cleanup() {
  if [ -f "$board/sbbs.pid" ]; then
    local pid
    pid=$(cat "$board/sbbs.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
cp "$tallyon" "$work/tallyon"
door_cmd=${line/\/usr\/bin\/tallyon/$work/tallyon}
[ ${#door_cmd} -le 100 ] || fail "the command line is ${#door_cmd} characters; Synchronet keeps 100"
port=$((20000 + RANDOM % 10000))
BUILD=$build BOARD=$board PORT=$port DOOR_CMD=$door_cmd "$recipe/layout.sh" >/dev/null 2>&1
# The stock timed events off: one that is exclusive and has not run yet
# today (message maintenance, Sundays at 05:00) cuts every caller's time to
# nothing, so on such a day no caller would reach the shell.
python3 - "$board/ctrl/xtrn.ini" <<'PY'
import re, sys
path = sys.argv[1]
text = open(path, encoding="latin-1").read()
def disabled(m):
    return f"{m.group(1)}{int(m.group(2), 0) | 0x8:#x}"  # EVENT_DISABLED
parts = re.split(r"(?m)^(?=\[)", text)
parts = [re.sub(r"(?m)^(\s*settings=)(\S+)", disabled, p) if p.startswith("[event:") else p for p in parts]
open(path, "w", encoding="latin-1").write("".join(parts))
PY
door_dir=$board/xtrn/tallyon
printf '%s\r\n' "Tally Test BBS" "Test Sysop" "$door_dir" "$board/node1" "$door_dir/CALLERS.BBS" \
  >"$door_dir/TALLYON.CFG"
# Started from a subshell, so that it is none of this shell's jobs (the
# callers' are waited for by number), as that subshell's own process
# (exec), so that $! is sbbs's PID: started as a child of its own, it was
# left running after the board was stopped.
( (cd "$board/ctrl" && SBBSCTRL=$board/ctrl exec "$board/exec/sbbs" </dev/null >>"$board/sbbs.log" 2>&1) &
  echo $! >"$board/sbbs.pid")
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.2; done

call() { PORT=$port "$recipe/call.sh" "$@"; }
# Three at once, with ANSI; then one caller without it.
call "Lovelace, Ada" ENGINE42 CG "$work/ada.cap" &
call "Grace Hopper" COBOL59 CG "$work/grace.cap" &
call "Alan Turing" ENIGMA39 CG "$work/alan.cap" &
wait %1 && wait %2 && wait %3 || fail "a caller did not reach the main menu (captures in $work)"
TERMINAL=dumb call "Grace Hopper" COBOL59 CG "$work/dumb.cap" || fail "the caller without ANSI did not reach the main menu"

log=$door_dir/tallyon.log
expect_logons "$log" "Lovelace; Ada=1" "Grace Hopper=2" "Alan Turing=1"
expect_rows "$tallyon" "$door_dir/CALLERS.BBS" 4
for who in ada grace alan dumb; do expect_shown "$work/$who.cap" "$who"; done
expect_plain_list "$work/dumb.cap"
echo "synchronet: $(grep -c added "$log") logons, each caller listed once per logon (4 rows), every caller shown the list (the one without ANSI the plain one), no SAUCE byte, the main menu reached; $(($(date +%s) - start)) s"
