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
VEXA_BUILD_DIR="$build" VEXA_TARGETS="vexa_bench VEXA-Launcher" bash "$root/scripts/build.sh"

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
echo "== transfer =="
# Needs aria2c for the native context figures.
if ! command -v aria2c > /dev/null; then
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends aria2
fi
# (1) One 1 GiB file as four ranges: the hashing file, linked into the served folder.
parallel_name=parallel-1GiB.bin
ln -f "$hash_file" "$data/www/vexa/$parallel_name"
parallel_sha=$(sha256sum "$hash_file" | cut -d' ' -f1)
# (2) 2,000 files of 64 KiB, with their list ("path size sha256").
many_count=2000
if [ ! -f "$data/many-list.txt" ] || [ "$(wc -l < "$data/many-list.txt")" -ne "$many_count" ]; then
  rm -rf "$data/www/vexa/many"
  mkdir -p "$data/www/vexa/many"
  head -c $((many_count * 65536)) /dev/urandom | split -b 65536 -d -a 4 --additional-suffix=.bin - "$data/www/vexa/many/f"
  (cd "$data/www/vexa" && sha256sum many/*.bin | awk '{ print $2, 65536, $1 }') > "$data/many-list.txt"
fi
awk -v url="$download_url" '{ print url $1 }' "$data/many-list.txt" > "$data/many-urls.txt"
median_of() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
echo "native aria2c -x4 -s4 + sha256sum, 1 GiB (context only):"
rates=()
for _ in 1 2 3; do
  rm -rf "$data/staging/aria"
  start=$(date +%s.%N)
  aria2c -q -x4 -s4 --file-allocation=none -d "$data/staging/aria" -o big.bin "$download_url$parallel_name"
  sha256sum "$data/staging/aria/big.bin" > /dev/null
  end=$(date +%s.%N)
  rates+=("$(awk -v b=1073741824 -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", b / 1e6 / (e - s) }')")
done
echo "aria2c -x4 -s4 + sha256sum runs: ${rates[*]} MB/s, median $(median_of "${rates[@]}") MB/s"
echo "native aria2c -j4 + sha256sum, $many_count files of 64 KiB (context only):"
rates=()
for _ in 1 2 3; do
  rm -rf "$data/staging/aria"
  start=$(date +%s.%N)
  aria2c -q -j4 --file-allocation=none -d "$data/staging/aria" -i "$data/many-urls.txt"
  (cd "$data/staging/aria" && sha256sum ./*.bin > /dev/null)
  end=$(date +%s.%N)
  rates+=("$(awk -v b=$((many_count * 65536)) -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", b / 1e6 / (e - s) }')")
done
rm -rf "$data/staging/aria"
echo "aria2c -j4 + sha256sum runs: ${rates[*]} MB/s, median $(median_of "${rates[@]}") MB/s"
mkdir -p "$data/staging/transfer"
wine "$build/bin/vexa_bench.exe" parallel "$download_url" "$parallel_name" 1073741824 "$parallel_sha" \
  "$(winepath -w "$data/staging/transfer")" "$rounds" || status=$?
wine "$build/bin/vexa_bench.exe" many-files "$download_url" "$(winepath -w "$data/many-list.txt")" \
  "$(winepath -w "$data/staging/transfer")" "$rounds" || status=$?
echo "== memory =="
# 20,000 files of 64 KiB in 100 folders of 200: PrepareFiles at 200, 2,000 and 20,000 of them.
memory_count=20000
if [ ! -f "$data/many20k-list.txt" ] || [ "$(wc -l < "$data/many20k-list.txt")" -ne "$memory_count" ]; then
  rm -rf "$data/www/vexa/many20k"
  for folder in $(seq 0 99); do
    mkdir -p "$data/www/vexa/many20k/d$(printf %03d "$folder")"
    head -c $((200 * 65536)) /dev/urandom | split -b 65536 -a 5 --numeric-suffixes=$((folder * 200)) \
      --additional-suffix=.bin - "$data/www/vexa/many20k/d$(printf %03d "$folder")/f"
  done
  (cd "$data/www/vexa" && find many20k -name '*.bin' | sort | xargs sha256sum | awk '{ print $2, 65536, $1 }') \
    > "$data/many20k-list.txt"
fi
few_rounds=$(( rounds < 3 ? rounds : 3 ))  # for the long comparisons
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
wine "$build/bin/vexa_bench.exe" many-files-memory "$download_url" "$(winepath -w "$data/many20k-list.txt")" \
  "$(winepath -w "$data/staging/transfer")" "$few_rounds" || status=$?
echo "== synchronize =="
# A release of 2 GiB in 2,000 files plus two files of 256 MiB, installed and checked by --sync.
sync_web="$data/www/vexa/sync"
if [ ! -f "$sync_web/manifest.json" ]; then
  source "$root/scripts/bench_release.sh"
  bench_release_folder "$sync_web" 2000 1048576 268435456 content/bench/large1.vpk content/bench/large2.vpk
  bench_release_list "$sync_web"
fi
sync_url="${download_url}sync/"
sync_install="$data/sync-install"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
# A full install into an empty folder against a bare install with the same platform calls.
wine "$build/bin/vexa_bench.exe" sync-install "$(winepath -w "$build/bin/VEXA-Launcher.exe")" "$sync_url" \
  "$(winepath -w "$sync_install")" "$few_rounds" || status=$?
# A full check of the installed release on 1, 2 and 4 threads against the bare single-thread loop.
rm -rf "$sync_install"
wine "$build/bin/VEXA-Launcher.exe" --sync "$(winepath -w "$sync_install")" "$sync_url" > /dev/null || status=$?
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
wine "$build/bin/vexa_bench.exe" sync-check "$(winepath -w "$build/bin/VEXA-Launcher.exe")" \
  "$(winepath -w "$sync_install")" "$sync_url" "$rounds" || status=$?
rm -rf "$sync_install"
echo "== TLS =="
bash "$root/scripts/bench_tls.sh" "$rounds" || status=$?
# The check that trusts what it recorded, on this release and on a real game's files.
bash "$root/scripts/bench_fast_check.sh" "$rounds" || status=$?
exit $status
