#!/usr/bin/env bash
# The README's Magicka recipe on a real Magicka board: the door script, the
# logon stanza's line and the menu item taken from the README (so the two
# cannot drift), three telnet callers logging on at once, each then asking
# for the list from the main menu. Fails unless each caller is listed once
# per logon, is shown the list, never sees the list's SAUCE record, and
# reaches the main menu. (Magicka sends every caller ANSI and has no mode
# without it, so there is no caller without ANSI to try.)
#
# The board is built from a Magicka source tree (a clone of MagickaBBS,
# 0.9), in ${MAGICKA_DIR:-/var/cache/tallyon-ci/boards/magicka}; its
# `magicka` program is made there with `make` where it is not yet. Where
# there is no tree on this machine it says so and skips (only Debian and
# npm can be reached here: no install can bring the board's source).
#   scripts/boards/magicka.sh [TALLYON]    (the door to run; build/tallyon by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
stage_name=magicka
. scripts/stage.sh
. scripts/boards/checks.sh
tallyon=$(realpath "${1:-build/tallyon}")
magicka=${MAGICKA_DIR:-/var/cache/tallyon-ci/boards/magicka}
[ -f "$magicka/src/Makefile.linux" ] && [ -d "$magicka/dist/config" ] ||
  skip "no Magicka source tree in $magicka (a clone of MagickaBBS; only Debian and npm can be reached here)"
scripts/deps.sh python3 make gcc libsqlite3-dev libssh-dev libssl-dev
[ -x "$magicka/magicka" ] || make -C "$magicka/src" -f Makefile.linux magicka >"$magicka/build.log" 2>&1 ||
  fail "Magicka did not build (see $magicka/build.log)"
start=$(date +%s)

