#!/usr/bin/env bash
# Runs the transfer tests' nginx case: a 64 MiB release file served by a loopback nginx whose
# /vexa/ location ignores byte ranges (max_ranges 0), with its first 20 MiB already staged.
# Then checks nginx's access log: range requests answered with 200, followed by one stream that
# asked for exactly the finished prefix.
#   tests/transfer/nginx_fallback.sh <transfer_tests.exe> <state-folder>
set -euo pipefail
exe=$1
state=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$(dirname "$exe")/.." && pwd)
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

own_wine=
cleanup() {
  if [ -s "$state/nginx/nginx.pid" ]; then
    pid=$(cat "$state/nginx/nginx.pid")
    kill -QUIT "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  if [ -n "$own_wine" ]; then wine_env_stop; fi
}
trap cleanup EXIT

rm -rf "$state"
mkdir -p "$state/www/vexa" "$state/nginx/temp" "$state/staging"
state=$(cd "$state" && pwd)
size=$((64 * 1024 * 1024))
prefix=$((20 * 1024 * 1024))
head -c "$size" /dev/urandom > "$state/www/vexa/big.vpk"
head -c "$prefix" "$state/www/vexa/big.vpk" > "$state/staging/big.vpk"

user_line=
[ "$(id -u)" -eq 0 ] && user_line="user $(id -un) $(id -gn);"
started=
for _ in $(seq 20); do
  port=$(( 20000 + RANDOM % 12000 ))
  cat > "$state/nginx/nginx.conf" <<CONF
$user_line
daemon on;
worker_processes 1;
pid $state/nginx/nginx.pid;
error_log $state/nginx/error.log warn;
events { worker_connections 64; }
http {
  default_type application/octet-stream;
  log_format ranges '"\$request" \$status \$body_bytes_sent range="\$http_range"';
  access_log $state/nginx/access.log ranges;
  client_body_temp_path $state/nginx/temp/body;
  proxy_temp_path $state/nginx/temp/proxy;
  fastcgi_temp_path $state/nginx/temp/fastcgi;
  uwsgi_temp_path $state/nginx/temp/uwsgi;
  scgi_temp_path $state/nginx/temp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $state/www;
    location /vexa/ { max_ranges 0; }
  }
}
CONF
  if "$nginx_bin" -p "$state/nginx" -c "$state/nginx/nginx.conf" -e "$state/nginx/error.log" \
       > "$state/nginx/nginx.out" 2>&1 < /dev/null; then
    started=1
    break
  fi
  grep -q "Address already in use" "$state/nginx/nginx.out" "$state/nginx/error.log" 2>/dev/null || break
done
[ -n "$started" ] || { cat "$state/nginx/nginx.out" >&2; exit 1; }
for _ in $(seq 100); do [ -s "$state/nginx/nginx.pid" ] && break; sleep 0.05; done

if [ -z "${WINEPREFIX:-}" ]; then
  source "$root/scripts/wine_env.sh"
  own_wine=1
  VEXA_KEEP_DISPLAY=1 wine_env_start "$build"
fi

export VEXA_NORANGE_URL="http://127.0.0.1:$port/vexa/"
export VEXA_NORANGE_PATH=big.vpk
export VEXA_NORANGE_SIZE=$size
export VEXA_NORANGE_SHA256=$(sha256sum "$state/www/vexa/big.vpk" | cut -d' ' -f1)
export VEXA_NORANGE_STAGING=$(winepath -w "$state/staging" 2>/dev/null)
wine "$exe" --gtest_filter='NginxWithoutRanges.*'

log=$state/nginx/access.log
fail() { echo "$1" >&2; cat "$log" >&2; exit 1; }
# Ranges 1-3 start at 20 MiB, 32 MiB and 48 MiB (range 0 is complete); nginx sends the whole file.
grep -Eq '"GET /vexa/big.vpk HTTP/1.1" 200 [0-9]+ range="bytes=(20971520-33554431|33554432-50331647|50331648-67108863)"' "$log" \
  || fail "no range request answered with the whole file"
# The single stream then asks for exactly the finished prefix and receives the whole file.
tail -n 1 "$log" | grep -q "\"GET /vexa/big.vpk HTTP/1.1\" 200 $size range=\"bytes=$prefix-\"" \
  || fail "the single stream did not resume at the finished prefix"
echo "nginx without ranges: fall-back to one stream from byte $prefix verified"
