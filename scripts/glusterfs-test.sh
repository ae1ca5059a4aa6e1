#!/usr/bin/env bash
# The door on a real GlusterFS, as a board whose nodes run on several
# machines sharing one volume: a one-brick volume on a scratch directory,
# mounted twice through FUSE (two clients, two "machines"), 24 nodes at once
# split across the mounts with a reader on each that shows and stats the
# bulletin and its lock file every 50 ms, callers counted against the brick.
# Every door runs with --shared; no caller may be lost, and none refused
# with 53 or 55 while the list is there. In one round the second mount is
# lazily unmounted and mounted again while the doors run: its doors may be
# refused (71 by --shared, 76 with their configuration's directory gone) but
# nothing may be written beneath it. A run on one client, then the record probe on the other: the
# record read under the lock must be the one on the brick. Runs one at a
# time give the cost of a run alone. Once the volume is unmounted, a door
# with --shared must refuse the empty mount point. Run with the volume's
# default options and with the options the README names.
#
# The test has a glusterd of its own, in network, mount and process
# namespaces of its own: its own ports, its own /run and state directory, so
# a glusterd already serving this machine is neither in its way nor touched,
# and everything it started ends with it.
#   scripts/glusterfs-test.sh [runs per configuration, default 2000]
set -euo pipefail
cd "$(dirname "$0")/.."
stage_name=glusterfs
. scripts/stage.sh
runs=${1:-2000}
nodes=24
door="${TALLYON:-$PWD/build/tallyon}"  # TALLYON=... tries another build
probe="${TALLYON_PROBE:-$PWD/build/record_probe}"

if [ -z "${TALLYON_GLUSTER_INSIDE:-}" ]; then
  needs_root "glusterd, FUSE mounts, namespaces"
  [ -c /dev/fuse ] || skip "no /dev/fuse in this kernel"
  scripts/deps.sh glusterfs-server glusterfs-client iproute2 util-linux
  [ -x "$door" ] && [ -x "$probe" ] || scripts/build.sh >/dev/null
  door=$(realpath "$door")
  probe=$(realpath "$probe")
  exec env TALLYON_GLUSTER_INSIDE=1 TALLYON="$door" TALLYON_PROBE="$probe" \
    unshare --net --mount --pid --fork --mount-proc -- "$0" "$runs"
fi

# Inside: PID 1 of our own namespaces; when this script ends, the kernel ends
# every glusterd, brick and client it started, and the mounts go with them.
work=$(mktemp -d /tmp/tallyon-gluster-XXXXXX)
trap 'cd /; umount -l "$work/m1" "$work/m2" 2>/dev/null || true; rm -rf "$work"' EXIT
volume="tallyon$$"
brick_host=tallyon-brick  # a loopback address of its own, named in a private hosts file
ip link set lo up
ip addr add 127.0.0.2/8 dev lo 2>/dev/null || true
mkdir -p "$work/state" "$work/brick" "$work/m1" "$work/m2" "$work/log"
mount -t tmpfs tallyon-run /run
mount --bind "$work/log" /var/log/glusterfs
printf '127.0.0.1 localhost\n127.0.0.2 %s\n' "$brick_host" >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts
# The directories beneath the mount points, seen past the mounts: nothing
# may ever be written there.
mkdir -p /run/beneath
mount --bind "$work" /run/beneath

cat >"$work/glusterd.vol" <<VOL
volume management
    type mgmt/glusterd
    option working-directory $work/state
    option transport-type socket
    option ping-timeout 0
    option event-threads 1
end-volume
VOL
glusterd -N -f "$work/glusterd.vol" -l "$work/log/glusterd.log" --pid-file="$work/glusterd.pid" \
  >/dev/null 2>&1 &
for _ in $(seq 50); do gluster --mode=script pool list >/dev/null 2>&1 && break; sleep 0.2; done
gluster --mode=script pool list >/dev/null 2>&1 || fail "glusterd did not start: $(tail -n 3 "$work/log/glusterd.log")"
gluster --mode=script volume create "$volume" "$brick_host:$work/brick" force >/dev/null ||
  fail "could not create the volume"
gluster --mode=script volume start "$volume" >/dev/null || fail "could not start the volume"

