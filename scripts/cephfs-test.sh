#!/usr/bin/env bash
# The door on a real CephFS, as a board whose nodes run on several machines
# sharing one volume: a cluster of its own (a monitor, a manager, three OSDs
# in memory holding every object three times, one MDS), mounted twice with
# ceph-fuse (two clients of the MDS, two "machines"), 24 nodes at once
# split across the mounts with readers on both. Every door runs with
# --shared. It fails on any caller lost or listed twice, a broken list, a
# temporary file left, a mount that is not CephFS, anything written beneath
# a mount point, a record read under the lock that is not the last
# holder's, and on any caller refused with the settings the README gives
# (mds_tick_interval 1); with Ceph's default tick it reports the figures.
# In one round the second mount is lazily unmounted and mounted again while
# its doors run: those doors may be refused (71 or 76), nothing else.
#
# The cluster is in network, mount and process namespaces of its own: its
# own loopback, its own /run, /etc/ceph, /var/lib/ceph and /var/log/ceph,
# so nothing of a cluster this machine may serve is touched, and every
# daemon ends with the test.
#   scripts/cephfs-test.sh [rounds per setting, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
stage_name=cephfs
. scripts/stage.sh
. scripts/shared-volume.sh
rounds=${1:-10}
nodes=24
in_own_namespaces "ceph daemons" ceph-mon ceph-mgr ceph-osd ceph-mds ceph-fuse ceph-common uuid-runtime \
  -- "$rounds"

# Inside: PID 1 of our own namespaces.
scratch_directory ceph
mkdir -p "$work"/{etc,lib,log,m1,m2}
mount -t tmpfs tallyon-run /run
mkdir -p /run/ceph /run/beneath
mount --bind "$work/etc" /etc/ceph
mount --bind "$work/lib" /var/lib/ceph
mount --bind "$work/log" /var/log/ceph
mount --bind "$work" /run/beneath  # the directories beneath the mount points
ip link set lo up

fsid=$(uuidgen)
cat >/etc/ceph/ceph.conf <<CONF
[global]
fsid = $fsid
mon initial members = a
mon host = v2:127.0.0.1:3300/0
public network = 127.0.0.1/32
auth cluster required = none
auth service required = none
auth client required = none
osd objectstore = memstore
memstore device bytes = 1073741824
osd pool default size = 3
osd pool default min size = 2
osd crush chooseleaf type = 0
osd pool default pg autoscale mode = off
mon warn on pool no redundancy = false
ms bind ipv4 = true
ms bind ipv6 = false
log file = /var/log/ceph/\$cluster-\$name.log
admin socket = /run/ceph/\$cluster-\$name.asok
[mon]
mon data = /var/lib/ceph/mon/ceph-\$id
[osd]
osd data = /var/lib/ceph/osd/ceph-\$id
[mds]
mds data = /var/lib/ceph/mds/ceph-\$id
CONF

ceph-authtool --create-keyring "$work/mon.keyring" --gen-key -n mon. --cap mon 'allow *' >/dev/null
monmaptool --create --addv a "[v2:127.0.0.1:3300,v1:127.0.0.1:6789]" --fsid "$fsid" "$work/monmap" >/dev/null
mkdir -p /var/lib/ceph/mon/ceph-a /var/lib/ceph/mgr/ceph-x /var/lib/ceph/mds/ceph-a
ceph-mon --mkfs -i a --monmap "$work/monmap" --keyring "$work/mon.keyring" || fail "the monitor's mkfs failed"
ceph-mon -i a || fail "the monitor did not start"
for _ in $(seq 30); do timeout 5 ceph -s >/dev/null 2>&1 && break; sleep 1; done
timeout 5 ceph -s >/dev/null 2>&1 || fail "the monitor does not answer: $(tail -n 3 "$work/log/ceph-mon.a.log")"
ceph-mgr -i x || fail "the manager did not start"
for _ in 0 1 2; do
  uuid=$(uuidgen)
  id=$(ceph osd new "$uuid")
  mkdir -p "/var/lib/ceph/osd/ceph-$id"
  ceph-osd -i "$id" --mkfs --osd-uuid "$uuid" 2>>"$work/log/osd.err" || fail "OSD $id's mkfs failed"
  ceph-osd -i "$id" 2>>"$work/log/osd.err" || fail "OSD $id did not start"
done
ceph osd pool create cephfs_metadata 16 >/dev/null 2>&1
ceph osd pool create cephfs_data 16 >/dev/null 2>&1
ceph fs new cephfs cephfs_metadata cephfs_data >/dev/null 2>&1
ceph-mds -i a >>"$work/log/mds.err" 2>&1 || fail "the MDS did not start"
for _ in $(seq 60); do ceph fs status cephfs 2>/dev/null | grep -q active && break; sleep 1; done
ceph fs status cephfs 2>/dev/null | grep -q active || fail "the MDS did not become active"
echo "cephfs: cluster up ($(ceph osd stat 2>/dev/null | head -c 40)), $(ceph version | awk '{ print $1, $3 }')"

