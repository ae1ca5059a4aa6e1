#!/usr/bin/env bash
# Times whole headless runs of the door on bulletins of 10 to 1,000,000
# caller lines against the floor (bench/floor.c: the plainest program that
# does the door's work on the bulletin: reads it in one call, puts the
# caller line in, writes the new version beside it, flushes it, renames it
# over the list and flushes the directory), both started directly by
# hyperfine from the door directory, pinned to three cores, in rounds that
# take turns (door, floor, door with every export, the floor writing those
# exports' bytes, door after an outside
# edit ...) so that a disk that is slower for a while slows them all; each
# round gives a ratio of the medians, and the table gives the median ratio
# and its spread. Then the peak memory of each, the same on tmpfs, and
# start-up. Prints the results; with --write, also writes them to
# bench/RESULTS.md and the disk table into the README (so that a run on a
# clean checkout leaves it clean unless asked).
#   bench/run.sh [--write] [rounds, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
write=false
if [ "${1:-}" = --write ]; then
  write=true
  shift
fi
rounds=${1:-5}
results=$(mktemp)
scripts/deps.sh hyperfine time
scripts/build.sh >/dev/null
cc -O2 -pthread -o build/bench_floor bench/floor.c
export TERM=dumb
# Three cores, as a small board has: the door's own threads and the floor
# share them alike.
pin=()
[ "$(nproc)" -ge 4 ] && pin=(taskset -c 1-3)
scratch=()
trap 'rm -rf "${scratch[@]}"' EXIT
# Both programs as a board has them: installed (written whole, as dpkg and
# `cmake --install` write them) and flushed, not as the linker left them.
# How a program's file came into the page cache decides what the kernel
# does to map it at every start: the door's file as lld leaves it, or as
# read back from the disk, makes a 10-line run about a tenth slower than
# the same file installed (README).
bin=$(mktemp -d)
scratch+=("$bin")
install -m 0755 build/tallyon "$bin/tallyon"
install -m 0755 build/bench_floor "$bin/bench_floor"
sync
tallyon="$bin/tallyon"
floor="$bin/bench_floor"

# A board in DIR: its configuration, a caller, and seed bulletins with the
# record the run that left each would have written in its lock file.
make_board() {
  local board=$1
  mkdir -p "$board/door" "$board/node" "$board/misc" "$board/web"
  printf '%s\r\n' "Bench BBS" "Sysop" "$board/door" "$board/node" "$board/misc/CALLERS.BBS" \
    >"$board/door/TALLYON.CFG"
  printf '%s\r\n' COM1: 38400 8 1 57600 Y Y Y Y "BENCH CALLER" "SOMEWHERE, ST" \
    >"$board/node/DOOR.SYS"
  # Puts LIST in place as a run left it (own: its record written after it,
  # stamped now) or as a sysop left it since (edited: the record is older).
  cat >"$board/prepare.sh" <<'SH'
#!/bin/sh
list=$1 record=$2 mode=$3 misc=$(dirname "$0")/misc
stamp() { printf '%-79s\n' "$(cat "$record") $1" >"$misc/CALLERS.BBS.LCK"; }
if [ "$mode" = edited ]; then
  stamp "$(($(date +%s) - 1)).000000000"
  cp "$list" "$misc/CALLERS.BBS"
else
  cp "$list" "$misc/CALLERS.BBS"
  stamp "$(date +%s.%N)"
fi
SH
  chmod +x "$board/prepare.sh"
  for lines in 10 1000 10000 100000 1000000; do
    python3 - "$board/seed-$lines" "$lines" <<'PY'
import sys
path, lines = sys.argv[1], int(sys.argv[2])
# A caller line as the door lays it out: the name's column of 25 with the
# mark after the name, 29 for the location, 14 for the speed.
line = b"|15|23 \xb3     |01|23CALLER %07d%%PO#           SOMEWHERE                    38400         |00|23\xb3 \r\n"
head = b"%CL\r\n      heading\r\n      heading\r\n      heading\r\nbox\r\ncolumns\r\nrule\r\n"
tail = b"|15|23 \xc0|00|23" + b"\xc4" * 71 + b"\xd9 \r\n%PA \r\n"  # a whole list's closing lines
data = head + b"".join(line % i for i in range(lines)) + tail
open(path, "wb").write(data)
# The same list as a sysop left it after editing one caller line by hand.
open(path + ".edited", "wb").write(data.replace(b"CALLER 0000000", b"EDITED 0000000", 1))
h = 14695981039346656037
for b in data[-4096:]:
    h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
open(path + ".record", "w").write(f"tallyon-view {len(data)} {h:016x}")
PY
    # The bytes of every export of that list, for the floor with exports.
    for format in ansi plain text html json; do
      "$PWD/build/tallyview" --format "$format" "$board/seed-$lines" >"$board/seed-$lines.$format"
    done
  done
}

