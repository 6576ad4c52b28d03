#!/usr/bin/env bash
# Builds the benchmark executable, makes its data files in the build folder, runs every
# benchmark under Wine and prints the figures, with native sha256sum for context.
#
#   scripts/bench.sh [rounds]      (VEXA_BUILD_DIR selects the build folder, default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}
rounds=${1:-5}

bash "$root/scripts/setup.sh"
VEXA_BUILD_DIR="$build" VEXA_TARGETS=vexa_bench bash "$root/scripts/build.sh"

data="$build/bench-data"
mkdir -p "$data"
hash_file="$data/hash-1GiB.bin"
hash_bytes=1073741824
if [ ! -f "$hash_file" ] || [ "$(stat -c %s "$hash_file")" -ne "$hash_bytes" ]; then
  echo "Creating $hash_file ..."
  head -c "$hash_bytes" /dev/urandom > "$hash_file.part"
  mv "$hash_file.part" "$hash_file"
fi

echo "== native sha256sum (context only) =="
cat "$hash_file" > /dev/null  # page cache, as for the Wine runs
rates=()
for _ in 1 2 3; do
  start=$(date +%s.%N)
  sha256sum "$hash_file" > /dev/null
  end=$(date +%s.%N)
  rates+=("$(awk -v b="$hash_bytes" -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", b / 1e6 / (e - s) }')")
done
median=$(printf '%s\n' "${rates[@]}" | sort -n | sed -n 2p)
echo "sha256sum runs: ${rates[*]} MB/s"
echo "sha256sum median: $median MB/s"

source "$root/scripts/wine_env.sh"
trap wine_env_stop EXIT
VEXA_KEEP_DISPLAY=1 wine_env_start "$build"

windows_path="Z:${hash_file//\//\\}"
status=0
echo "== hash =="
wine "$build/bin/vexa_bench.exe" hash "$windows_path" "$rounds" || status=$?
echo "== validate =="
wine "$build/bin/vexa_bench.exe" validate 10000 "$rounds" || status=$?

echo "== download =="
# One 256 MiB file from a loopback nginx: PrepareFile against bare WinHTTP and BCrypt loops.
download_bytes=268435456
download_name=download-256MiB.bin
download_file="$data/www/vexa/$download_name"
if [ ! -f "$download_file" ] || [ "$(stat -c %s "$download_file")" -ne "$download_bytes" ]; then
  mkdir -p "$data/www/vexa"
  head -c "$download_bytes" /dev/urandom > "$download_file.part"
  mv "$download_file.part" "$download_file"
fi
download_sha=$(sha256sum "$download_file" | cut -d' ' -f1)
nginx_state="$data/nginx"
trap 'bash "$root/scripts/nginx.sh" stop "$nginx_state"; wine_env_stop' EXIT
port=$(bash "$root/scripts/nginx.sh" start "$nginx_state" "$data/www")
download_url="http://127.0.0.1:$port/vexa/"
mkdir -p "$data/staging"
echo "native curl + sha256sum (context only):"
rates=()
for _ in 1 2 3; do
  rm -f "$data/staging/curl.bin"
  start=$(date +%s.%N)
  curl -sf -o "$data/staging/curl.bin" "$download_url$download_name"
  sha256sum "$data/staging/curl.bin" > /dev/null
  end=$(date +%s.%N)
  rates+=("$(awk -v b="$download_bytes" -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", b / 1e6 / (e - s) }')")
done
rm -f "$data/staging/curl.bin"
echo "curl + sha256sum runs: ${rates[*]} MB/s, median $(printf '%s\n' "${rates[@]}" | sort -n | sed -n 2p) MB/s"
wine "$build/bin/vexa_bench.exe" download "$download_url" "$download_name" "$download_bytes" "$download_sha" \
  "$(winepath -w "$data/staging")\\$download_name" "$rounds" || status=$?
exit $status
