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
# GNU time gives the processor time of each run.
if [ ! -x /usr/bin/time ]; then
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends time
fi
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

median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# One run of the command: "<MB/s of wall-clock time> <MB per second of processor time>". The
# machine is shared, so the processor-time figure is the one other work disturbs least.
time_run() {
  local times="$data/time.txt"
  /usr/bin/time -f "%e %U %S" -o "$times" "$@" > /dev/null 2>&1
  awk -v b="$bytes" '{ printf "%.0f %.0f", b / 1e6 / $1, b / 1e6 / ($2 + $3) }' "$times"
}
sha_one() { (cd "$game" && find . -type f -print0 | xargs -0 sha256sum) && sha256sum "$launcher"; }
sha_all() { (cd "$game" && find . -type f -print0 | xargs -0 -P "$cores" -n 32 sha256sum) && sha256sum "$launcher"; }
build_release() { # extra options
  rm -rf "$release"
  "$publish" build "$game" "$release" --version bench.1 --launcher "$launcher" --launcher-version 1.1.1 --serial 1 "$@"
}
export -f sha_one sha_all build_release
export game launcher release publish cores

names=("sha256sum, one process" "vexa-publish build --jobs 1 --hard-link" "sha256sum, $cores processes at once"
       "vexa-publish build --hard-link ($cores threads)" "vexa-publish build, copies ($cores threads)")
commands=("sha_one" "build_release --jobs 1 --hard-link" "sha_all" "build_release --hard-link" "build_release")
declare -a wall cpu
for round in $(seq "$rounds"); do
  line="round $round:"
  for i in "${!commands[@]}"; do
    read -r w c <<< "$(time_run bash -c "${commands[$i]}")"
    wall[$i]="${wall[$i]:-} $w"; cpu[$i]="${cpu[$i]:-} $c"
    line="$line $w/$c"
  done
  echo "$line  (MB/s wall/processor, in the order below)"
done
rm -rf "$release"

echo "== medians of $rounds rounds: MB/s of wall-clock time, and MB per second of processor time =="
declare -a w_med c_med
for i in "${!commands[@]}"; do
  # shellcheck disable=SC2086
  w_med[$i]=$(median ${wall[$i]}); c_med[$i]=$(median ${cpu[$i]})
  printf '%-50s %6s wall  %6s processor\n' "${names[$i]}" "${w_med[$i]}" "${c_med[$i]}"
done
echo "one core:  build / sha256sum = $(ratio "${w_med[1]}" "${w_med[0]}") (wall), $(ratio "${c_med[1]}" "${c_med[0]}") (processor)"
echo "all cores: build / sha256sum = $(ratio "${w_med[3]}" "${w_med[0]}") (wall; the goal: about $cores or more);" \
     "build on $cores threads / build on one = $(ratio "${w_med[3]}" "${w_med[1]}")"
