#!/usr/bin/env bash
# The door on a real GlusterFS, as a board whose nodes run on several
# machines sharing one volume: three servers, each holding a brick of a
# replica-3 volume, and two client machines mounting it, each in a network
# namespace of its own on one bridge, so that a link can be cut. 24 nodes
# at once (48 in one trial) split across the two mounts, each door with
# --shared and a JSON export, readers on both mounts, every list checked
# on all three bricks and through both mounts. Trials, with the mount
# options the README names unless said:
#   base       10 rounds; in one, the second mount lazily unmounted and
#              mounted again while its doors start (those may be refused
#              with 71 or 76); the record read under the lock on one client
#              after a run on the other is the last holder's
#   brick      a brick killed in round 2 and brought back in round 6: no
#              caller refused; the bricks agree once healed
#   n48down    6 rounds of 48 nodes with a brick down from round 2: no
#              caller refused
#   partition  the second client's link cut for 12 s (past the volume's
#              ping-timeout, 5 s) in round 3: no caller lost, and no run
#              past its deadline (the lock's 10 s and the 15 s a stalled
#              call may take)
#   defaults   the volume's and the mount's defaults, a brick killed in
#              round 1: no caller lost (with stat-prefetch and quick-read
#              both on, a client answers the lock file's record from its
#              own copy unless the door makes it drop that copy first)
# Each reports its runs, the callers added, refused and lost, and the time
# of a run. No caller the door reports as added may be missing or listed
# twice, no list broken, no temporary file left, nothing written beneath a
# mount point; with the volume unmounted, --shared refuses the mount point.
#
# The test has its own network, mount and process namespaces, and each
# server its own /run and glusterd state inside them, so a glusterd already
# serving this machine is neither in its way nor touched, and everything it
# started ends with it.
#   scripts/glusterfs-test.sh [rounds for the base trial, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
stage_name=glusterfs
. scripts/stage.sh
. scripts/shared-volume.sh
rounds=${1:-10}
deadline_ms=27000  # the lock's 10 s, 15 s without progress, 2 s to spare

in_own_namespaces glusterd glusterfs-server glusterfs-client -- "$rounds"

# Inside: PID 1 of our own namespaces; when this script ends, the kernel ends
# every glusterd, brick and client it started, and the mounts go with them.
# (Being PID 1, this shell also reaps a brick that is killed: a brick left a
# zombie would pass for running, and could not be started again.)
scratch_directory gluster
volume=tallyon
mount -t tmpfs tallyon-run /run
mkdir -p /run/netns /run/beneath "$work"/{log,m1,m2}
mount --bind "$work" /run/beneath  # the directories beneath the mount points
mount --bind "$work/log" /var/log/glusterfs
printf '127.0.0.1 localhost\n' >"$work/hosts"
for s in 1 2 3; do printf '10.77.0.%d server%d\n' "$s" "$s" >>"$work/hosts"; done
mount --bind "$work/hosts" /etc/hosts

# The machines: a bridge, and a network namespace per server and client
# joined to it by a veth pair (v-NAME on the bridge's side).
ip link set lo up
ip link add br0 type bridge
ip link set br0 up
declare -A address=([s1]=1 [s2]=2 [s3]=3 [c1]=11 [c2]=12)
for host in s1 s2 s3 c1 c2; do
  ip netns add "$host"
  ip link add "v-$host" type veth peer name eth0 netns "$host"
  ip link set "v-$host" master br0 up
  ip -n "$host" link set lo up
  ip -n "$host" addr add "10.77.0.${address[$host]}/24" dev eth0
  ip -n "$host" link set eth0 up
done

# A server: glusterd in its network namespace with a /run and a state
# directory of its own. server_pid[S] is its glusterd.
declare -A server_pid
for s in 1 2 3; do
  mkdir -p "$work/s$s"/{lib,log,brick}
  cat >"$work/s$s/glusterd.vol" <<VOL
volume management
    type mgmt/glusterd
    option working-directory /var/lib/glusterd
    option transport-type socket
    option transport.socket.keepalive-time 10
    option transport.socket.keepalive-interval 2
    option transport.socket.listen-port 24007
    option ping-timeout 0
    option event-threads 1