# Mounts CephFS on DIR with ceph-fuse, a client of its own, and waits until
# it is there: a ceph-fuse mount, not the empty directory beneath it.
mount_volume() {
  local dir=$1 type=""
  ceph-fuse "$dir" >>"$work/log/ceph-fuse.out" 2>&1 || fail "ceph-fuse could not mount $dir"
  for _ in $(seq 100); do
    type=$(findmnt -n -o FSTYPE --mountpoint "$dir" || true)
    [ "$type" = fuse.ceph-fuse ] && break
    sleep 0.1
  done
  [ "$type" = fuse.ceph-fuse ] || fail "$dir is not a ceph-fuse mount (found: ${type:-nothing})"
}

# Both mounts must be the one volume: what one writes the other reads.
same_volume() {
  local mark
  mark="mark $$ $RANDOM"
  echo "$mark" >"$work/m1/.same"
  [ "$(cat "$work/m2/.same" 2>/dev/null)" = "$mark" ] || fail "m1 and m2 are not the same volume"
  rm -f "$work/m1/.same"
}

# trial NAME TICK HOMES MUST_NOT_REFUSE: one setting of the MDS's tick
# (Ceph's default is 5 s, the README's 1 s), with the nodes' directories
# on the volume or on this machine (HOMES, as lay_out_board takes it).
# MUST_NOT_REFUSE: yes where a refused caller fails the test.
trial() {
  local name=$1 tick=$2 homes=$3 must_not_refuse=$4
  ceph config set mds mds_tick_interval "$tick" || fail "could not set the MDS's tick"
  local got
  got=$(ceph config get mds.a mds_tick_interval)
  [ "${got%.000000}" = "$tick" ] || fail "the MDS's tick is $got, not $tick"
  sleep "$tick"  # the next tick is already armed with the last value
  mount_volume "$work/m1"
  mount_volume "$work/m2"
  same_volume
  local bulletin="CALLERS-${name^^}.BBS" mounts=("$work/m1" "$work/m2")
  [ "$homes" = volume ] || { homes=$work/$name-nodes && mkdir -p "$homes"; }
  lay_out_board "$bulletin" "$nodes" "$homes" "${mounts[@]}"
  start_readers "$bulletin" "${mounts[@]}"
  probe_records "$name" "$bulletin" "$work/m1" "$work/m2" "$work/m1/$bulletin.LCK" 20
  local alone
  alone=$(median_run_ms "$name" 1 30)
  run_rounds "$name" "$rounds" "$nodes" $(((rounds + 1) / 2)) "umount -l '$work/m2'" \
    "sleep 0.2; mount_volume '$work/m2'" "${mounts[@]}"
  stop_readers
  nothing_beneath "$name" m1 m2
  [ "$rounds_ok" -gt 0 ] || fail "$name: no caller was added"
  local added
  added=$(count_in 'added "R' "$work/$name.log") || exit 1
  [ "$added" -eq "$rounds_ok" ] || fail "$name: $rounds_ok runs succeeded but $added callers were logged as added"
  check_list "$name" "$work/m1/$bulletin" "$work/$name.log"
  cmp -s "$work/m1/$bulletin" "$work/m2/$bulletin" || fail "$name: the two mounts show different lists"
  local leftovers
  leftovers=$(leftovers_in "$work/m1")
  printf 'cephfs %s (mds_tick_interval %s, node directories %s): %d runs by %d nodes over two mounts, %d added, %d refused (70), %d other reports (statuses:%s), %d refused while m2 was unmounted, %d lost, %d duplicated, %d temporary files left, records fresh; %s ms per run with %d at once, slowest %s ms, %s ms a run alone\n' \
    "$name" "$tick" "$([ "$3" = volume ] && echo "on the volume" || echo "on this machine")" $((rounds * nodes)) "$nodes" "$added" "$rounds_refused" \
    $((rounds_failed - rounds_refused)) "${rounds_statuses:- none}" "$rounds_gap" "$list_lost" \
    "$list_duplicated" "$leftovers" "$rounds_ms_per_run" "$nodes" "$rounds_slowest_ms" "$alone"
  umount "$work/m1" "$work/m2"
  refuses_unmounted "$name" "$work/m1" "$bulletin"
  [ "$list_lost" -eq 0 ] || fail "$name: $list_lost callers logged as added are not in the list"
  [ "$list_duplicated" -eq 0 ] || fail "$name: $list_duplicated callers are listed more than once"
  [ "$leftovers" -eq 0 ] || fail "$name: $leftovers temporary files left"
  [ "$((rounds_failed - rounds_refused))" -eq 0 ] || fail "$name: runs ended with$rounds_statuses"
  if [ "$must_not_refuse" = yes ] && [ "$rounds_refused" -gt 0 ]; then
    fail "$name: $rounds_refused of $((rounds * nodes)) callers refused (70) with the README's settings"
  fi
  return 0
}

trial default 5 volume no
trial documented 1 volume yes
trial default-local 5 local no
trial documented-local 1 local yes
