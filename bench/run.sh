#!/usr/bin/env bash
# Times whole headless runs of the door on bulletins of 10 to 100,000 caller
# lines against the floor (bench/floor.cc), with hyperfine, and writes the
# figures to bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh hyperfine
scripts/build.sh >/dev/null
g++ -O2 -std=c++20 -o build/bench_floor bench/floor.cc

board=$(mktemp -d "${TMPDIR:-/tmp}/tallyon-bench-XXXXXX")
trap 'rm -rf "$board"' EXIT
mkdir -p "$board/door" "$board/node" "$board/misc"
printf '%s\r\n' "Bench BBS" "Sysop" "$board/door" "$board/node" "$board/misc/CALLERS.BBS" \
  >"$board/door/TALLYON.CFG"
printf '%s\r\n' COM1: 38400 8 1 57600 Y Y Y Y "BENCH CALLER" "SOMEWHERE, ST" >"$board/node/DOOR.SYS"

{
  echo "# Benchmark figures"
  echo
  echo "Whole headless runs of \`tallyon\` (mean of hyperfine runs) against the floor:"
  echo "the same bulletin read and replaced by \`bench/floor.cc\`; both started by \`sh -c\` in the door directory. $(nproc) cores, $(date -u +%Y-%m-%d)."
  echo
  echo "| caller lines | bulletin bytes | tallyon | floor | ratio |"
  echo "|---:|---:|---:|---:|---:|"
} >bench/RESULTS.md

for lines in 10 1000 10000 100000; do
  seed="$board/seed-$lines"
  {
    printf '%s\r\n' "%CL" "      heading" "      heading" "      heading" "box" "columns" "rule"
    for ((i = 0; i < lines; i++)); do
      printf '|15|23 \xb3     |01|23CALLER %06d%%PO#                 SOMEWHERE                    38400         |00|23\xb3 \r\n' "$i"
    done
    printf '%s\r\n' "|15|23 closing " "%PA "
  } >"$seed"
  bytes=$(stat -c %s "$seed")
  json="$board/result-$lines.json"
  hyperfine -N --warmup 3 --runs 30 --export-json "$json" \
    --prepare "cp $seed $board/misc/CALLERS.BBS" \
    -n tallyon "sh -c 'cd $board/door && TERM=dumb exec $PWD/build/tallyon'" \
    -n floor "sh -c 'cd $board/door && exec $PWD/build/bench_floor $board/misc/CALLERS.BBS'" >/dev/null
  python3 - "$json" "$lines" "$bytes" >>bench/RESULTS.md <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
door, floor = results["tallyon"], results["floor"]
print(f"| {int(sys.argv[2]):,} | {int(sys.argv[3]):,} | {door*1000:.2f} ms | {floor*1000:.2f} ms | {door/floor:.1f} |")
PY
done
cat bench/RESULTS.md