# Mounts the volume on DIR and waits until it is there: a FUSE mount of this
# volume, not the empty directory beneath it.
mount_volume() {
  local dir=$1 options=$2 type="" source=""
  # shellcheck disable=SC2086  # the options are separate words
  glusterfs --volfile-server=localhost --volfile-id="$volume" $options "$dir" ||
    fail "glusterfs could not mount $volume on $dir"
  for _ in $(seq 100); do
    read -r type source < <(findmnt -n -o FSTYPE,SOURCE --mountpoint "$dir" || true) || true
    [ "$type" = fuse.glusterfs ] && break
    sleep 0.1
  done
  [ "$type" = fuse.glusterfs ] && [ "${source##*[:/]}" = "$volume" ] ||
    fail "$dir is not a FUSE mount of $volume (found: ${type:-nothing} $source); its client's log ends: $(tail -n 2 "$work/log/$(tr / - <<<"${dir#/}").log" 2>/dev/null)"
}

# The number of lines of FILE that hold STRING; FILE must exist.
count_in() {
  local string=$1 file=$2 count
  [ -f "$file" ] || fail "$file is missing"
  count=$(grep -cF -- "$string" "$file" || true)
  [[ $count =~ ^[0-9]+$ ]] || fail "could not count \"$string\" in $file"
  echo "$count"
}

