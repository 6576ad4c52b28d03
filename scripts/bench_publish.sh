#!/usr/bin/env bash
# Measures `vexa-publish build` over a release of the benchmark's shape (10 required files of
# 64 KiB, 2,000 files of 1 MiB and two of 256 MiB: 2,012 files, about 2.6 GB) against sha256sum
# over the same files in the same run: on one core, and on every core; and with chunk indexes
# (the two large files get one) against without. Prints the figures; never part of the tests.
#
#   scripts/bench_publish.sh [rounds]      (VEXA_BUILD_DIR selects the build folder, default build/;
#                                           the tool is built in its -publish folder, the data
#                                           go to its bench-data/publish/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}
rounds=${1:-3}
cores=$(nproc)

bash "$root/scripts/setup.sh"
publish=$(VEXA_BUILD_DIR="$build" bash "$root/scripts/build_publish.sh")

data="$build/bench-data/publish"
game="$data/game"
if [ ! -f "$game/content/bench/large2.vpk" ]; then
  echo "Creating the benchmark game folder in $game ..."
  source "$root/scripts/bench_release.sh"
  bench_release_folder "$game" 2000 1048576 268435456 content/bench/large1.vpk content/bench/large2.vpk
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
# One run of the command: sets w to its MB/s of wall-clock time and c to its MB per second of
# processor time. The machine is shared, so the processor-time figure is the one other work
# disturbs least. A failing command stops the benchmark with its output.
time_run() {
  local times="$data/time.txt" log="$data/run.log"
  if ! /usr/bin/time -f "%e %U %S" -o "$times" "$@" > "$log" 2>&1; then
    echo "failed: $*" >&2
    cat "$log" >&2
    exit 1
  fi
  read -r w c < <(awk -v b="$bytes" '{ printf "%.0f %.0f\n", b / 1e6 / $1, b / 1e6 / ($2 + $3) }' "$times")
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
       "vexa-publish build --hard-link ($cores threads)" "vexa-publish build, copies ($cores threads)"
       "vexa-publish build --hard-link --no-chunk-indexes")
commands=("sha_one" "build_release --jobs 1 --hard-link" "sha_all" "build_release --hard-link" "build_release"
          "build_release --hard-link --no-chunk-indexes")
declare -a wall cpu
for round in $(seq "$rounds"); do
  line="round $round:"
  for i in "${!commands[@]}"; do
    time_run bash -c "${commands[$i]}"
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
# Rates, so the time ratio is the inverse: time with indexes / time without.
echo "chunk indexes (files of 4 MiB and more): time with / without = $(ratio "${w_med[5]}" "${w_med[3]}") (wall)," \
     "$(ratio "${c_med[5]}" "${c_med[3]}") (processor); the goal: at most 1.3"
