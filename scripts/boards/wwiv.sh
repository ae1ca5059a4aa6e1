#!/usr/bin/env bash
# The README's WWIV recipe on a real WWIV board: the logon command and the
# menu item taken from the README (so the two cannot drift), three telnet
# callers logging on at once and then one without ANSI, each asking for
# today's callers at the main menu. Fails unless each caller is listed once
# per logon, is shown the list (the plain one to the caller without ANSI),
# never sees a SAUCE byte, and reaches the main menu.
#
# The board is built from a WWIV source tree (a clone of wwivbbs/wwiv with
# its deps/my_basic), in ${WWIV_DIR:-/var/cache/tallyon-ci/boards/wwiv}/src,
# into .../build where it is not built yet, against Debian's libraries
# (fmt, cereal, cpp-httplib) instead of vcpkg's. Where there is no tree on
# this machine it says so and skips (only Debian and npm can be reached
# here: no install can bring the board's source).
#   scripts/boards/wwiv.sh [TALLYON]    (the door to run; build/tallyon by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
stage_name=wwiv
. scripts/stage.sh
. scripts/boards/checks.sh
tallyon=$(realpath "${1:-build/tallyon}")
wwiv=${WWIV_DIR:-/var/cache/tallyon-ci/boards/wwiv}
[ -f "$wwiv/src/CMakeLists.txt" ] && [ -f "$wwiv/src/deps/my_basic/core/my_basic.c" ] ||
  skip "no WWIV source tree in $wwiv/src (a clone of wwivbbs/wwiv with deps/my_basic; only Debian and npm can be reached here)"
scripts/deps.sh python3 zip unzip cmake ninja-build g++ libfmt-dev libcereal-dev rapidjson-dev \
  libcpp-httplib-dev nlohmann-json3-dev libncurses-dev zlib1g-dev
if [ ! -x "$wwiv/build/bbs/bbs" ] || [ ! -x "$wwiv/build/wwivd/wwivd" ]; then
  # Debian's cereal uses the system's rapidjson, where WWIV names cereal's own copy.
  mkdir -p "$wwiv/shim/cereal/external"
  ln -sfn /usr/include/rapidjson "$wwiv/shim/cereal/external/rapidjson"
  { cmake -S "$wwiv/src" -B "$wwiv/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE= \
      -DWWIV_BUILD_TESTS=OFF -DCMAKE_CXX_FLAGS="-I$wwiv/shim" -DCMAKE_CXX_STANDARD_LIBRARIES=-lcpp-httplib &&
    cmake --build "$wwiv/build" -j "$(nproc)"; } >"$wwiv/build.log" 2>&1 ||
    fail "WWIV did not build (see $wwiv/build.log)"
fi
start=$(date +%s)

