#!/usr/bin/env bash
# The door on a real GlusterFS, as a board whose nodes run on several
# machines sharing one volume: glusterd with a state directory of its own, a
# one-brick volume on a scratch directory, mounted twice through FUSE (two
# clients, two "machines"), 20 nodes at once split across the mounts with a
# reader on each showing the bulletin every 50 ms, callers counted against
# the brick. Run with the volume's default options and with the options the
# README names. Everything is torn down whatever happens. Skips, saying why,
# where it cannot run (not root, no /dev/fuse, a glusterd already running).
#   scripts/glusterfs-test.sh [runs per configuration, default 1000]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1000}
nodes=20
door="${TALLYON:-$PWD/build/tallyon}"  # TALLYON=... tries another build

skip() {
  echo "glusterfs: skipped: $*"
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "needs root (glusterd, FUSE mounts)"
[ -c /dev/fuse ] || skip "no /dev/fuse on this machine"
scripts/deps.sh glusterfs-server glusterfs-client
pgrep -x glusterd >/dev/null && skip "a glusterd is already running here"
[ -x "$door" ] || scripts/build.sh >/dev/null

work=$(mktemp -d /tmp/tallyon-gluster-XXXXXX)
volume="tallyon$$"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  umount -l "$work/m1" "$work/m2" 2>/dev/null || true
  gluster --mode=script volume stop "$volume" force >/dev/null 2>&1 || true
  gluster --mode=script volume delete "$volume" >/dev/null 2>&1 || true
  [ -f "$work/glusterd.pid" ] && kill "$(cat "$work/glusterd.pid")" 2>/dev/null || true
  pkill -f "glusterfsd.*$work" 2>/dev/null || true
  pkill -f "glusterfs.*$volume" 2>/dev/null || true
  sleep 1
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/state" "$work/brick" "$work/m1" "$work/m2"
cat >"$work/glusterd.vol" <<VOL
volume management
    type mgmt/glusterd
    option working-directory $work/state
    option transport-type socket
    option ping-timeout 0
    option event-threads 1
end-volume
VOL
glusterd -N -f "$work/glusterd.vol" -l "$work/glusterd.log" --pid-file="$work/glusterd.pid" \
  >/dev/null 2>&1 &
for _ in $(seq 50); do gluster --mode=script pool list >/dev/null 2>&1 && break; sleep 0.2; done
gluster --mode=script volume create "$volume" "$(hostname):$work/brick" force >/dev/null
gluster --mode=script volume start "$volume" >/dev/null

# One configuration: mount twice with `mount_options`, run `runs` callers.
trial() {
  local name=$1 mount_options=$2 stat_prefetch=$3
  gluster --mode=script volume set "$volume" performance.stat-prefetch "$stat_prefetch" >/dev/null
  for m in m1 m2; do
    glusterfs --volfile-server=localhost --volfile-id="$volume" $mount_options "$work/$m"
  done
  local bulletin="CALLERS-${name^^}.BBS"  # the door creates it under its upper-cased name
  for n in $(seq $nodes); do
    local m=m$(((n % 2) + 1))
    mkdir -p "$work/$m/door$n" "$work/$m/node$n"
    printf '%s\r\n' "Gluster BBS" Sysop "$work/$m/door$n" "$work/$m/node$n" "$work/$m/$bulletin" \
      >"$work/$m/door$n/TALLYON.CFG"
  done
  for m in m1 m2; do
    (while :; do cat "$work/$m/$bulletin" >/dev/null 2>&1; sleep 0.05; done) &
    pids+=($!)
  done
  local rounds=$((runs / nodes)) ok=0 failed=0 start end
  start=$(date +%s.%N)
  for round in $(seq $rounds); do
    local children=()
    for n in $(seq $nodes); do
      local m=m$(((n % 2) + 1))
      printf '%s\n' COM1: 38400 8 1 38400 Y Y Y Y "R${round}N${n}" "NODE $n" \
        >"$work/$m/node$n/DOOR.SYS"
      (cd / && TERM=dumb "$door" --config "$work/$m/door$n/TALLYON.CFG" --quiet \
        --log "$work/$name.log") &
      children+=($!)
    done
    for child in "${children[@]}"; do
      if wait "$child"; then ok=$((ok + 1)); else failed=$((failed + 1)); fi
    done
  done
  end=$(date +%s.%N)
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  pids=()
  # Against the brick: every caller whose run succeeded is listed once.
  local added lost duplicated leftovers
  added=$(grep -c '"R[0-9]*N[0-9]*"' "$work/$name.log" || true)
  lost=0
  duplicated=0
  while read -r caller; do
    local count
    count=$(grep -c "|01|23$caller%PO#" "$work/brick/$bulletin" || true)
    [ "$count" -eq 0 ] && lost=$((lost + 1))
    [ "$count" -gt 1 ] && duplicated=$((duplicated + 1))
  done < <(grep -o 'added "R[0-9]*N[0-9]*"' "$work/$name.log" | cut -d'"' -f2)
  leftovers=$(find "$work/brick" -name '*.NEW-*' | wc -l)
  local per_run
  per_run=$(awk -v s="$start" -v e="$end" -v n=$((ok + failed)) 'BEGIN { print (e - s) * 1000 / n }')
  printf 'glusterfs %s: %d runs, %d added, %d ended with a report, %d lost silently, %d duplicated, %d temporary files left, %.0f ms per run (capacity in the 10 s lock wait: %.0f nodes at once)\n' \
    "$name" $((ok + failed)) "$added" "$failed" "$lost" "$duplicated" "$leftovers" "$per_run" \
    "$(awk -v p="$per_run" 'BEGIN { print 10000 / p }')"
  umount "$work/m1" "$work/m2"
  [ "$lost" -eq 0 ] && [ "$duplicated" -eq 0 ] && [ "$leftovers" -eq 0 ]
}

status=0
trial default "" on || status=1
trial documented "--entry-timeout=0 --attribute-timeout=0" off || status=1
exit $status