work=$(mktemp -d /tmp/magicka-board-XXXXXX)
board=$work/bbs # the recipe's /srv/bbs, which is also Magicka's BBS Path
cleanup() {
  [ -f "$work/magicka.pid" ] && kill "$(cat "$work/magicka.pid")" 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
recipe() { python3 scripts/boards/recipe.py README.md "$1" | sed -e "s|/usr/bin/tallyon|$tallyon|g; s|/srv/bbs|$board|g"; }

# The board laid out as its own setup lays it out, on a port of its own,
# listening on this machine alone, every caller from here let in.
mkdir -p "$board"/{logs,msgs,files/misc,doors/tally}
cp -r "$magicka/dist"/{ansis,config,menus,scripts} "$board/"
cp "$magicka/dist/magicka.strings" "$board/"
port=$((20000 + RANDOM % 10000))
sed -i -e "s|/home/andrew/MagickaBBS|$board|g" "$board"/config/*.ini "$board/scripts/login_stanza.lua"
sed -i -e "s|^Telnet Port = .*|Telnet Port = $port|; s|^BBS Name = .*|BBS Name = Tally Test BBS|" \
  -e "s|^IP Guard Enable = .*|IP Guard Enable = false|; s|^Enable IPv6 = .*|Enable IPv6 = false|" \
  -e "s|^Fork = .*|Fork = false|; s|^Enable SSH = .*|Enable SSH = false|" \
  -e "s|^MagiChat Server|; MagiChat Server|" "$board/config/bbs.ini"

# The recipe: the door's script, its line at the top of the logon stanza,
# the menu item that shows the list.
recipe "magicka door script" >"$board/doors/tally/run.sh"
chmod +x "$board/doors/tally/run.sh"
grep -q -- "--drop-file" "$board/doors/tally/run.sh" || fail "no Magicka door script in the README"
{ recipe "magicka login stanza"; cat "$board/scripts/login_stanza.lua"; } >"$work/stanza.lua"
mv "$work/stanza.lua" "$board/scripts/login_stanza.lua"
{ echo; recipe "magicka menu item"; } >>"$board/menus/main.mnu"
grep -q "callers.ans" "$board/menus/main.mnu" || fail "no Magicka menu item in the README"
printf '%s\r\n' "Tally Test BBS" "Test Sysop" "$board/doors/tally" "$board/node1" \
  "$board/doors/tally/CALLERS.BBS" >"$board/doors/tally/TALLYON.CFG"

# Three callers in the board's own user base, as its new-user form stores
# them: the real name as first and last name (DOOR.SYS line 10 joins them),
# the password salted and hashed with SHA-256.
python3 - "$board/users.sq3" <<'PY'
import hashlib, sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
columns = ["loginname TEXT COLLATE NOCASE", "password TEXT", "salt TEXT", "firstname TEXT",
           "lastname TEXT", "email TEXT", "location TEXT", "sec_level INTEGER", "last_on INTEGER",
           "time_left INTEGER", "cur_mail_conf INTEGER", "cur_mail_area INTEGER",
           "cur_file_sub INTEGER", "cur_file_dir INTEGER", "times_on INTEGER",
           "bwavepktno INTEGER", "archiver INTEGER", "protocol INTEGER", "nodemsgs INTEGER",
           "codepage INTEGER", "exteditor INTEGER", "bwavestyle INTEGER", "signature TEXT",
           "autosig INTEGER"]
db.execute(f"CREATE TABLE users (Id INTEGER PRIMARY KEY, {', '.join(columns)})")
users = [("Lovelace", "ENGINE42", "Lovelace,", "Ada", "London, England"),
         ("GraceH", "COBOL59", "Grace", "Hopper", "Arlington, VA"),
         ("Turing", "ENIGMA39", "Alan", "Turing", "Wilmslow, Cheshire")]
for login, password, first, last, location in users:
    salt = "tallytestsalt"
    digest = hashlib.sha256((password + salt).encode()).hexdigest()
    db.execute("INSERT INTO users (loginname, password, salt, firstname, lastname, email, location,"
               " sec_level, last_on, time_left, cur_mail_conf, cur_mail_area, cur_file_sub,"
               " cur_file_dir, times_on, bwavepktno, archiver, protocol, nodemsgs, codepage,"
               " exteditor, bwavestyle, signature, autosig)"
               " VALUES (?, ?, ?, ?, ?, '', ?, 10, ?, 60, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, '', 0)",
               (login, digest, salt, first, last, location, int(time.time()) - 86400))
db.commit()
PY

(cd "$board" && exec "$magicka/magicka" "$board/config/bbs.ini" </dev/null >"$work/magicka.log" 2>&1) &
echo $! >"$work/magicka.pid"
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

# One caller: logs on, takes the quick logon, is at the main menu, asks for
# the list (W), and once shown it is at the main menu again.
call() {
  python3 -W ignore - "$port" "$@" <<'PY'
import re, sys, time, telnetlib
port, user, password, capture = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
t = telnetlib.Telnet("127.0.0.1", port, timeout=20)
log, mark = b"", 0  # mark: where the text still to be looked at starts
def wait_for(pattern, timeout=30):
    global log, mark
    end = time.time() + timeout
    while time.time() < end:
        try:
            log += t.read_very_eager()
        except EOFError:
            raise SystemExit(f"{user}: the board hung up")
        shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", log[mark:])
        m = re.search(pattern, shown)
        if m:
            mark = len(log)
            return shown[:m.start()]
        time.sleep(0.05)
    raise SystemExit(f"{user}: no {pattern!r} in {timeout} s")
rc = 0
try:
    wait_for(rb"Login:> "); t.write(user.encode() + b"\r")
    wait_for(rb"Password:> "); t.write(password.encode() + b"\r")
    # The door runs first in the stanza; with --quiet it shows nothing.
    before = wait_for(rb"Do you want a quick login\? \(Y/N\)")
    if before.strip(b"*\r\n "):
        raise SystemExit(f"{user}: the door wrote {before!r}")
    t.write(b"Y")
    wait_for(rb"Time Left"); t.write(b"W")
    wait_for(rb"Press any key"); t.write(b"\r")
    wait_for(rb"Time Left")
except SystemExit as e:
    print(e, file=sys.stderr); rc = 1
finally:
    t.close()
    open(capture, "wb").write(log)
sys.exit(rc)
PY
}
# At once: each on the board while the others are. (A tenth of a second
# apart: Magicka 0.9 can give two connections made in the same instant one
# node, and its DOOR.SYS then names the later caller for both; the README
# says so.)
callers=()
for who in "Lovelace ENGINE42 ada" "GraceH COBOL59 grace" "Turing ENIGMA39 alan"; do
  set -- $who
  call "$1" "$2" "$work/$3.cap" &
  callers+=($!)
  sleep 0.1
done
wait "${callers[0]}" && wait "${callers[1]}" && wait "${callers[2]}" ||
  fail "a logon went wrong, as said above (KEEP=1 keeps the captures)"

log=$board/logs/tallyon.log
expect_logons "$log" "Lovelace; Ada=1" "Grace Hopper=1" "Alan Turing=1"
expect_rows "$tallyon" "$board/doors/tally/CALLERS.BBS" 3
for who in ada grace alan; do expect_shown "$work/$who.cap" "$who"; done
echo "magicka: 3 logons at once, each caller listed once (3 rows), every caller shown the list at the main menu, no SAUCE record; $(($(date +%s) - start)) s"