work=$(mktemp -d /tmp/wwiv-board-XXXXXX)
board=$work/bbs # the recipe's /srv/bbs, which is also the BBS directory
cleanup() {
  [ -f "$work/wwivd.pid" ] && kill "$(cat "$work/wwivd.pid")" 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
recipe() { python3 scripts/boards/recipe.py README.md "$1" | sed -e "s|/usr/bin/tallyon|$tallyon|g; s|/srv/bbs|$board|g"; }
caller() { python3 -W ignore scripts/boards/wwiv-caller.py "$port" "$@"; }

# The board as its installer makes it: the data archives in the BBS
# directory, `wwivconfig --initialize`. Its new-user form asks only the
# names and the city and state; wwivd listens on a port of its own and lets
# every caller from here in.
mkdir -p "$board"
for part in inifiles gfiles scripts data menus; do
  (cd "$wwiv/src/install/$part" && zip -qr "$board/$part.zip" .)
done
cp "$wwiv/build/bbs/bbs" "$wwiv/build/wwivconfig/wwivconfig" "$wwiv/build/wwivd/wwivd" "$board/"
(cd "$board" && ./wwivconfig --initialize >"$work/initialize.log" 2>&1) ||
  fail "wwivconfig --initialize failed: $(tail -3 "$work/initialize.log")"
port=$((20000 + RANDOM % 10000))
python3 - "$board" "$port" <<'PY'
import json, sys
board, port = sys.argv[1], int(sys.argv[2])
path = f"{board}/config.json"
config = json.load(open(path))
form = config.get("newuser_config") or config["config"]["newuser_config"]
for item in form:
    form[item] = "unused"
form["use_real_name"] = form["use_address_city_state"] = "required"
json.dump(config, open(path, "w"), indent=2)
path = f"{board}/data/wwivd.json"
daemon = json.load(open(path))
w = daemon["wwivd"]
w.update(telnet_port=port, ssh_port=-1, http_port=port + 1, do_beginday_event=False)
blocking = w["blocking"]
for key, value in blocking.items():
    if isinstance(value, bool):
        blocking[key] = False
blocking["max_concurrent_sessions"] = 10
json.dump(daemon, open(path, "w"), indent=4)
PY
(cd "$board" && exec ./wwivd </dev/null >"$work/wwivd.log" 2>&1) &
echo $! >"$work/wwivd.pid"
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

# The sysop first (WWIV makes its first user the sysop), then the callers,
# each through the board's new-user form. Whether a caller gets ANSI is a
# setting of the account in WWIV, so the caller without it has an account
# of its own, made from a terminal without ANSI.
caller KEEPER KEEPER1 "$work/sysop.cap" new "Test Sysop" Anytown CA || fail "the sysop could not sign up"
caller LOVELACE ENGINE42 "$work/ada-new.cap" new "Lovelace, Ada" London UK &&
  caller HOPPER COBOL59 "$work/grace-new.cap" new "Grace Hopper" Arlington VA &&
  caller TURING ENIGMA39 "$work/alan-new.cap" new "Alan Turing" Wilmslow CH &&
  TERMINAL=dumb caller GRACETTY COBOL60 "$work/tty-new.cap" new "Grace Hopper" Arlington VA ||
  fail "a caller could not sign up (KEEP=1 keeps the captures)"

# The recipe: the logon command in wwiv.ini's [WWIV] section, the menu item
# in the main menu, and the board's tree the steps make.
mkdir -p "$board/doors/tally" "$board/logs"
printf '%s\r\n' "Tally Test BBS" "Test Sysop" "$board/doors/tally" "$board/temp" \
  "$board/doors/tally/CALLERS.BBS" >"$board/doors/tally/TALLYON.CFG"
recipe "wwiv logon command" >"$work/logon.ini"
grep -q "^LOGON_CMD" "$work/logon.ini" || fail "no WWIV logon command in the README"
sed -i -e "/^\[WWIV\]/r $work/logon.ini" "$board/wwiv.ini"
recipe "wwiv menu item" | python3 -c '
import json, sys
path = sys.argv[1]
menu = json.load(open(path))
menu["menu"]["items"].append(json.load(sys.stdin))
json.dump(menu, open(path, "w"), indent=2)
' "$board/menus/wwiv/main.mnu.json" || fail "the README's WWIV menu item is not a menu item"

# Three at once, then one without ANSI.
callers=()
for who in "LOVELACE ENGINE42 ada" "HOPPER COBOL59 grace" "TURING ENIGMA39 alan"; do
  set -- $who
  caller "$1" "$2" "$work/$3.cap" logon &
  callers+=($!)
  sleep 0.2
done
wait "${callers[0]}" && wait "${callers[1]}" && wait "${callers[2]}" ||
  fail "a logon went wrong, as said above (KEEP=1 keeps the captures)"
TERMINAL=dumb caller GRACETTY COBOL60 "$work/dumb.cap" logon || fail "the logon without ANSI went wrong, as said above"

log=$board/logs/tallyon.log
expect_logons "$log" "Lovelace; Ada=1" "Grace Hopper=2" "Alan Turing=1"
expect_rows "$tallyon" "$board/doors/tally/CALLERS.BBS" 4
# (WWIV's own files hold no SAUCE record; the list's would be the only one.)
for who in ada grace alan dumb; do expect_shown "$work/$who.cap" "$who" SAUCE; done
expect_plain_list "$work/dumb.cap"
echo "wwiv: $(grep -c added "$log") logons, each caller listed once per logon (4 rows), every caller shown the list (the one without ANSI the plain one), no SAUCE byte, the main menu reached; $(($(date +%s) - start)) s"
