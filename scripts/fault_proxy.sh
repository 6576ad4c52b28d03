#!/usr/bin/env bash
# The fault-injecting proxy (scripts/fault_proxy.py) in front of a loopback origin, for tests and
# figures: what a player's launcher reaches over a flaky network.
#
#   scripts/fault_proxy.sh start <state-folder> <origin-port> [fault_proxy.py options]
#                                                     prints the port it listens on
#   scripts/fault_proxy.sh stop <state-folder>        stops it; its counts are then in
#                                                     <state-folder>/stats.json
#
# Options are fault_proxy.py's (--seed, --unavailable, --reset, --cut, --stall, --trickle, ...;
# see its --help). Everything it writes (pid, port, counts, its own output) stays in the state
# folder. Stop it on every path, for example: trap 'scripts/fault_proxy.sh stop "$state"' EXIT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: $0 start <state-folder> <origin-port> [fault_proxy.py options] | stop <state-folder>" >&2
  exit 2
}

pid_of() { # prints the pid of the proxy started in this state folder, if it still runs
  local pid_file=$1/proxy.pid pid
  [ -s "$pid_file" ] || return 1
  pid=$(cat "$pid_file")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  echo "$pid"
}

start() {
  local state=$1 origin=$2 pid
  shift 2
  [[ "$origin" =~ ^[0-9]+$ ]] || usage
  mkdir -p "$state"
  state=$(cd "$state" && pwd)
  if pid_of "$state" > /dev/null; then echo "the proxy already runs for $state" >&2; exit 1; fi
  rm -f "$state/port" "$state/stats.json"
  python3 "$root/scripts/fault_proxy.py" --origin "$origin" --port-file "$state/port" \
    --stats "$state/stats.json" "$@" > "$state/proxy.out" 2>&1 < /dev/null &
  pid=$!
  echo "$pid" > "$state/proxy.pid"
  for _ in $(seq 100); do
    if [ -s "$state/port" ]; then cat "$state/port"; return 0; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "the fault proxy did not start:" >&2
  cat "$state/proxy.out" >&2
  exit 1
}

stop() {
  local state=$1 pid
  [ -d "$state" ] || return 0
  pid=$(pid_of "$state") || { rm -f "$state/proxy.pid"; return 0; }
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$state/proxy.pid"
}

[ $# -ge 2 ] || usage
case $1 in
  start) [ $# -ge 3 ] || usage; shift; start "$@" ;;
  stop) stop "$2" ;;
  *) usage ;;
esac