# One configuration, NAME: mount twice with MOUNT_OPTIONS, run `runs` callers,
# check every caller the log says was added against the brick.
trial() {
  local name=$1 mount_options=$2 stat_prefetch=$3
  gluster --mode=script volume set "$volume" performance.stat-prefetch "$stat_prefetch" >/dev/null
  for m in m1 m2; do mount_volume "$work/$m" "$mount_options"; done
  local bulletin="CALLERS-${name^^}.BBS"  # the door creates it under its upper-cased name
  for n in $(seq $nodes); do
    local m=m$(((n % 2) + 1))
    mkdir -p "$work/$m/door$n" "$work/$m/node$n"
    printf '%s\r\n' "Gluster BBS" Sysop "$work/$m/door$n" "$work/$m/node$n" "$work/$m/$bulletin" \
      >"$work/$m/door$n/TALLYON.CFG"
  done
  # Readers show the bulletin and look at it and its lock file on both
  # mounts all along, as a board's other programs and a sysop's shell do.
  local readers=()
  for m in m1 m2; do
    (while :; do
      cat "$work/$m/$bulletin" "$work/$m/$bulletin.LCK" >/dev/null 2>&1
      stat "$work/$m/$bulletin" "$work/$m/$bulletin.LCK" >/dev/null 2>&1
      sleep 0.05
    done) &
    readers+=($!)
  done
  # One run on one client, then the probe on the other, each time: the
  # record the probe reads under the lock must be what the brick holds.
  local stale=0 i from to got want
  for i in $(seq 50); do
    from=m1 to=m2
    mkdir -p "$work/$from/probe"
    printf '%s\n' COM1: 38400 8 1 38400 Y Y Y Y "P$i" "PROBE" >"$work/$from/probe/DOOR.SYS"
    printf '%s\r\n' "Gluster BBS" Sysop "$work/$from/probe" "$work/$from/probe" \
      "$work/$from/$bulletin" >"$work/probe.cfg"
    (cd / && TERM=dumb "$door" --config "$work/probe.cfg" --quiet --shared) ||
      fail "$name: the probe's run on $from ended with $?"
    got=$("$probe" "$work/$to/$bulletin") || fail "$name: the record probe failed on $to"
    want=$(head -n 1 "$work/brick/$bulletin.LCK" | awk '{ print $2, $3 }')
    [ "$got" = "$want" ] || stale=$((stale + 1))
  done
  [ "$stale" -eq 0 ] || fail "$name: $stale of 50 records read under the lock were not the brick's"

  # One at a time: what a run costs when no other node is waiting.
  local alone t0
  : >"$work/alone.txt"
  for i in $(seq 40); do
    printf '%s\n' COM1: 38400 8 1 38400 Y Y Y Y "A$i" "ALONE" >"$work/m2/node1/DOOR.SYS"
    t0=$(date +%s%N)
    (cd / && TERM=dumb "$door" --config "$work/m2/door1/TALLYON.CFG" --quiet --shared) ||
      fail "$name: a run alone ended with $?"
    echo $((($(date +%s%N) - t0) / 1000)) >>"$work/alone.txt"
  done
  alone=$(sort -n "$work/alone.txt" | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }')

  local rounds=$(((runs + nodes - 1) / nodes)) ok=0 failed=0 refused=0 unmounted=0 start end statuses=""
  local gap_round=$(((rounds + 1) / 2))
  start=$(date +%s.%N)
  for round in $(seq $rounds); do
    local children=() child_mount=()
    for n in $(seq $nodes); do
      local m=m$(((n % 2) + 1))
      printf '%s\n' COM1: 38400 8 1 38400 Y Y Y Y "R${round}N${n}" "NODE $n" \
        >"$work/$m/node$n/DOOR.SYS"
      (cd / && TERM=dumb "$door" --config "$work/$m/door$n/TALLYON.CFG" --quiet --shared \
        --log "$work/$name.log") &
      children+=($!)
      child_mount+=("$m")
    done
    if [ "$round" -eq "$gap_round" ]; then
      # The second machine loses its mount for a moment while its doors run.
      umount -l "$work/m2"
      sleep 0.05
      mount_volume "$work/m2" "$mount_options"
    fi
    local k=0
    for child in "${children[@]}"; do
      local status=0
      wait "$child" || status=$?
      if [ "$status" -eq 0 ]; then
        ok=$((ok + 1))
      elif [ "$round" -eq "$gap_round" ] && [ "${child_mount[$k]}" = m2 ] &&
        { [ "$status" -eq 71 ] || [ "$status" -eq 76 ]; }; then
        # Refused while m2 was not the volume: by --shared (71), or its
        # configuration's directory not there (76).
        unmounted=$((unmounted + 1))
      else
        failed=$((failed + 1))
        statuses="$statuses $status"
        # A missing bulletin, or a file number still open, while the list is there.
        [ "$status" -eq 53 ] || [ "$status" -eq 55 ] && refused=$((refused + 1))
      fi
      k=$((k + 1))
    done
  done
  end=$(date +%s.%N)
  kill "${readers[@]}" 2>/dev/null || true
  for m in m1 m2; do
    [ -z "$(ls -A "/run/beneath/$m")" ] ||
      fail "$name: a door wrote beneath the mount point $m: $(ls -A "/run/beneath/$m" | head -n 3)"
  done

  # Against the brick: every caller whose run logged it as added is listed once.
  local added lost=0 duplicated=0 leftovers count
  added=$(count_in 'added "R' "$work/$name.log") || exit 1
  [ "$added" -gt 0 ] || fail "$name: no caller was added in $((ok + failed)) runs"
  [ "$added" -eq "$ok" ] || fail "$name: $ok runs succeeded but $added callers were logged as added"
  [ -f "$work/brick/$bulletin" ] || fail "$name: the brick holds no $bulletin"
  while read -r caller; do
    count=$(count_in "|01|23$caller%PO#" "$work/brick/$bulletin") || exit 1
    [ "$count" -eq 0 ] && lost=$((lost + 1))
    [ "$count" -gt 1 ] && duplicated=$((duplicated + 1))
  done < <(grep -o 'added "R[0-9]*N[0-9]*"' "$work/$name.log" | cut -d'"' -f2)
  leftovers=$(find "$work/brick" -name '*.NEW-*' | wc -l)
  local per_run
  per_run=$(awk -v s="$start" -v e="$end" -v n=$((ok + failed + unmounted)) 'BEGIN { print (e - s) * 1000 / n }')
  printf 'glusterfs %s: %d runs by %d nodes, %d added, %d ended with a report (exit statuses:%s), %d refused while m2 was unmounted, %d lost silently, %d duplicated, %d temporary files left, 50 of 50 records fresh; %.1f ms per run with %d at once, %s ms a run alone\n' \
    "$name" $((ok + failed + unmounted)) "$nodes" "$added" "$failed" "${statuses:- none}" "$unmounted" \
    "$lost" "$duplicated" "$leftovers" "$per_run" "$nodes" "$alone"
  umount "$work/m1" "$work/m2"
  # With the volume gone, a door that says its list is shared refuses the
  # empty mount point and writes nothing there.
  local status=0
  printf '%s\r\n' "Gluster BBS" Sysop "$work" "$work/node-local" "$work/m1/$bulletin" \
    >"$work/unmounted.cfg"
  mkdir -p "$work/node-local"
  printf '%s\n' COM1: 38400 8 1 38400 Y Y Y Y "UNMOUNTED" "NOWHERE" >"$work/node-local/DOOR.SYS"
  (cd / && TERM=dumb "$door" --config "$work/unmounted.cfg" --quiet --shared 2>/dev/null) ||
    status=$?
  [ "$status" -eq 71 ] || fail "$name: --shared on an unmounted mount point ended with $status, not 71"
  [ -z "$(ls -A "$work/m1")" ] || fail "$name: something was written to the unmounted mount point"
  [ "$refused" -eq 0 ] || fail "$name: $refused callers refused with 53 or 55 while the list was there"
  [ "$lost" -eq 0 ] || fail "$name: $lost callers logged as added are not on the brick"
  [ "$duplicated" -eq 0 ] || fail "$name: $duplicated callers are listed more than once"
  [ "$leftovers" -eq 0 ] || fail "$name: $leftovers temporary files left on the brick"
}

trial default "" on
trial documented "--entry-timeout=0 --attribute-timeout=0" off