end-volume
VOL
  ip netns exec "s$s" unshare --mount --propagation private -- sh -c "
    mount -t tmpfs server-run /run && mount --bind '$work/s$s/lib' /var/lib/glusterd &&
    mount --bind '$work/s$s/log' /var/log/glusterfs &&
    exec glusterd -N -f '$work/s$s/glusterd.vol' -l '$work/s$s/log/glusterd.log'" \
    </dev/null >"$work/s$s/out" 2>&1 &
  server_pid[$s]=$!
done
# The gluster command, as server S's shell would run it.
on_server() {
  local s=$1
  shift
  nsenter -t "${server_pid[$s]}" -m -n -- "$@"
}
g() { on_server 1 gluster --mode=script "$@"; }
for s in 1 2 3; do
  for _ in $(seq 50); do on_server "$s" gluster --mode=script pool list >/dev/null 2>&1 && break; sleep 0.2; done
  on_server "$s" gluster --mode=script pool list >/dev/null 2>&1 ||
    fail "glusterd on server $s did not start: $(tail -n 3 "$work/s$s/log/glusterd.log")"
done
for s in 2 3; do
  out=$(g peer probe "server$s" 2>&1) || fail "server $s did not join: $out"
done
for _ in $(seq 50); do [ "$(g pool list | grep -c Connected)" -eq 3 ] && break; sleep 0.2; done
g volume create "$volume" replica 3 server1:"$work/s1/brick" server2:"$work/s2/brick" \
  server3:"$work/s3/brick" force >/dev/null || fail "could not create the volume"
g volume start "$volume" >/dev/null || fail "could not start the volume"
echo "glusterfs: replica 3 on three servers up, $(glusterfs --version | head -n 1)"

# mount_volume C DIR OPTIONS: client C's glusterfs (in C's network) mounts the
# volume on DIR; waits until it is there: a FUSE mount of this volume, not
# the empty directory beneath it.
mount_volume() {
  local c=$1 dir=$2 options=$3 type="" source=""
  # shellcheck disable=SC2086  # the options are separate words
  nsenter --net="/run/netns/c$c" -- glusterfs --volfile-server=server1 --volfile-server=server2 \
    --volfile-server=server3 --volfile-id="$volume" $options "$dir" ||
    fail "glusterfs could not mount $volume on $dir"
  for _ in $(seq 100); do
    read -r type source < <(findmnt -n -o FSTYPE,SOURCE --mountpoint "$dir" || true) || true
    [ "$type" = fuse.glusterfs ] && break
    sleep 0.1
  done
  [ "$type" = fuse.glusterfs ] && [ "${source##*[:/]}" = "$volume" ] ||
    fail "$dir is not a FUSE mount of $volume (found: ${type:-nothing} $source)"
}

# Waits until the mount DIR answers again (its client back in touch with
# the servers), as a board would before it starts the next caller.
answers() {
  for _ in $(seq 100); do
    ls "$1" >/dev/null 2>&1 && return 0
    sleep 0.3
  done
  fail "$1 did not answer again within 30 s"
}

# The brick process of server S, killed as a crash would.
kill_brick() {
  local pid
  pid=$(pgrep -f "glusterfsd -s server$1 " | head -n 1)
  [ -n "$pid" ] || fail "no brick process on server $1"
  kill -KILL "$pid"
}
bring_back() { g volume start "$volume" force >/dev/null || fail "could not bring the brick back"; }
heal() {
  g volume heal "$volume" >/dev/null 2>&1 || true
  for _ in $(seq 120); do
    [ "$(g volume heal "$volume" info | awk '/Number of entries:/ { s += $4 } END { print s + 0 }')" = 0 ] &&
      return 0
    sleep 1
  done
  fail "the volume did not heal within 120 s"
}