# Median seconds of COMMAND (a name and a command line) over `runs` runs,
# each starting from SEED (the list as a run left it), or from the seed a
# sysop edited since (MODE edited).
median_of() {
  local board=$1 seed=$2 runs=$3 name=$4 command=$5 mode=${6:-own} json list
  json=$(mktemp)
  list=$seed
  [ "$mode" = edited ] && list=$seed.edited
  (cd "$board/door" && "${pin[@]}" hyperfine -N --warmup 2 --runs "$runs" --export-json "$json" \
    --prepare "$board/prepare.sh $list $seed.record $mode" \
    -n "$name" "$command" >/dev/null)
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$json"
  rm -f "$json"
}

peak_kb() {
  local board=$1 seed=$2
  shift 2
  "$board/prepare.sh" "$seed" "$seed.record" own
  (cd "$board/door" && /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
}

# The door's command line with every export the door makes, into DIR/web.
every_export() {
  local web=$1/web
  echo "--export ansi:$web/callers.ans --export plain:$web/callers.asc" \
    "--export text:$web/callers.txt --export html:$web/callers.html --export json:$web/callers.json"
}

# The floor's arguments for the same exports: each target with the file of
# the bytes it gets.
every_export_floor() {
  local web=$1/web seed=$2
  echo "$web/callers.ans=$seed.ansi $web/callers.asc=$seed.plain $web/callers.txt=$seed.text" \
    "$web/callers.html=$seed.html $web/callers.json=$seed.json"
}

# The table for the board in DIR, on its file system.
table() {
  local board=$1 exports
  exports=$(every_export "$board")
  echo "| caller lines | bulletin bytes | tallyon | floor | ratio (median of $rounds rounds) | spread | with every export | against a bare run | spread | floor with the exports' bytes | ratio | spread | after an outside edit | tallyon memory | with every export | floor memory |"
  echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for lines in 10 1000 10000 100000 1000000; do
    local seed="$board/seed-$lines" runs=20 doors=() floors=() edits=() exported=() export_floors=()
    [ "$lines" -ge 100000 ] && runs=8
    [ "$lines" -ge 1000000 ] && runs=3
    for _ in $(seq "$rounds"); do
      doors+=("$(median_of "$board" "$seed" "$runs" tallyon "$tallyon --quiet")")
      floors+=("$(median_of "$board" "$seed" "$runs" floor "$floor $board/misc/CALLERS.BBS")")
      exported+=("$(median_of "$board" "$seed" "$runs" exports "$tallyon --quiet $exports")")
      export_floors+=("$(median_of "$board" "$seed" "$runs" export-floor \
        "$floor $board/misc/CALLERS.BBS $(every_export_floor "$board" "$seed")")")
      edits+=("$(median_of "$board" "$seed" "$runs" edited "$tallyon --quiet" edited)")
    done
    # shellcheck disable=SC2086 # the export options are words
    python3 - "$lines" "$(stat -c %s "$seed")" "$(peak_kb "$board" "$seed" "$tallyon" --quiet)" \
      "$(peak_kb "$board" "$seed" "$tallyon" --quiet $exports)" \
      "$(peak_kb "$board" "$seed" "$floor" "$board/misc/CALLERS.BBS")" \
      "${doors[*]}" "${floors[*]}" "${exported[*]}" "${edits[*]}" "${export_floors[*]}" <<'PY'
import statistics, sys
lines, size, door_kb, exports_kb, floor_kb = (int(a) for a in sys.argv[1:6])
doors, floors, exported, edits, export_floors = ([float(x) for x in a.split()] for a in sys.argv[6:11])
ratios = [d / f for d, f in zip(doors, floors)]
export_ratios = [e / d for e, d in zip(exported, doors)]
floor_ratios = [e / f for e, f in zip(exported, export_floors)]
def ms(s):
    return f"{s*1000:.1f} ms" if s < 1 else f"{s:.2f} s"
def signed_ms(s):
    return ("+" if s >= 0 else "−") + ms(abs(s))
def mb(kb):
    return f"{kb/1024:.1f} MB"
print(f"| {lines:,} | {size:,} | {ms(statistics.median(doors))} | {ms(statistics.median(floors))} "
      f"| {statistics.median(ratios):.2f} | {min(ratios):.2f}–{max(ratios):.2f} "
      f"| {ms(statistics.median(exported))} | {statistics.median(export_ratios):.2f} "
      f"| {min(export_ratios):.2f}–{max(export_ratios):.2f} "
      f"| {ms(statistics.median(export_floors))} | {statistics.median(floor_ratios):.2f} "
      f"| {min(floor_ratios):.2f}–{max(floor_ratios):.2f} "
      f"| {signed_ms(statistics.median(e - d for e, d in zip(edits, doors)))} "
      f"| {mb(door_kb)} | {mb(exports_kb)} | {mb(floor_kb)} |")
PY
  done
}

disk=$(mktemp -d "${TMPDIR:-/tmp}/tallyon-bench-XXXXXX")
scratch+=("$disk")
make_board "$disk"
{
  echo "# Benchmark figures"
  echo
  echo "Whole headless runs of \`tallyon\` against the floor (\`bench/floor.c\`: the bulletin read"
  echo "in one call, the caller line put in, the new version written beside it, flushed, renamed"
  echo "over it, the directory flushed), both installed (copied whole and flushed, as a package"
  echo "installs them) and started directly by \`hyperfine -N\` in the door"
  echo "directory, pinned to three cores, in $rounds rounds that take turns; each round's ratio is of"
  echo "the two medians. \"With every export\": the same run with --export ansi, plain, text, html"
  echo "and json, against the bare run of its round, and against the floor with the exports' bytes"
  echo "(\`bench/floor.c\` given the five exports of the list, made beforehand: each streamed"
  echo "through a 64 KB buffer into a file beside its target on a thread of its own, flushed,"
  echo "renamed, then their directory flushed once; one caller line fewer than the door's)."
  echo "Each run starts from the list as the last run left"
  echo "it, with the record that run wrote in the lock file. \"After an outside edit\": what a run"
  echo "on a bulletin a sysop changed by hand just before it takes more than a plain run (the"
  echo "second a whole list another program changed must stay as it is). Peak resident memory from"
  echo "\`/usr/bin/time -f %M\`. $(nproc) cores, $(date -u +%Y-%m-%d)."
  echo
  echo "On $(df -T "$disk" | awk 'NR==2 {print $2}'):"
  echo
  table "$disk"
} >"$results"
rm -rf "$disk"

if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  memory=$(mktemp -d /dev/shm/tallyon-bench-XXXXXX)
  scratch+=("$memory")
  make_board "$memory"
  { echo; echo "On tmpfs (no disk to wait for):"; echo; table "$memory"; } >>"$results"
  rm -rf "$memory"
fi

# Start-up: the door answering --version against a C program that returns at once.
nop=$(mktemp -d)
scratch+=("$nop")
printf 'int main(void) { return 0; }\n' >"$nop/nop.c"
cc -O2 -o "$nop/nop" "$nop/nop.c"
hyperfine -N --warmup 20 --runs 300 --export-json "$nop/start.json" \
  -n version "$tallyon --version" -n nop "$nop/nop" >/dev/null
python3 - "$nop/start.json" >>"$results" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print()
print(f"Start-up: `tallyon --version` {results['version']*1000:.2f} ms, a C program that returns "
      f"at once {results['nop']*1000:.2f} ms.")
PY
cat "$results"
$write || exit 0
cp "$results" bench/RESULTS.md
# The README shows the disk's table.
python3 - <<'PY'
import re
results = open("bench/RESULTS.md").read()
table = re.search(r"^\| caller lines.*?(?=\n\n)", results, re.S | re.M).group(0)
readme = open("README.md").read()
readme = re.sub(r"^\| caller lines.*?(?=\n\n)", lambda _: table, readme, count=1, flags=re.S | re.M)
open("README.md", "w").write(readme)
PY
