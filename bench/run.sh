#!/usr/bin/env bash
# Times whole headless runs of the door on bulletins of 10 to 1,000,000
# caller lines against the floor (bench/floor.cc: the same bulletin read
# whole, written to a new file beside it, flushed with its directory and
# renamed over it), both started directly by hyperfine from the door
# directory, measures the peak memory of each, and writes the table to
# bench/RESULTS.md and into the README.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh hyperfine time
scripts/build.sh >/dev/null
g++ -O2 -std=c++20 -o build/bench_floor bench/floor.cc
tallyon="$PWD/build/tallyon"
floor="$PWD/build/bench_floor"

board=$(mktemp -d "${TMPDIR:-/tmp}/tallyon-bench-XXXXXX")
trap 'rm -rf "$board"' EXIT
mkdir -p "$board/door" "$board/node" "$board/misc"
printf '%s\r\n' "Bench BBS" "Sysop" "$board/door" "$board/node" "$board/misc/CALLERS.BBS" \
  >"$board/door/TALLYON.CFG"
printf '%s\r\n' COM1: 38400 8 1 57600 Y Y Y Y "BENCH CALLER" "SOMEWHERE, ST" >"$board/node/DOOR.SYS"
export TERM=dumb

{
  echo "# Benchmark figures"
  echo
  echo "Whole headless runs of \`tallyon\` against the floor (\`bench/floor.cc\`: the same bulletin"
  echo "read whole, written beside it, flushed with its directory, renamed over it), both started"
  echo "directly by \`hyperfine -N\` in the door directory; means of the runs, peak resident memory"
  echo "from \`/usr/bin/time -f %M\`. $(nproc) cores, $(df -T "$board" | awk 'NR==2 {print $2}'), $(date -u +%Y-%m-%d)."
  echo
  echo "| caller lines | bulletin bytes | tallyon | floor | ratio | tallyon memory | floor memory |"
  echo "|---:|---:|---:|---:|---:|---:|---:|"
} >bench/RESULTS.md

peak_kb() {
  cp "$1" "$board/misc/CALLERS.BBS"
  cp "$1.LCK" "$board/misc/CALLERS.BBS.LCK"
  (cd "$board/door" && /usr/bin/time -f %M "${@:2}" 2>&1 >/dev/null | tail -n 1)
}

for lines in 10 1000 10000 100000 1000000; do
  seed="$board/seed-$lines"
  python3 - "$seed" "$lines" <<'PY'
import sys
with open(sys.argv[1], "wb") as out:
    out.write(b"%CL\r\n      heading\r\n      heading\r\n      heading\r\nbox\r\ncolumns\r\nrule\r\n")
    line = b"|15|23 \xb3     |01|23CALLER %07d%%PO#                SOMEWHERE                    38400         |00|23\xb3 \r\n"
    out.write(b"".join(line % i for i in range(int(sys.argv[2]))))
    out.write(b"|15|23 closing \r\n%PA \r\n")
# The lock file as the run that left this bulletin wrote it: its size and the
# hash of its last 4 KB, so that each timed run checks and finds its version.
data = open(sys.argv[1], "rb").read()
h = 14695981039346656037
for b in data[-4096:]:
    h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
open(sys.argv[1] + ".LCK", "w").write(f"tallyon-view {len(data)} {h:016x}\n")
PY
  bytes=$(stat -c %s "$seed")
  runs=30
  [ "$lines" -ge 1000000 ] && runs=8
  json="$board/result-$lines.json"
  (cd "$board/door" && hyperfine -N --warmup 3 --runs "$runs" --export-json "$json" \
    --prepare "sh -c 'cp $seed $board/misc/CALLERS.BBS && cp $seed.LCK $board/misc/CALLERS.BBS.LCK'" \
    -n tallyon "$tallyon" \
    -n floor "$floor $board/misc/CALLERS.BBS" >/dev/null)
  door_kb=$(peak_kb "$seed" "$tallyon")
  floor_kb=$(peak_kb "$seed" "$floor" "$board/misc/CALLERS.BBS")
  python3 - "$json" "$lines" "$bytes" "$door_kb" "$floor_kb" >>bench/RESULTS.md <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
door, floor = results["tallyon"], results["floor"]
def ms(s):
    return f"{s*1000:.1f} ms" if s < 1 else f"{s:.2f} s"
def mb(kb):
    return f"{int(kb)/1024:.1f} MB"
print(f"| {int(sys.argv[2]):,} | {int(sys.argv[3]):,} | {ms(door)} | {ms(floor)} | {door/floor:.2f} "
      f"| {mb(sys.argv[4])} | {mb(sys.argv[5])} |")
PY
done

# Start-up: the door answering --version against a C program that returns at once.
printf 'int main(void) { return 0; }\n' >"$board/nop.c"
cc -O2 -o "$board/nop" "$board/nop.c"
hyperfine -N --warmup 20 --runs 300 --export-json "$board/start.json" \
  -n version "$tallyon --version" -n nop "$board/nop" >/dev/null
python3 - "$board/start.json" >>bench/RESULTS.md <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print()
print(f"Start-up: `tallyon --version` {results['version']*1000:.2f} ms, a C program that returns "
      f"at once {results['nop']*1000:.2f} ms.")
PY
# The README shows the same table.
python3 - <<'PY'
import re
results = open("bench/RESULTS.md").read()
table = re.search(r"^\| caller lines.*?(?=\n\n)", results, re.S | re.M).group(0)
readme = open("README.md").read()
readme = re.sub(r"^\| caller lines.*?(?=\n\n)", lambda _: table, readme, count=1, flags=re.S | re.M)
open("README.md", "w").write(readme)
PY
cat bench/RESULTS.md
