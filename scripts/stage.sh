# Sourced by the CI stages: how a stage says it cannot run here.
#   stage_name=NAME; . scripts/stage.sh
#
# A stage that cannot run skips, in one line, only for a reason no install
# can mend (the kernel has no FUSE or binfmt_misc here). Anything an install
# or root can mend is a failure under CI=true, where the stage must run.

# skip REASON: this machine cannot run the stage, whatever is installed.
skip() {
  echo "$stage_name: skipped: $*"
  exit 0
}

# cannot REASON: the stage should run here and cannot; outside CI it skips.
cannot() {
  if [ "${CI:-}" = true ]; then
    echo "$stage_name: FAILED: $*" >&2
    exit 1
  fi
  skip "$*"
}

# fail REASON: the stage ran and found a fault.
fail() {
  echo "$stage_name: FAILED: $*" >&2
  exit 1
}

needs_root() {
  [ "$(id -u)" -eq 0 ] || cannot "needs root ($*); run it as root"
}

# install_for_the_check DEB: installs the package for the stage, and purges
# it when the stage ends, leaving nothing (no package in the rc state). A
# tallyon package already installed here is a sysop's: it is left alone and
# the stage does not run (under CI=true, a failure).
install_for_the_check() {
  local status
  status=$(dpkg-query -W -f='${Status}' tallyon 2>/dev/null || true)
  case "$status" in
    "" | *not-installed | *config-files) ;;
    *) cannot "tallyon is installed on this machine ($status): the check installs its own; remove it first" ;;
  esac
  dpkg -i "$1" >/dev/null
  trap 'dpkg -P tallyon >/dev/null 2>&1' EXIT
}
