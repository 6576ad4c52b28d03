#!/usr/bin/env bash
# A loopback nginx with a generated configuration, for tests, the demo and benchmarks.
#
#   scripts/nginx.sh start <state-folder> <document-root> [no-range-location]
#                                                            prints the port it listens on
#   (no-range-location, for example /vexa/, answers range requests there with the whole file)
#   scripts/nginx.sh start-tls <state-folder> <document-root> <certificate> <key> [<certificate> <key> ...]
#                                                            prints the plain port, then one TLS
#                                                            port per certificate, on one line
#   scripts/nginx.sh stop <state-folder>
#
# Options, anywhere after start or start-tls:
#   --cache-control <seconds>   response headers as a release's origin sends them to a CDN:
#                               "Cache-Control: public, max-age=31536000, immutable, no-transform" for
#                               objects/<sha256>, "Cache-Control: max-age=<seconds>" for every
#                               other file (the release list and its signature among them)
#   --limit-rate <rate>         each response sent at most at that rate (nginx's form: 512k is
#                               512 KiB/s; nginx sends the first second's worth at once)
#   --limit-rate-after <size>   ... after its first <size> bytes (256k), which go at full speed
#   --limit-rate-uri <regex>    ... only the responses to URIs that match (nginx's regex form)
#
# Everything nginx writes (configuration, pid file, logs, temporary files, its own output) stays in
# the state folder. It listens on 127.0.0.1 at a free port and serves the document root with byte
# ranges; with start-tls the same document root is also served over TLS, one port per certificate
# (PEM files), on the ports that follow the plain one. The access log ends every line with the
# scheme. Stop it on every path, for example: trap 'scripts/nginx.sh stop "$state"' EXIT
set -euo pipefail

# Debian installs nginx in /usr/sbin, which is not on every user's PATH.
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

usage() {
  echo "usage: $0 start <state-folder> <document-root> [no-range-location] [options]" \
       "| start-tls <state-folder> <document-root> <certificate> <key> [<certificate> <key> ...] [options]" \
       "| stop <state-folder>" \
       "(options: --cache-control <seconds>, --limit-rate <rate>, --limit-rate-after <size>," \
       "--limit-rate-uri <regex>)" >&2
  exit 2
}

# The options' values; empty when not given.
cache_seconds=
limit_rate=
limit_rate_after=
limit_rate_uri=

pid_of() { # prints the pid of the nginx master started in this state folder, if it still runs
  local pid_file=$1/nginx.pid pid
  [ -s "$pid_file" ] || return 1
  pid=$(cat "$pid_file")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  echo "$pid"
}

write_config() { # state-folder document-root port no-range-location [certificate key ...]
  local state=$1 root=$2 port=$3 no_ranges=$4 user_line= location_line= tls_servers= tls_port=$3
  shift 4
  [ -n "$no_ranges" ] && location_line="location $no_ranges { max_ranges 0; }"
  while [ $# -ge 2 ]; do
    tls_port=$((tls_port + 1))
    tls_servers+="
  server {
    listen 127.0.0.1:$tls_port ssl;
    ssl_certificate $1;
    ssl_certificate_key $2;
    root $root;
  }"
    shift 2
  done
  # A master running as root would hand the workers to "nobody"; keep the current user instead.
  [ "$(id -u)" -eq 0 ] && user_line="user $(id -un) $(id -gn);"
  local option_lines=
  if [ -n "$cache_seconds" ]; then
    # One header for the whole server, so that every location (the no-range one too) sends it.
    option_lines+="
  map \$uri \$cache_control {
    \"~/objects/[0-9a-f]{64}\$\" \"public, max-age=31536000, immutable, no-transform\";
    default \"max-age=$cache_seconds\";
  }
  add_header Cache-Control \$cache_control;"
  fi
  if [ -n "$limit_rate" ] && [ -n "$limit_rate_uri" ]; then
    option_lines+="
  map \$uri \$limited_rate {
    \"~$limit_rate_uri\" $limit_rate;
    default 0;
  }
  limit_rate \$limited_rate;"
  elif [ -n "$limit_rate" ]; then
    option_lines+="
  limit_rate $limit_rate;"
  fi
  [ -n "$limit_rate_after" ] && option_lines+="
  limit_rate_after $limit_rate_after;"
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
  log_format ranges '\$remote_addr "\$request" \$status \$body_bytes_sent range="\$http_range" \$scheme';
  access_log $state/access.log ranges;
  client_body_temp_path $state/temp/body;
  proxy_temp_path $state/temp/proxy;
  fastcgi_temp_path $state/temp/fastcgi;
  uwsgi_temp_path $state/temp/uwsgi;
  scgi_temp_path $state/temp/scgi;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;$option_lines
  server {
    listen 127.0.0.1:$port;
    root $root;
    $location_line
  }$tls_servers
}
CONF
}

start() { # state-folder document-root no-range-location [certificate key ...]
  local state=$1 root no_ranges=$3 tls=() ports
  root=$(cd "$2" && pwd)
  shift 3
  while [ $# -ge 2 ]; do tls+=("$(realpath "$1")" "$(realpath "$2")"); shift 2; done
  mkdir -p "$state/temp"
  state=$(cd "$state" && pwd)
  if pid_of "$state" > /dev/null; then echo "nginx already runs for $state" >&2; exit 1; fi
  rm -f "$state/nginx.pid" "$state/port"
  for _ in $(seq 20); do
    local port=$(( 20000 + RANDOM % 12000 ))
    write_config "$state" "$root" "$port" "$no_ranges" "${tls[@]}"
    # nginx keeps its standard error after daemonising: send it to the state folder.
    if "$nginx_bin" -p "$state" -c "$state/nginx.conf" -e "$state/error.log" > "$state/nginx.out" 2>&1 < /dev/null; then
      for _ in $(seq 100); do
        if pid_of "$state" > /dev/null; then
          ports=$port
          for ((i = 1; i <= ${#tls[@]} / 2; i++)); do ports+=" $((port + i))"; done
          echo "$port" > "$state/port"
          echo "$ports"
          return 0
        fi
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

# The options come out of the arguments; the commands see only the rest.
arguments=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cache-control) [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || usage; cache_seconds=$2; shift 2 ;;
    --limit-rate) [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+[km]?$ ]] || usage; limit_rate=$2; shift 2 ;;
    --limit-rate-after) [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+[km]?$ ]] || usage; limit_rate_after=$2; shift 2 ;;
    --limit-rate-uri) [ $# -ge 2 ] && [[ "$2" != *'"'* ]] || usage; limit_rate_uri=$2; shift 2 ;;
    --*) usage ;;
    *) arguments+=("$1"); shift ;;
  esac
done
set -- "${arguments[@]}"

case "${1:-}" in
  start) [ $# -eq 3 ] || [ $# -eq 4 ] || usage; start "$2" "$3" "${4:-}" ;;
  start-tls) [ $# -ge 5 ] && [ $(( ($# - 3) % 2 )) -eq 0 ] || usage; start "$2" "$3" "" "${@:4}" ;;
  stop) [ $# -eq 2 ] || usage; stop "$2" ;;
  *) usage ;;
esac
