#!/usr/bin/env bash
# The README's ENiGMA½ recipe on a real ENiGMA½ board: its menus taken from
# the README (so the two cannot drift) and put in the stock logon sequence
# where the recipe says, three telnet callers logging on at once. Fails
# unless each caller is listed once per logon, is shown the list, never
# sees the list's SAUCE record, and reaches the main menu (the board's
# sequence goes on after the list: no loop back into the door).
#
# The board is not installed here: this project installs no board. It takes
# an ENiGMA½ tree whose npm dependencies the team's recipe installed
# (../shared/boards/enigma/install-deps.sh, on a clone of
# NuSkooler/enigma-bbs), in ${ENIGMA_DIR:-/var/cache/tallyon-ci/boards/enigma-bbs};
# where there is none on this machine it says so and skips (only Debian and
# npm can be reached here: no install can bring the board itself).
#   scripts/boards/enigma.sh [TALLYON]    (the door to run; build/tallyon by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
stage_name=enigma
. scripts/stage.sh
. scripts/boards/checks.sh
tallyon=$(realpath "${1:-build/tallyon}")
enigma=${ENIGMA_DIR:-/var/cache/tallyon-ci/boards/enigma-bbs}
[ -f "$enigma/main.js" ] && [ -d "$enigma/node_modules/hjson" ] ||
  skip "no ENiGMA½ installed in $enigma (../shared/boards/enigma/install-deps.sh on a clone of NuSkooler/enigma-bbs; only Debian and npm can be reached here)"
command -v node >/dev/null || cannot "no node on this machine"
scripts/deps.sh tmux python3
start=$(date +%s)

