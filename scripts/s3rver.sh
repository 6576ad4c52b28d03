#!/usr/bin/env bash
# An S3-compatible object store on loopback for tests and figures: s3rver (from the npm registry,
# installed into the build tree, never globally).
#
#   scripts/s3rver.sh install                          installs s3rver into ${VEXA_BUILD_DIR:-build}/npm
#                                                      when it is not there yet
#   scripts/s3rver.sh start <state-folder> <bucket>    prints the port it listens on
#   scripts/s3rver.sh stop <state-folder>
#
# Its keys are S3RVER / S3RVER (it checks the key id, not the signature). It answers anonymous
# GET requests too, byte ranges included, so a launcher can install from
# http://127.0.0.1:PORT/<bucket>/<prefix>/. Everything it writes (the bucket's files, its output,
# its pid file) stays in the state folder; it listens on 127.0.0.1 at a free port. Stop it on
# every path, for example: trap 'scripts/s3rver.sh stop "$state"' EXIT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
npm_folder=${VEXA_BUILD_DIR:-$root/build}/npm
version=3.7.1
program=$npm_folder/node_modules/s3rver/bin/s3rver.js

usage() {
  echo "usage: $0 install | start <state-folder> <bucket> | stop <state-folder>" >&2
  exit 2
}

install() {
  if [ -f "$program" ] && grep -q "\"version\": \"$version\"" "$npm_folder/node_modules/s3rver/package.json"; then return 0; fi
  command -v npm > /dev/null || { echo "npm is missing: run scripts/setup.sh" >&2; exit 1; }
  mkdir -p "$npm_folder"
  npm install --prefix "$npm_folder" --no-audit --no-fund --no-save --loglevel=error "s3rver@$version" \
    > "$npm_folder/install.log" 2>&1 < /dev/null || { cat "$npm_folder/install.log" >&2; exit 1; }
}

running() { # pid: true while that process runs (a zombie has ended)
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "${state:0:1}" != Z ]
}

pid_of() { # prints the pid of the s3rver started in this state folder, if it still runs
  local pid_file=$1/s3rver.pid pid
  [ -s "$pid_file" ] || return 1
  pid=$(cat "$pid_file")
  [ -n "$pid" ] && running "$pid" && [ "$(ps -o comm= -p "$pid" 2>/dev/null)" = node ] || return 1
  echo "$pid"
}

start() { # state-folder bucket
  local state=$1 bucket=$2 pid port
  [[ "$bucket" =~ ^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$ ]] || usage
  install
  mkdir -p "$state/data"
  state=$(cd "$state" && pwd)
  if pid_of "$state" > /dev/null; then echo "s3rver already runs for $state" >&2; exit 1; fi
  rm -f "$state/s3rver.pid" "$state/port"
  # Port 0: the system picks a free one, which s3rver prints once it listens.
  node "$program" -d "$state/data" -a 127.0.0.1 -p 0 --silent --configure-bucket "$bucket" \
    > "$state/s3rver.out" 2>&1 < /dev/null &
  pid=$!
  echo "$pid" > "$state/s3rver.pid"
  for _ in $(seq 200); do
    port=$(sed -n 's/^S3rver listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$state/s3rver.out")
    if [ -n "$port" ]; then
      echo "$port" > "$state/port"
      echo "$port"
      return 0
    fi
    running "$pid" || break
    sleep 0.05
  done
  echo "s3rver did not start; see $state/s3rver.out" >&2
  cat "$state/s3rver.out" >&2 || true
  stop "$state"
  exit 1
}

stop() {
  local state=$1 pid
  pid=$(pid_of "$state") || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    running "$pid" || { rm -f "$state/s3rver.pid"; return 0; }
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$state/s3rver.pid"
}

case "${1:-}" in
  install) [ $# -eq 1 ] || usage; install ;;
  start) [ $# -eq 3 ] || usage; start "$2" "$3" ;;
  stop) [ $# -eq 2 ] || usage; stop "$2" ;;
  *) usage ;;
esac
