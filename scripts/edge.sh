#!/usr/bin/env bash
# A caching edge, Varnish with scripts/edge.vcl, in front of a loopback origin (scripts/nginx.sh),
# for tests and figures: what a player's launcher reaches when a studio serves its releases
# through a CDN.
#
#   scripts/edge.sh start <state-folder> <origin-port>   prints the port it listens on
#   scripts/edge.sh forget <state-folder>                drops every copy it holds, as when its
#                                                        copies run out or another edge answers
#   scripts/edge.sh stop <state-folder>
#
# Everything Varnish writes (its VCL, working folder, pid file, its own output) stays in the state
# folder. It listens on 127.0.0.1 at a free port. Its cache holds VEXA_EDGE_STORAGE (default 2g,
# Varnish's form): more than the largest object it is to hand out, since an object larger than the
# storage comes through cut short (with 256m, a 256 MiB object arrived 16 KiB short). The memory
# is taken only as copies are stored. Stop it on every path, for example:
# trap 'scripts/edge.sh stop "$state"' EXIT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
storage=${VEXA_EDGE_STORAGE:-2g}
[[ "$storage" =~ ^[0-9]+[kmgt]?$ ]] || { echo "VEXA_EDGE_STORAGE takes a size such as 2g" >&2; exit 2; }

# Debian installs varnishd in /usr/sbin, which is not on every user's PATH.
varnishd_bin=$(command -v varnishd || echo /usr/sbin/varnishd)
varnishadm_bin=$(command -v varnishadm || echo /usr/bin/varnishadm)

usage() {
  echo "usage: $0 start <state-folder> <origin-port> | forget <state-folder> | stop <state-folder>" >&2
  exit 2
}

running() { # pid: true while that process runs (a zombie has ended)
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "${state:0:1}" != Z ]
}

pid_of() { # prints the pid of the Varnish manager started in this state folder, if it still runs
  local pid_file=$1/varnishd.pid pid
  [ -s "$pid_file" ] || return 1
  pid=$(cat "$pid_file")
  [ -n "$pid" ] && running "$pid" && [ "$(ps -o comm= -p "$pid" 2>/dev/null)" = varnishd ] || return 1
  echo "$pid"
}

start() { # state-folder origin-port
  local state=$1 origin=$2 port
  [[ "$origin" =~ ^[0-9]+$ ]] || usage
  mkdir -p "$state"
  state=$(cd "$state" && pwd)
  if pid_of "$state" > /dev/null; then echo "the edge already runs for $state" >&2; exit 1; fi
  rm -rf "$state/varnishd.pid" "$state/port" "$state/work"
  # The rules are the shared VCL; only the origin is this run's.
  cat > "$state/edge.vcl" <<VCL
vcl 4.1;
backend origin {
  .host = "127.0.0.1";
  .port = "$origin";
}
include "$root/scripts/edge.vcl";
VCL
  for _ in $(seq 20); do
    port=$(( 20000 + RANDOM % 12000 ))
    # varnishd returns once its cache process runs, and leaves its output behind it then.
    if "$varnishd_bin" -a "127.0.0.1:$port" -n "$state/work" -s "malloc,$storage" -f "$state/edge.vcl" \
         -P "$state/varnishd.pid" > "$state/varnishd.out" 2>&1 < /dev/null; then
      for _ in $(seq 100); do
        if pid_of "$state" > /dev/null; then
          echo "$port" > "$state/port"
          echo "$port"
          return 0
        fi
        sleep 0.05
      done
      echo "varnishd started without a pid file; see $state/varnishd.out" >&2
      stop "$state"
      exit 1
    fi
    grep -q "Address already in use" "$state/varnishd.out" 2>/dev/null || break
  done
  echo "varnishd did not start; see $state/varnishd.out" >&2
  cat "$state/varnishd.out" >&2 || true
  exit 1
}

forget() {
  local state
  state=$(cd "$1" && pwd)  # varnishadm reads a relative working folder below /var/lib/varnish
  pid_of "$state" > /dev/null || { echo "no edge runs for $state" >&2; exit 1; }
  "$varnishadm_bin" -n "$state/work" ban req.url '~' . > "$state/varnishadm.out" 2>&1 < /dev/null \
    || { cat "$state/varnishadm.out" >&2; exit 1; }
}

stop() {
  local state=$1 pid children
  pid=$(pid_of "$state") || return 0
  # The manager stops its cache process on TERM; both are waited for.
  children=$(ps -o pid= --ppid "$pid" 2>/dev/null || true)
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    local left=
    for process in $pid $children; do running "$process" && left=1; done
    [ -z "$left" ] && { rm -f "$state/varnishd.pid"; return 0; }
    sleep 0.05
  done
  for process in $pid $children; do running "$process" && kill -KILL "$process" 2>/dev/null; done
  rm -f "$state/varnishd.pid"
}

case "${1:-}" in
  start) [ $# -eq 3 ] || usage; start "$2" "$3" ;;
  forget) [ $# -eq 2 ] || usage; forget "$2" ;;
  stop) [ $# -eq 2 ] || usage; stop "$2" ;;
  *) usage ;;
esac
