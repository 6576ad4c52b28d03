#!/usr/bin/env bash
# Measures `vexa-publish build` over a release of the benchmark's shape (10 required files of
# 64 KiB, 2,000 files of 1 MiB and two of 256 MiB: 2,012 files, about 2.6 GB) against sha256sum
# over the same files in the same run: on one core, and on every core. Prints the figures;
# never part of the tests.
#
#   scripts/bench_publish.sh [rounds]      (VEXA_HOST_BUILD_DIR selects the host build folder,
#                                           default build-host/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_HOST_BUILD_DIR:-$root/build-host}
rounds=${1:-3}
cores=$(nproc)

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=Release \
  > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$cores" --target vexa-publish
publish="$build/bin/vexa-publish"

data="$build/bench-data"
game="$data/game"
if [ ! -f "$game/content/bench/large2.vpk" ]; then
  echo "Creating the benchmark game folder in $game ..."
  rm -rf "$game"
  mkdir -p "$game/bin" "$game/cfg" "$game/content/bench"
  for f in StarfoldAscend.exe StarfoldAscend-SP.exe bin/launcher.dll bin/engine.dll bin/client.dll bin/server.dll \
           bin/steam_api64.dll cfg/gameinfo.txt content/version.inf content/starfoldascend_dir.vpk; do
    head -c 65536 /dev/urandom > "$game/$f"
  done
  head -c $((2000 * 1048576)) /dev/urandom | split -b 1048576 -d -a 4 --additional-suffix=.vpk - "$game/content/bench/f"
  head -c 268435456 /dev/urandom > "$game/content/bench/large1.vpk.part"
  head -c 268435456 /dev/urandom > "$game/content/bench/large2.vpk.part"
  mv "$game/content/bench/large1.vpk.part" "$game/content/bench/large1.vpk"
  mv "$game/content/bench/large2.vpk.part" "$game/content/bench/large2.vpk"
fi
launcher="$data/VEXA-Launcher.exe"
[ -f "$launcher" ] || head -c 5000000 /dev/urandom > "$launcher"
release="$data/release"
files=$(find "$game" -type f | wc -l)
bytes=$(( $(find "$game" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f", s }') + $(stat -c %s "$launcher") ))
echo "benchmark release: $files files and the launcher, $bytes bytes; $cores cores"

# Everything read from the page cache, as in every run below.
find "$game" -type f -print0 | xargs -0 cat > /dev/null

rate() { awk -v b="$bytes" -v s="$1" -v e="$2" 'BEGIN { printf "%.0f", b / 1e6 / (e - s) }'; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
time_run() { # prints the MB/s of one run of the command
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  rate "$start" "$end"
}
sha_one() { (cd "$game" && find . -type f -print0 | xargs -0 sha256sum) && sha256sum "$launcher"; }
sha_all() { (cd "$game" && find . -type f -print0 | xargs -0 -P "$cores" -n 32 sha256sum) && sha256sum "$launcher"; }
build_release() { # extra options
  rm -rf "$release"
  "$publish" build "$game" "$release" --version bench.1 --launcher "$launcher" --launcher-version 1.1.1 --serial 1 "$@"
}

sha1=(); sha_n=(); build1=(); build_n=(); build_copy=()
for round in $(seq "$rounds"); do
  sha1+=("$(time_run sha_one)")
  build1+=("$(time_run build_release --jobs 1 --hard-link)")
  sha_n+=("$(time_run sha_all)")
  build_n+=("$(time_run build_release --hard-link)")
  build_copy+=("$(time_run build_release)")
  echo "round $round: sha256sum ${sha1[-1]}, build --jobs 1 ${build1[-1]}, sha256sum x$cores ${sha_n[-1]}," \
       "build ${build_n[-1]}, build with copies ${build_copy[-1]} MB/s"
done
rm -rf "$release"

s1=$(median "${sha1[@]}"); b1=$(median "${build1[@]}"); sn=$(median "${sha_n[@]}"); bn=$(median "${build_n[@]}")
bc=$(median "${build_copy[@]}")
echo "== medians of $rounds rounds (MB/s; each file read from the page cache) =="
echo "sha256sum, one process:                         $s1"
echo "vexa-publish build --jobs 1 --hard-link:        $b1  ($(awk -v a="$b1" -v b="$s1" 'BEGIN { printf "%.2f", a / b }') x sha256sum)"
echo "sha256sum, $cores processes at once:                  $sn"
echo "vexa-publish build --hard-link ($cores threads):      $bn  ($(awk -v a="$bn" -v b="$s1" 'BEGIN { printf "%.2f", a / b }') x sha256sum;" \
     "$(awk -v a="$bn" -v b="$b1" -v c="$cores" 'BEGIN { printf "%.2f", a / b / c }') of $cores x build --jobs 1)"
echo "vexa-publish build with copies ($cores threads):      $bc  (writes every byte again)"
