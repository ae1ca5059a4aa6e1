# Sourced by the tests that run the door on a volume several machines share
# (glusterfs-test.sh, cephfs-test.sh): their own namespaces, the board laid
# out on two mounts of one volume, readers on both, rounds of nodes at once,
# and the checks of what the rounds left. Needs stage.sh sourced first; the
# programs are door, probe and view (the build's, or TALLYON, TALLYON_PROBE
# and TALLYVIEW), the test's scratch directory work.

door="${TALLYON:-$PWD/build/tallyon}"  # TALLYON=... tries another build
probe="${TALLYON_PROBE:-$PWD/build/record_probe}"
view="${TALLYVIEW:-$PWD/build/tallyview}"

# in_own_namespaces WHAT PACKAGE... -- ARG...: once, from outside: the stage
# needs root, FUSE and the Debian packages named (installed when missing),
# builds what it runs when it is not there, and runs the test script again
# with ARG as PID 1 of network, mount and process namespaces of its own,
# so that everything it starts ends with it. Inside, returns at once.
in_own_namespaces() {
  [ -z "${TALLYON_VOLUME_INSIDE:-}" ] || return 0
  local what=$1 packages=()
  shift
  while [ "$1" != -- ]; do packages+=("$1") && shift; done
  shift
  needs_root "$what, FUSE mounts, namespaces"
  [ -c /dev/fuse ] || skip "no /dev/fuse in this kernel"
  scripts/deps.sh "${packages[@]}" iproute2 util-linux
  [ -x "$door" ] && [ -x "$probe" ] && [ -x "$view" ] || scripts/build.sh >/dev/null
  exec env TALLYON_VOLUME_INSIDE=1 TALLYON="$(realpath "$door")" TALLYON_PROBE="$(realpath "$probe")" \
    TALLYVIEW="$(realpath "$view")" \
    unshare --net --mount --pid --fork --mount-proc --propagation private -- "$0" "$@"
}

# scratch_directory NAME: a new directory for the test's state (work),
# removed when the test ends, with the two mounts on it let go (KEEP=1
# keeps it, to look at what a failed run left).
scratch_directory() {
  work=$(mktemp -d "/tmp/tallyon-$1-XXXXXX")
  trap 'cd /; umount -l "$work/m1" "$work/m2" 2>/dev/null || true; [ "${KEEP:-}" = 1 ] || rm -rf "$work"' EXIT
}

# The number of lines of FILE that hold STRING; FILE must exist.
count_in() {
  local string=$1 file=$2 count
  [ -f "$file" ] || fail "$file is missing"
  count=$(grep -cF -- "$string" "$file" || true)
  [[ $count =~ ^[0-9]+$ ]] || fail "could not count \"$string\" in $file"
  echo "$count"
}

