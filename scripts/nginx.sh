#!/usr/bin/env bash
# A loopback nginx with a generated configuration, for tests, the demo and benchmarks.
#
#   scripts/nginx.sh start <state-folder> <document-root> [no-range-location]
#                                                            prints the port it listens on
#   (no-range-location, for example /vexa/, answers range requests there with the whole file)
#   scripts/nginx.sh stop <state-folder>
#
# Everything nginx writes (configuration, pid file, logs, temporary files, its own output) stays in
# the state folder. It listens on 127.0.0.1 at a free port and serves the document root with byte
# ranges. Stop it on every path, for example: trap 'scripts/nginx.sh stop "$state"' EXIT
set -euo pipefail

# Debian installs nginx in /usr/sbin, which is not on every user's PATH.
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

usage() { echo "usage: $0 start <state-folder> <document-root> [no-range-location] | stop <state-folder>" >&2; exit 2; }

pid_of() { # prints the pid of the nginx master started in this state folder, if it still runs
  local pid_file=$1/nginx.pid pid
  [ -s "$pid_file" ] || return 1
  pid=$(cat "$pid_file")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  echo "$pid"
}

write_config() { # state-folder document-root port [no-range-location]
  local state=$1 root=$2 port=$3 no_ranges=${4:-} user_line= location_line=
  [ -n "$no_ranges" ] && location_line="location $no_ranges { max_ranges 0; }"
  # A master running as root would hand the workers to "nobody"; keep the current user instead.
  [ "$(id -u)" -eq 0 ] && user_line="user $(id -un) $(id -gn);"
  cat > "$state/nginx.conf" <<CONF
$user_line
daemon on;
worker_processes 2;
pid $state/nginx.pid;
error_log $state/error.log warn;
events { worker_connections 256; }
http {
  types { application/json json; }
  default_type application/octet-stream;
  log_format ranges '\$remote_addr "\$request" \$status \$body_bytes_sent range="\$http_range"';
  access_log $state/access.log ranges;
  client_body_temp_path $state/temp/body;
  proxy_temp_path $state/temp/proxy;
  fastcgi_temp_path $state/temp/fastcgi;
  uwsgi_temp_path $state/temp/uwsgi;
  scgi_temp_path $state/temp/scgi;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$port;
    root $root;
    $location_line
  }
}
CONF
}

start() {
  local state=$1 root no_ranges=${3:-}
  root=$(cd "$2" && pwd)
  mkdir -p "$state/temp"
  state=$(cd "$state" && pwd)
  if pid_of "$state" > /dev/null; then echo "nginx already runs for $state" >&2; exit 1; fi
  rm -f "$state/nginx.pid" "$state/port"
  for _ in $(seq 20); do
    local port=$(( 20000 + RANDOM % 12000 ))
    write_config "$state" "$root" "$port" "$no_ranges"
    # nginx keeps its standard error after daemonising: send it to the state folder.
    if "$nginx_bin" -p "$state" -c "$state/nginx.conf" -e "$state/error.log" > "$state/nginx.out" 2>&1 < /dev/null; then
      for _ in $(seq 100); do
        if pid_of "$state" > /dev/null; then echo "$port" > "$state/port"; echo "$port"; return 0; fi
        sleep 0.05
      done
      echo "nginx started without a pid file; see $state/error.log" >&2
      exit 1
    fi
    grep -q "Address already in use" "$state/nginx.out" "$state/error.log" 2>/dev/null || break
  done
  echo "nginx did not start; see $state/nginx.out and $state/error.log" >&2
  cat "$state/nginx.out" >&2 || true
  exit 1
}

stop() {
  local state=$1 pid
  pid=$(pid_of "$state") || return 0
  kill -QUIT "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { rm -f "$state/nginx.pid"; return 0; }
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$state/nginx.pid"
}

case "${1:-}" in
  start) [ $# -eq 3 ] || [ $# -eq 4 ] || usage; start "$2" "$3" "${4:-}" ;;
  stop) [ $# -eq 2 ] || usage; stop "$2" ;;
  *) usage ;;
esac
