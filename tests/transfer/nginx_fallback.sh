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
source "$root/tests/support/e2e_env.sh"
e2e_begin "$state" "$(cd "$(dirname "$exe")/.." && pwd)"

mkdir -p "$state/www/vexa" "$state/nginx/temp" "$state/staging"
state=$(cd "$state" && pwd)
size=$((64 * 1024 * 1024))
prefix=$((20 * 1024 * 1024))
head -c "$size" /dev/urandom > "$state/www/vexa/big.vpk"
head -c "$prefix" "$state/www/vexa/big.vpk" > "$state/staging/big.vpk"

# The release folder answers range requests with the whole file.
port=$(bash "$root/scripts/nginx.sh" start "$state/nginx" "$state/www" /vexa/)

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
