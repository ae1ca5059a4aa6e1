#!/usr/bin/env bash
# The README's set-up steps, as a new sysop follows them: the lines of every
# block the README marks `<!-- step -->`, taken from the README itself (so
# that the two cannot drift), run in order as root on a machine that may be
# changed at will (a user added, /srv/bbs laid out): the fresh Debian root of
# scripts/fresh-debian-test.sh, which runs this after the README's two
# commands. Where the README leaves something to the sysop, this script
# does it: the answers to tallyset's form, a caller's DOOR.SYS as a board
# writes it. Fails unless every step works and the list shows the caller.
#   TALLYON_THROWAWAY_ROOT=yes scripts/readme-steps-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
stage_name=readme-steps
. scripts/stage.sh
needs_root "the steps add a user and lay out /srv/bbs"
[ "${TALLYON_THROWAWAY_ROOT:-}" = yes ] ||
  skip "runs only on a machine made for it (TALLYON_THROWAWAY_ROOT=yes): it adds a user and lays out /srv/bbs"

# The lines of the block after the marker `<!-- step: NAME -->` (or of the
# first unnamed `<!-- step -->` block), without their indentation.
step() {
  python3 - "$1" <<'PY'
import re, sys
name = sys.argv[1]
lines = open("README.md", encoding="utf-8").read().split("\n")
for i, line in enumerate(lines):
    m = re.match(r"^(\s*)<!-- step(?:: (\S+))? -->$", line)
    if not m or (m.group(2) or "") != name:
        continue
    block, j = [], i + 1
    while j < len(lines) and not lines[j].strip():
        j += 1
    indent = len(lines[j]) - len(lines[j].lstrip())
    while j < len(lines) and (not lines[j].strip() or len(lines[j]) - len(lines[j].lstrip()) >= indent):
        if lines[j].strip():
            block.append(lines[j][indent:])
        j += 1
    print("\n".join(block))
    sys.exit(0)
sys.exit("no step %r in README.md" % name)
PY
}
run_step() {
  echo "+ $1" >&2
  bash -euc "$1" || fail "the README's step failed: $1"
}

scripts/deps.sh tmux
run_step "$(step install)"
hash -r
command -v tallyon tallyset tallyview >/dev/null || fail "the programs are not on the search path after the install step"
run_step "$(step "")"

# tallyset on a terminal (a tmux pane), answered as the README says.
(cd / && tmux -L readme-steps kill-server 2>/dev/null) || true
tmux -L readme-steps new-session -d -x 80 -y 25 \
  "$(step tallyset); echo \$? >/tmp/readme-steps.tallyset; sleep 2"
wait_for() {
  for _ in $(seq 100); do
    tmux -L readme-steps capture-pane -p 2>/dev/null | grep -qF "$1" && return 0
    sleep 0.1
  done
  fail "tallyset never showed \"$1\": $(tmux -L readme-steps capture-pane -p 2>/dev/null)"
}
wait_for "TALLYON v2.0 Configuration Program"
sleep 0.3
for answer in "Steps BBS" "The Sysop" /srv/bbs/doors/tally /srv/bbs/node1 /srv/bbs/misc/callers.bbs; do
  tmux -L readme-steps send-keys -l "$answer"
  tmux -L readme-steps send-keys Enter
done
wait_for "Would you like me to make a Start File"
tmux -L readme-steps send-keys y
for _ in $(seq 100); do [ -s /tmp/readme-steps.tallyset ] && break; sleep 0.1; done
[ "$(cat /tmp/readme-steps.tallyset 2>/dev/null)" = 0 ] || fail "tallyset ended with $(cat /tmp/readme-steps.tallyset 2>/dev/null)"
tmux -L readme-steps kill-server 2>/dev/null || true
[ "$(stat -c %U /srv/bbs/doors/tally/TALLYON.CFG)" = bbs ] || fail "TALLYON.CFG is not the board user's"

# A caller on node 1, as the board writes DOOR.SYS and runs the door entry
# as its user.
printf '%s\r\n' COM1: 33600 8 1 33600 Y Y Y Y "README CALLER" "STEPS, ST" >/srv/bbs/node1/DOOR.SYS
chown bbs:bbs /srv/bbs/node1/DOOR.SYS
door=$(step door)
door=${door//<the node\'s drop file>//srv/bbs/node1/DOOR.SYS}
run_step "su bbs -s /bin/sh -c $(printf %q "$door")"
grep -q 'added "README CALLER", "STEPS; ST", "33600"' /srv/bbs/logs/tallyon.log || fail "the door's log has no caller"
shown=$(bash -euc "$(step view)")
case "$shown" in *"README CALLER"*) ;; *) fail "tallyview does not show the caller: $shown" ;; esac
for export in /srv/bbs/art/callers.ans /srv/bbs/art/callers.asc; do
  grep -qa "README CALLER" "$export" || fail "$export does not list the caller"
done
# The start file tallyset wrote runs the door as a board would.
printf '%s\r\n' COM1: 2400 8 1 2400 Y Y Y Y "START FILE" "HERE" >/srv/bbs/node1/DOOR.SYS
su bbs -s /bin/sh -c "/srv/bbs/doors/tally/tallyon.sh 1" || fail "tallyon.sh failed"
tallyview --format text /srv/bbs/misc/callers.bbs | grep -q "START FILE" || fail "tallyon.sh listed nobody"

# The nightly reset, as root, as cron or the timer runs it: the list goes,
# and every export the door entry keeps shows an empty list.
run_step "$(step reset)"
[ ! -e /srv/bbs/misc/callers.bbs ] || fail "the reset left the list"
for export in /srv/bbs/art/callers.ans /srv/bbs/art/callers.asc; do
  ! grep -qa "README CALLER" "$export" || fail "$export still lists yesterday's caller"
done
echo "readme-steps: every step of the README ran: the user and tree, the install, tallyset, the door entry, tallyview, the start file, the reset"