work=$(mktemp -d /tmp/enigma-board-XXXXXX)
board=$work/bbs
tmux_socket=enigma-board-$$
cleanup() {
  if [ -f "$work/enigma.pid" ]; then
    kill "$(cat "$work/enigma.pid")" 2>/dev/null && sleep 1
  fi
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
# The board's own tree, its installed modules shared.
mkdir -p "$work/enigma"
(cd "$enigma" && tar --exclude=./node_modules --exclude=./.git --exclude=./config/menus \
  --exclude=./config/config.hjson --exclude=./db --exclude=./logs -cf - .) | tar -xf - -C "$work/enigma"
ln -s "$enigma/node_modules" "$work/enigma/node_modules"
mkdir -p "$work/enigma/logs" "$work/enigma/db" "$work/enigma/filebase"
cd "$work/enigma"

# The configuration as its own tool makes it, answered on a terminal.
tmux -L "$tmux_socket" new-session -d -x 100 -y 30 "node oputil.js config new; sleep 60"
screen() { tmux -L "$tmux_socket" capture-pane -p; }
answer() {
  for _ in $(seq 100); do screen | grep -qF "$1" && break; sleep 0.1; done
  screen | grep -qF "$1" || fail "oputil.js config new never asked \"$1\": $(screen)"
  tmux -L "$tmux_socket" send-keys "${@:2}"
}
answer "Create a new configuration" y Enter
answer "Configuration path" Enter
answer "BBS name" -l "Tally Test BBS"
tmux -L "$tmux_socket" send-keys Enter
answer "First message conference" Enter
answer "Conference description" Enter
answer "First area in message conference" Enter
answer "Area description" Enter
answer "Logging level" Enter
for _ in $(seq 100); do [ -f config/config.hjson ] && screen | grep -q "Configuration generated" && break; sleep 0.1; done
[ -f config/config.hjson ] || fail "no configuration made"

port=$((20000 + RANDOM % 10000))
node - "$PWD" "$port" <<'JS'
// The board on 127.0.0.1 alone, telnet only.
const path = require('path'), fs = require('fs');
const [dir, port] = [process.argv[2], Number(process.argv[3])];
const hjson = require(path.join(dir, 'node_modules/hjson'));
const file = path.join(dir, 'config/config.hjson');
const config = hjson.rt.parse(fs.readFileSync(file, 'utf8'));
Object.assign(config.loginServers.telnet, { port, address: '127.0.0.1' });
config.loginServers.ssh.enabled = false;
fs.writeFileSync(file, hjson.rt.stringify(config, { bracesSameLine: true }));
JS
node - "$PWD" <<'JS'
// Three users, made through the board's own User model, active at once.
const path = require('path');
const dir = process.argv[2];
process.chdir(dir);
process.argv = [process.argv[0], 'oputil.js'];
const common = require(path.join(dir, 'core/oputil/oputil_common.js'));
const users = [
  ['Lovelace', 'Lovelace, Ada', 'London, England', 'ENGINE42'],
  ['GraceH', 'Grace Hopper', 'Arlington, VA', 'COBOL59'],
  ['Turing', 'Alan Turing', 'Wilmslow, Cheshire', 'ENIGMA39'],
];
common.initConfigAndDatabases(err => {
  if (err) throw err;
  const User = require(path.join(dir, 'core/user.js'));
  const next = i => {
    if (i === users.length) process.exit(0);
    const [name, real, location, password] = users[i];
    const user = new User();
    user.username = name;
    Object.assign(user.properties, { real_name: real, location, sex: 'F',
                                     birthdate: new Date('1970-01-01').toISOString() });
    user.create({ password }, e => { if (e) throw e; next(i + 1); });
  };
  next(0);
});
JS

# The board's tree as the recipe names it, under $board for /srv/bbs.
mkdir -p "$board/doors/tally" "$board/logs" "$board/art" "$board/misc" "$board/node1"
printf '%s\r\n' "Tally Test BBS" "Test Sysop" "$board/doors/tally" "$board/node1" \
  "$board/misc/callers.bbs" >"$board/doors/tally/TALLYON.CFG"
python3 "$OLDPWD/scripts/boards/recipe.py" "$OLDPWD/README.md" "enigma menus" >"$work/recipe.hjson"
grep -q "tallyonDoor" "$work/recipe.hjson" || fail "no ENiGMA½ menus in the README"
cat >"$work/menus.js" <<'JS'
// The README's menus among the board's login menus, and the first of them
// where the recipe puts it in the logon sequence.
const path = require('path'), fs = require('fs');
const dir = process.argv[2];
const hjson = require(path.join(dir, 'node_modules/hjson'));
const name = fs.readdirSync(path.join(dir, 'config/menus')).find(f => f.endsWith('-login.hjson'));
const file = path.join(dir, 'config/menus', name);
const login = hjson.rt.parse(fs.readFileSync(file, 'utf8'));
Object.assign(login.menus, hjson.parse('{' + fs.readFileSync(0, 'utf8') + '}'));
if (login.menus.fullLoginSequenceLoginArt.next !== 'fullLoginSequenceLastCallers') {
  throw new Error('the stock logon sequence is not the one the recipe knows');
}
login.menus.fullLoginSequenceLoginArt.next = 'tallyonDoor';
fs.writeFileSync(file, hjson.rt.stringify(login, { bracesSameLine: true }));
JS
sed -e "s|/usr/bin/tallyon|$tallyon|; s|/srv/bbs|$board|g" "$work/recipe.hjson" |
  node "$work/menus.js" "$PWD" || fail "the README's menus could not be put in the board's"

node main.js >"$work/enigma.log" 2>&1 &
echo $! >"$work/enigma.pid"
for _ in $(seq 150); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.2; done

# One caller: logs on, goes through the logon sequence (a key at each
# pause, no oneliner), stops at the main menu.
call() {
  python3 -W ignore - "$port" "$@" <<'PY'
import re, sys, time, telnetlib
port, user, password, capture = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
t = telnetlib.Telnet("127.0.0.1", port, timeout=20)
log = b""
mark = 0  # where the text looked at starts: what was answered is behind it
def read_until(patterns, timeout=30, quiet=None):
    """Reads until a pattern shows (its index), or `quiet` seconds pass with nothing new (-1)."""
    global log, mark
    end, last = time.time() + timeout, time.time()
    while time.time() < end:
        try:
            b = t.read_very_eager()
        except EOFError:
            raise SystemExit(f"{user}: the board hung up")
        if b:
            log += b
            last = time.time()
            if b"\x1b[6n" in b:
                t.write(b"\x1b[25;80R")
        shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", log[mark:])  # the text, not its colours
        for i, p in enumerate(patterns):
            if re.search(p, shown):
                return i
        if quiet is not None and time.time() - last > quiet:
            return -1
        time.sleep(0.05)
    raise SystemExit(f"{user}: no {patterns} in {timeout} s")
rc = 0
try:
    read_until([rb"lOGIN"]); t.write(b"\r")
    read_until([rb"PASSW"]); t.write(user.encode() + b"\r")
    time.sleep(0.5); t.write(password.encode() + b"\r")
    mark = len(log)
    for _ in range(30):
        k = read_until([rb"Main Menu", rb"/ nah|/ nAH"], timeout=30, quiet=1.5)
        if k == 0:
            break
        mark = len(log)
        t.write(b"n\r" if k == 1 else b"\r")
    else:
        raise SystemExit(f"{user}: never reached the main menu")
except SystemExit as e:
    print(e, file=sys.stderr); rc = 1
finally:
    t.close()
    open(capture, "wb").write(log)
sys.exit(rc)
PY
}
callers=()
call Lovelace ENGINE42 "$work/ada.cap" &
callers+=($!)
call GraceH COBOL59 "$work/grace.cap" &
callers+=($!)
call Turing ENIGMA39 "$work/alan.cap" &
callers+=($!)
wait "${callers[0]}" && wait "${callers[1]}" && wait "${callers[2]}" || fail "a caller did not reach the main menu (captures in $work; KEEP=1 keeps them)"

log=$board/logs/tallyon.log
expect_logons "$log" "Lovelace; Ada=1" "Grace Hopper=1" "Alan Turing=1"
expect_rows "$tallyon" "$board/misc/callers.bbs" 3
# (The board's own art may show its records; the list's is the one with its
# title, and its author, the sysop, is nowhere else.)
for who in ada grace alan; do
  expect_shown "$work/$who.cap" "$who" "SAUCE00Log Of Today|Test Sysop"
done
echo "enigma: 3 logons at once, each caller listed once (3 rows), every caller shown the list, no SAUCE record, the main menu reached; $(($(date +%s) - start)) s"