# trial NAME ROUNDS NODES MOUNT_OPTIONS STAT_PREFETCH REFUSALS GAP_ROUND:
# ROUNDS rounds of NODES doors, with what round_hook holds for a round
# done while its doors run (run_rounds); in round GAP_ROUND (0: none) the
# second mount goes away and comes back. REFUSALS: "none" fails on any run
# that does not end with 0 (but for the gap), "allowed" reports them.
trial() {
  local name=$1 rounds=$2 nodes=$3 options=$4 prefetch=$5 refusals=$6 gap_round=$7
  g volume set "$volume" performance.stat-prefetch "$prefetch" >/dev/null
  mount_volume 1 "$work/m1" "$options"
  mount_volume 2 "$work/m2" "$options"
  local bulletin="CALLERS-${name^^}.BBS" mounts=("$work/m1" "$work/m2") alone
  lay_out_board "$bulletin" "$nodes" volume "${mounts[@]}"
  start_readers "$bulletin" "${mounts[@]}"
  if [ "$gap_round" -gt 0 ]; then
    probe_records "$name" "$bulletin" "$work/m1" "$work/m2" "$work/s1/brick/$bulletin.LCK" 30
  fi
  alone=$(median_run_ms "$name" 1 20)
  run_rounds "$name" "$rounds" "$nodes" "$gap_round" "umount -l '$work/m2'" \
    "sleep 0.2; mount_volume 2 '$work/m2' '$options'" "${mounts[@]}"
  stop_readers
  nothing_beneath "$name" m1 m2
  bring_back  # a brick still down
  heal
  local added s leftovers=0 worst_lost=0 worst_duplicated=0 short=""
  added=$(count_in 'added "R' "$work/$name.log") || exit 1
  [ "$added" -eq "$rounds_ok" ] || fail "$name: $rounds_ok runs succeeded but $added callers were logged as added"
  sleep 2  # what the mounts' caches hold is a second old at most
  for list in "$work"/s{1,2,3}/brick/"$bulletin" "$work/m1/$bulletin" "$work/m2/$bulletin"; do
    check_list "$name" "$list" "$work/$name.log"
    [ "$list_lost" -gt "$worst_lost" ] && worst_lost=$list_lost
    [ "$list_duplicated" -gt "$worst_duplicated" ] && worst_duplicated=$list_duplicated
    [ "$list_lost" -eq 0 ] && [ "$list_duplicated" -eq 0 ] || short="$short ${list#"$work"/}"
  done
  for s in 2 3; do
    cmp -s "$work/s1/brick/$bulletin" "$work/s$s/brick/$bulletin" ||
      fail "$name: the bricks of server 1 and server $s hold different lists once healed"
  done
  for s in 1 2 3; do leftovers=$((leftovers + $(leftovers_in "$work/s$s/brick"))); done
  printf 'glusterfs %s: %d runs by %d nodes, %d added, %d refused (70), %d other reports (statuses:%s), %d refused while m2 was unmounted, %d lost, %d duplicated, %d temporary files left; %s ms per run with %d at once, slowest %s ms, %s ms a run alone\n' \
    "$name" $((rounds * nodes)) "$nodes" "$added" "$rounds_refused" $((rounds_failed - rounds_refused)) \
    "${rounds_statuses:- none}" "$rounds_gap" "$worst_lost" "$worst_duplicated" "$leftovers" \
    "$rounds_ms_per_run" "$nodes" "$rounds_slowest_ms" "$alone"
  umount "$work/m1" "$work/m2"
  refuses_unmounted "$name" "$work/m1" "$bulletin"
  [ "$worst_lost" -eq 0 ] || fail "$name: $worst_lost callers logged as added are missing from$short"
  [ "$worst_duplicated" -eq 0 ] || fail "$name: $worst_duplicated callers are listed more than once in$short"
  [ "$leftovers" -eq 0 ] || fail "$name: $leftovers temporary files left on the bricks"
  [ "$rounds_slowest_ms" -le "$deadline_ms" ] ||
    fail "$name: a run took $rounds_slowest_ms ms, past the door's deadline"
  if [ "$refusals" = none ] && [ "$rounds_failed" -gt 0 ]; then
    fail "$name: runs ended with$rounds_statuses"
  fi
  return 0
}

# TALLYON_TRIALS="NAME..." runs only those trials.
wanted() { [ -z "${TALLYON_TRIALS:-}" ] || [[ " $TALLYON_TRIALS " == *" $1 "* ]]; }
documented="--entry-timeout=0 --attribute-timeout=0"
round_hook=()
wanted base && trial base "$rounds" 24 "$documented" off none $(((rounds + 1) / 2))
round_hook=([2]="kill_brick 3" [6]="bring_back")
wanted brick && trial brick 10 24 "$documented" off none 0
round_hook=([2]="kill_brick 2")
wanted n48down && trial n48down 6 48 "$documented" off none 0
g volume set "$volume" network.ping-timeout 5 >/dev/null
round_hook=([3]="ip link set v-c2 down; sleep 12; ip link set v-c2 up; answers '$work/m2'")
wanted partition && trial partition 6 24 "$documented" off allowed 0
g volume reset "$volume" network.ping-timeout >/dev/null
round_hook=([1]="kill_brick 3")
wanted defaults && trial defaults 6 24 "" on allowed 0