# lay_out_board BULLETIN NODES HOMES MOUNT...: a door directory and a node
# directory per node, each door configured for BULLETIN (a name in the
# volume's top directory) on its mount, the nodes alternating over the
# mounts. HOMES "volume": the node's directories on its mount too (the
# whole board on the volume); otherwise a directory of this machine where
# they all go (only the list shared). Sets node_mount[N] and node_home[N].
node_mount=() node_home=() round_hook=()
lay_out_board() {
  local bulletin=$1 nodes=$2 homes=$3 n m h
  shift 3
  local mounts=("$@")
  for n in $(seq "$nodes"); do
    m=${mounts[$((n % ${#mounts[@]}))]}
    h=$m
    [ "$homes" = volume ] || h=$homes
    mkdir -p "$h/door$n" "$h/node$n" "$m/www"
    printf '%s\r\n' "Shared BBS" Sysop "$h/door$n" "$h/node$n" "$m/$bulletin" >"$h/door$n/TALLYON.CFG"
    node_mount[n]=$m node_home[n]=$h
  done
}

# caller_on NODE NAME: the board's drop file for NAME calling on NODE.
caller_on() {
  printf '%s\n' COM1: 38400 8 1 38400 Y Y Y Y "$2" "NODE $1" >"${node_home[$1]}/node$1/DOOR.SYS"
}

# start_readers BULLETIN MOUNT...: on each mount, what a board's other
# programs and a sysop's shell do all along: show the bulletin, read and
# stat it and its lock file every 50 ms, and preview it with tallyview.
# Readers that fail are counted in $work/readers.err, not fatal: a reader
# may meet the list mid-rename.
readers=()
start_readers() {
  local bulletin=$1 m
  shift
  for m in "$@"; do
    (while :; do
      cat "$m/$bulletin" "$m/$bulletin.LCK" >/dev/null 2>&1
      stat "$m/$bulletin" "$m/$bulletin.LCK" >/dev/null 2>&1
      "$view" --format text "$m/$bulletin" >/dev/null 2>>"$work/readers.err"
      sleep 0.05
    done) &
    readers+=($!)
  done
}
stop_readers() {
  kill "${readers[@]}" 2>/dev/null || true
  wait "${readers[@]}" 2>/dev/null || true
  readers=()
}

# one_door CONFIG LOG [OPTION...]: a door run with --shared, as the board
# starts it, from the root directory.
one_door() {
  local config=$1 log=$2
  shift 2
  (cd / && TERM=dumb "$door" --config "$config" --quiet --shared --log "$log" "$@")
}

# run_rounds NAME ROUNDS NODES GAP_ROUND GONE BACK MOUNT...: ROUNDS rounds
# of NODES doors at once, node N on its mount, each with a JSON export onto
# the volume (the web page a board's web server shows). In round GAP_ROUND
# the last mount goes away while the doors start: GONE (shell code) runs
# once half of them are started (those keep what they opened), BACK once
# all are; the doors of that mount started meanwhile may be refused with 71
# or 76, nothing else. What round_hook[R] holds (shell code), if anything,
# runs while the doors of round R do. Each run's status and time go to
# $work/NAME.runs
# ("round node mount status milliseconds"); the callers the doors added to
# $work/NAME.log. Sets rounds_ok, rounds_failed, rounds_gap (refused while
# the volume was gone), rounds_refused (70: the lock held too long),
# rounds_statuses (the statuses of the failed runs), rounds_ms_per_run and
# rounds_slowest_ms.
run_rounds() {
  local name=$1 rounds=$2 nodes=$3 gap_round=$4 gone=$5 back=$6
  shift 6
  local mounts=("$@") last=${*: -1} round n start end export
  export="json:$1/www/callers.json"
  rounds_ok=0 rounds_failed=0 rounds_gap=0 rounds_refused=0 rounds_statuses=""
  : >"$work/$name.runs"
  start=$(date +%s%N)
  for round in $(seq "$rounds"); do
    local children=()
    for n in $(seq "$nodes"); do caller_on "$n" "R${round}N${n}"; done
    for n in $(seq "$nodes"); do
      [ "$round" -eq "$gap_round" ] && [ "$n" -eq $((nodes / 2 + 1)) ] && eval "$gone"
      (t0=$(date +%s%N) status=0
        one_door "${node_home[n]}/door$n/TALLYON.CFG" "$work/$name.log" --export "$export" \
          2>>"$work/$name.err" || status=$?
        echo "$round $n ${node_mount[n]} $status $((($(date +%s%N) - t0) / 1000000))" >>"$work/$name.runs"
        exit "$status") &
      children[n]=$!
    done
    [ "$round" -eq "$gap_round" ] && eval "$back"
    local hook=""
    if [ -n "${round_hook[round]:-}" ]; then
      (eval "${round_hook[round]}") &
      hook=$!
    fi
    local status
    for n in $(seq "$nodes"); do
      status=0
      wait "${children[n]}" || status=$?
      if [ "$status" -eq 0 ]; then
        rounds_ok=$((rounds_ok + 1))
      elif [ "$round" -eq "$gap_round" ] && [ "${node_mount[n]}" = "$last" ] &&
        { [ "$status" -eq 71 ] || [ "$status" -eq 76 ]; }; then
        rounds_gap=$((rounds_gap + 1))
      else
        rounds_failed=$((rounds_failed + 1))
        rounds_statuses="$rounds_statuses $status"
        [ "$status" -eq 70 ] && rounds_refused=$((rounds_refused + 1))
      fi
    done
    [ -z "$hook" ] || wait "$hook" || fail "$name: what round $round does meanwhile failed: ${round_hook[round]}"
  done
  end=$(date +%s%N)
  rounds_ms_per_run=$(awk -v s="$start" -v e="$end" -v n=$((rounds * nodes)) 'BEGIN { printf "%.1f", (e - s) / 1e6 / n }')
  rounds_slowest_ms=$(awk '$5 > max { max = $5 } END { print max + 0 }' "$work/$name.runs")
}

# median_run_ms NAME NODE COUNT: COUNT runs one after another of NODE
# alone; prints the median time of a run, in ms.
median_run_ms() {
  local name=$1 n=$2 count=$3 i t0
  : >"$work/$name.alone"
  for i in $(seq "$count"); do
    caller_on "$n" "A$i"
    t0=$(date +%s%N)
    one_door "${node_home[n]}/door$n/TALLYON.CFG" "$work/$name.alone.log" ||
      fail "$name: a run alone ended with $?"
    echo $((($(date +%s%N) - t0) / 1000)) >>"$work/$name.alone"
  done
  sort -n "$work/$name.alone" | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'
}

# probe_records NAME BULLETIN FROM TO TRUTH COUNT: COUNT times, a run on
# mount FROM, then the record probe on mount TO: the record read under the
# lock must be the one in TRUTH (the lock file as the servers hold it).
probe_records() {
  local name=$1 bulletin=$2 from=$3 to=$4 truth=$5 count=$6 i got want stale=0
  mkdir -p "$from/probe"
  printf '%s\r\n' "Shared BBS" Sysop "$from/probe" "$from/probe" "$from/$bulletin" >"$work/probe.cfg"
  for i in $(seq "$count"); do
    printf '%s\n' COM1: 38400 8 1 38400 Y Y Y Y "P$i" "PROBE" >"$from/probe/DOOR.SYS"
    one_door "$work/probe.cfg" "$work/probe.log" || fail "$name: the probe's run on $from ended with $?"
    got=$("$probe" "$to/$bulletin") || fail "$name: the record probe failed on $to"
    want=$(head -n 1 "$truth" | awk '{ print $2, $3 }')
    [ "$got" = "$want" ] || stale=$((stale + 1))
  done
  [ "$stale" -eq 0 ] || fail "$name: $stale of $count records read under the lock were not the last holder's"
}

# check_list NAME LIST LOG: every caller LOG says was added (R<round>N<node>)
# is in LIST once, LIST is whole (its header, one line per caller, its
# closing lines) and tallyview reads it. Sets list_lost and list_duplicated;
# fails on a broken list.
check_list() {
  local name=$1 list=$2 log=$3 caller count callers lines
  [ -f "$list" ] || fail "$name: $list is missing"
  list_lost=0 list_duplicated=0
  while read -r caller; do
    count=$(count_in "|01|23$caller%PO#" "$list") || exit 1
    [ "$count" -eq 0 ] && list_lost=$((list_lost + 1))
    [ "$count" -gt 1 ] && list_duplicated=$((list_duplicated + 1))
  done < <(grep -o 'added "[A-Z][0-9]*N*[0-9]*"' "$log" | cut -d'"' -f2)
  callers=$(count_in '%PO#' "$list") || exit 1
  lines=$(wc -l <"$list")
  # Seven lines of header, a line per caller, the two closing lines.
  [ "$lines" -eq $((callers + 9)) ] || fail "$name: $list is broken: $lines lines for $callers callers"
  [ "$(head -c 3 "$list")" = "%CL" ] || fail "$name: $list does not start with its header"
  "$view" --format text "$list" >/dev/null || fail "$name: tallyview cannot read $list"
}

# leftovers_in DIR: the temporary files runs left in DIR.
leftovers_in() {
  find "$1" -maxdepth 1 -name '*.NEW-*' | wc -l
}

# nothing_beneath NAME DIR...: nothing was ever written into the directories
# beneath the mount points (seen through /run/beneath, a bind of $work).
nothing_beneath() {
  local name=$1 d
  shift
  for d in "$@"; do
    [ -z "$(ls -A "/run/beneath/$d")" ] ||
      fail "$name: a door wrote beneath the mount point $d: $(ls -A "/run/beneath/$d" | head -n 3)"
  done
}

# refuses_unmounted NAME MOUNT BULLETIN: with the volume gone from MOUNT, a
# door that says its list is shared refuses the empty mount point (71) and
# writes nothing there.
refuses_unmounted() {
  local name=$1 m=$2 bulletin=$3 status=0
  mkdir -p "$work/node-local"
  printf '%s\r\n' "Shared BBS" Sysop "$work/node-local" "$work/node-local" "$m/$bulletin" \
    >"$work/unmounted.cfg"
  printf '%s\n' COM1: 38400 8 1 38400 Y Y Y Y "UNMOUNTED" "NOWHERE" >"$work/node-local/DOOR.SYS"
  one_door "$work/unmounted.cfg" "$work/unmounted.log" 2>/dev/null || status=$?
  [ "$status" -eq 71 ] || fail "$name: --shared on an unmounted mount point ended with $status, not 71"
  [ -z "$(ls -A "$m")" ] || fail "$name: something was written to the unmounted mount point $m"
}
